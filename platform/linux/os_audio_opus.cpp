// Ogg Opus files through libopusfile, read through the caller's callbacks. Its length comes from
// the pages (its own reading of them, which its decode follows to the frame), its seeks are a
// bisection bounded by the file's size, and it refuses at the open a stream whose headers cannot
// set up a decoder or whose granule positions cannot be right. It always decodes at 48 kHz.
#include <opusfile.h>

#include <climits>
#include <cstdio>
#include <cstdlib>

#include "platform/linux/os_audio_ogg_walk.h"
#include "platform/linux/os_internal.h"
#include "platform/os.h"

enum { OPUS_DECODE_RATE = 48000 };

struct OsOggOpus {
    OggOpusFile *of;
    int channels;
    int stereo;         // more than two channels, or links that differ in them: mixed to stereo
    int64_t at;         // the frame the decoder reads next, -1 when unknown
};

static int OpusIoRead(void *user, unsigned char *ptr, int bytes)
{
    const OsAudioFileIO *io = static_cast<const OsAudioFileIO *>(user);
    if (bytes <= 0) return 0;
    const int64_t n = io->read(io->user, ptr, bytes);
    return n < 0 ? -1 : n > bytes ? bytes : (int)n;
}
static int OpusIoSeek(void *user, opus_int64 offset, int whence)
{
    const OsAudioFileIO *io = static_cast<const OsAudioFileIO *>(user);
    const int64_t at = io->seek(io->user, offset, whence);
    return at < 0 || (whence == SEEK_SET && at != offset) ? -1 : 0;
}
static opus_int64 OpusIoTell(void *user)
{
    const OsAudioFileIO *io = static_cast<const OsAudioFileIO *>(user);
    return io->tell(io->user);
}

int OsIsOggOpus(const OsAudioFileIO *io)
{
    const int64_t was = io->tell(io->user);
    OggWalk w;
    const int opus = OggWalkBegin(&w, io) == OGG_CODEC_OPUS;
    OggWalkEnd(&w);
    io->seek(io->user, was, SEEK_SET);
    return opus;
}

// The frames of the stream's first packet, decoded (mixed to stereo); 0 when it does not decode.
static int64_t DecodesAFrame(OggOpusFile *of)
{
    enum { LARGEST_PACKET_FRAMES = 5760 };
    float *pcm = static_cast<float *>(malloc(LARGEST_PACKET_FRAMES * 2 * sizeof(float)));
    if (!pcm) return 0;
    int n;
    while ((n = op_read_float_stereo(of, pcm, LARGEST_PACKET_FRAMES * 2)) == OP_HOLE) {
    }
    free(pcm);
    return n > 0 ? n : 0;
}

int OsOpenOggOpus(const OsAudioFileIO *io, OsOggOpus **out, OsAudioFileInfo *info)
{
    *out = nullptr;
    static const OpusFileCallbacks callbacks = {OpusIoRead, OpusIoSeek, OpusIoTell, nullptr};
    io->seek(io->user, 0, SEEK_SET);
    int error = 0;
    OggOpusFile *of = op_open_callbacks(const_cast<OsAudioFileIO *>(io), &callbacks, nullptr, 0, &error);
    if (!of) return error == OP_EFAULT ? 1000 : 1235;
    const int links = op_link_count(of);
    const int channels = op_channel_count(of, 0);
    int stereo = 0;
    for (int i = 1; i < links; i++) stereo = stereo || op_channel_count(of, i) != channels;
    const int64_t frames = op_pcm_total(of, -1);
    if (frames <= 0 || channels < 1) {
        op_free(of);
        return 1294;
    }
    OsOggOpus *o = static_cast<OsOggOpus *>(calloc(1, sizeof(OsOggOpus)));
    if (!o) {
        op_free(of);
        return 1000;
    }
    o->of = of;
    o->stereo = stereo || channels > 2;
    o->channels = o->stereo ? 2 : channels;
    // Headers libopusfile takes may still not set up a decoder for the packets (stream counts
    // that do not fit them): a stream whose first packet does not decode plays nothing. A plain
    // mono or stereo stream (mapping family 0, one link) always sets one up, and libopusfile
    // passes over the packets that do not parse, so its first packet is not decoded here.
    const OpusHead *head = op_head(of, 0);
    const int plain = links == 1 && head && head->mapping_family == 0 && head->channel_count <= 2;
    o->at = plain ? 0 : DecodesAFrame(of);
    if (!plain && o->at <= 0) {
        OsCloseOggOpus(o);
        return 1235;
    }
    *info = OsAudioFileInfo{};
    info->frames = frames < OS_AUDIO_MAX_FRAMES ? frames : OS_AUDIO_MAX_FRAMES;
    info->rate = OPUS_DECODE_RATE;
    info->channels = o->channels;
    info->isFloat = 1;
    info->isSigned = 1;
    info->bytesPerFrame = o->channels * (int)sizeof(float);
    *out = o;
    return 0;
}

// Decodes on from where the decoder stands: the frames delivered, fewer at the stream's end or
// at data it cannot decode. A hole in the pages is passed over, as every read moves on.
static int64_t DecodeOn(OsOggOpus *o, float *buffer, int64_t frames)
{
    int64_t got = 0;
    while (got < frames) {
        const int64_t want = frames - got;
        const int room = want * o->channels > INT_MAX / 2 ? INT_MAX / 2 : (int)(want * o->channels);
        float *to = buffer + got * o->channels;
        int li = -1;
        const int n = o->stereo ? op_read_float_stereo(o->of, to, room) : op_read_float(o->of, to, room, &li);
        if (n == OP_HOLE) continue;
        if (n <= 0) break;
        got += n;
    }
    return got;
}

int64_t OsReadOggOpus(OsOggOpus *o, int64_t position, float *buffer, int64_t frames)
{
    if (o->at != position) {
        o->at = -1;
        if (op_pcm_seek(o->of, position) != 0) return 0;
        o->at = position;
    }
    const int64_t got = DecodeOn(o, buffer, frames);
    o->at = got == frames ? o->at + got : -1;
    return got;
}

void OsCloseOggOpus(OsOggOpus *o)
{
    if (!o) return;
    op_free(o->of);
    free(o);
}

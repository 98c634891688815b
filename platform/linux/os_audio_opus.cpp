// Ogg Opus files through libopusfile, read through the caller's callbacks. It is handed the bytes
// that exist (a linked file named longer than its container reads to the container's end), and
// of a chain only the links before the first one it refuses on its own: it would refuse the
// whole chain for that link, and keep the comment header of a later link it refuses. The length
// comes from the pages where their granule positions follow their packets, and seeks are then
// its bisection by them; where they do not, the length is what a play from the start delivers,
// counted without decoding, and a position is reached by reading on from the start. A packet
// that does not decode plays as silence for its frames. It always decodes at 48 kHz.
#include <opusfile.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/linux/os_audio_ogg_walk.h"
#include "platform/linux/os_audio_opus_pages.h"
#include "platform/linux/os_internal.h"
#include "platform/os.h"

enum {
    OPUS_DECODE_RATE = 48000,
    LARGEST_PACKET_FRAMES = 5760,   // 120 ms
};

struct OsOggOpus {
    OggOpusFile *of;
    OpusWindow bytes;   // what libopusfile reads
    int channels;
    int stereo;         // more than two channels, or links that differ in them: mixed to stereo
    int readOn;         // the pages do not tell where their frames play: positions are decoded to
    int counting;       // packets are not decoded, only their frames delivered (as silence)
    int64_t at;         // the frame the decoder delivers next, -1 when unknown
};

static const OpusFileCallbacks WindowCallbacks = {OpusWindowRead, OpusWindowSeek, OpusWindowTell, nullptr};

// libopusfile on `size` bytes from `base`, read through the window; none when it refuses them.
static OggOpusFile *OpenOver(OpusWindow *w, int64_t base, int64_t size)
{
    w->base = base;
    w->size = size;
    w->at = 0;
    return op_open_callbacks(w, &WindowCallbacks, nullptr, 0, nullptr);
}

// Whether libopusfile opens the bytes on their own.
static int Opens(const OsAudioFileIO *io, int64_t base, int64_t size)
{
    OpusWindow w = {io, 0, 0, 0};
    OggOpusFile *of = OpenOver(&w, base, size);
    op_free(of);
    return of != nullptr;
}

// Whether libopusfile takes the headers and the first sound page of the link on their own, as it
// takes those of each link of a chain (its partial open, which reads no further).
static int TakesTheStart(const OsAudioFileIO *io, int64_t base, int64_t size)
{
    OpusWindow w = {io, base, size, 0};
    OggOpusFile *of = op_test_callbacks(&w, &WindowCallbacks, nullptr, 0, nullptr);
    op_free(of);
    return of != nullptr;
}

// The bytes of the links libopusfile is to have: the whole chain, or up to the first link whose
// start it refuses on its own. Put to it alone, a link it refuses leaves nothing behind; put to
// it behind others, one whose headers it has read leaves its comment header behind.
static int64_t ReadableLinks(const OsAudioFileIO *io, const OpusChain *c)
{
    for (int k = 1; k < c->links; k++) {
        const int64_t end = k + 1 < c->links ? c->starts[k + 1] : c->end;
        if (!TakesTheStart(io, c->starts[k], end - c->starts[k])) return c->starts[k];
    }
    return c->end;
}

// The bytes of the most links, from the first, that libopusfile opens together, fewer than the
// `count` it refuses (the start of each of which it takes): 0 when it refuses the first alone.
static int64_t LinksThatOpenTogether(const OsAudioFileIO *io, const OpusChain *c, int count)
{
    if (count < 2 || !Opens(io, 0, c->starts[1])) return 0;
    int open = 1, refused = count;
    while (refused - open > 1) {
        const int middle = open + (refused - open) / 2;
        if (Opens(io, 0, c->starts[middle])) open = middle;
        else refused = middle;
    }
    return c->starts[open];
}

static int LinksBefore(const OpusChain *c, int64_t end)
{
    int n = 0;
    while (n < c->links && c->starts[n] < end) n++;
    return n;
}

// Opens libopusfile on the links it takes, into o->of: 0, 1235 when it takes none, 1000. *agree
// is 1 when the pages tell the length and the places of the frames (taken as 1 unwalked).
static int OpenLinks(OsOggOpus *o, const OsAudioFileIO *io, int findLength, int *agree)
{
    const int64_t bytes = OpusBytesThatExist(io);
    OpusWindow all = {io, 0, bytes, 0};
    o->bytes.io = io;
    *agree = 1;
    // A file libopusfile takes for one link is opened whole; the pages are walked for its length.
    const int oneLink = OpusOneLink(&all);
    o->of = oneLink ? OpenOver(&o->bytes, 0, bytes) : nullptr;
    if (o->of && !findLength) return 0;
    OpusChain *chain = static_cast<OpusChain *>(malloc(sizeof(OpusChain)));
    if (!chain) return 1000;
    OpusWalkChain(&all, chain);
    int64_t end = bytes;
    if (!o->of) {
        end = ReadableLinks(io, chain);
        o->of = OpenOver(&o->bytes, 0, end);
    }
    if (!o->of) {
        end = LinksThatOpenTogether(io, chain, LinksBefore(chain, end));
        if (end > 0) o->of = OpenOver(&o->bytes, 0, end);
    }
    const int links = LinksBefore(chain, end);
    *agree = o->of && chain->agreeing >= links && op_link_count(o->of) == links;
    free(chain);
    return o->of ? 0 : 1235;
}

// libopusfile's decode of a packet. One that does not decode plays as silence for the frames it
// stands for, which libopusfile then trims and passes over as it does a decoded one's; while
// frames are only counted, nothing is decoded.
static int DecodeOrSilence(void *ctx, OpusMSDecoder *decoder, void *pcm, const ogg_packet *op, int frames,
                           int channels, int format, int)
{
    if (format != OP_DEC_FORMAT_FLOAT) return OP_DEC_USE_DEFAULT;
    float *out = static_cast<float *>(pcm);
    const int counting = static_cast<const OsOggOpus *>(ctx)->counting;
    if (!counting && op->bytes <= INT32_MAX &&
        opus_multistream_decode_float(decoder, op->packet, (opus_int32)op->bytes, out, frames, 0) == frames)
        return 0;
    memset(out, 0, (size_t)frames * (size_t)channels * sizeof(float));
    return 0;
}

// Delivers on from where the decoder stands: the frames delivered, fewer only at the stream's end
// or where libopusfile gives up. A hole in the pages is passed over, as every read moves on.
static int64_t DecodeOn(OsOggOpus *o, float *buffer, int64_t frames)
{
    int64_t got = 0;
    while (got < frames) {
        const int64_t want = frames - got;
        const int room = want * o->channels > INT_MAX / 2 ? INT_MAX / 2 : (int)(want * o->channels);
        float *to = buffer + got * o->channels;
        int li = -1;
        const int n = o->stereo ? op_read_float_stereo(o->of, to, room) : op_read_float(o->of, to, room, &li);
        if (n == OP_HOLE || n == OP_EBADPACKET) continue;
        if (n <= 0) break;
        got += n;
    }
    return got;
}

// Delivers on from where the decoder stands up to the frame, into the buffer (which holds `room`
// frames). 1 when it stands there, or past it.
static int ReadOnTo(OsOggOpus *o, int64_t position, float *buffer, int64_t room)
{
    while (o->at < position) {
        const int64_t want = position - o->at < room ? position - o->at : room;
        const int64_t n = DecodeOn(o, buffer, want);
        o->at = n == want ? o->at + n : -1;
        if (n < want) return 0;
    }
    return 1;
}

// The frames decoded before a position reached by reading on: those before it are only counted,
// and the decoder's state settles over these (libopusfile's own seeks settle for 80 ms).
enum { SETTLING_FRAMES = 2 * LARGEST_PACKET_FRAMES };

// Puts the decoder at the frame: by libopusfile's seek where the pages tell where their frames
// play, else by reading on up to it (from the start when it stands past it) into the buffer,
// which holds `room` frames. 1 when it stands there.
static int MoveTo(OsOggOpus *o, int64_t position, float *buffer, int64_t room)
{
    if (o->at == position) return 1;
    if (!o->readOn || o->at < 0 || o->at > position) {
        o->at = -1;
        if ((o->readOn ? op_raw_seek(o->of, 0) : op_pcm_seek(o->of, position)) != 0) return 0;
        o->at = o->readOn ? 0 : position;
    }
    o->counting = 1;
    const int near = ReadOnTo(o, position - SETTLING_FRAMES, buffer, room);
    o->counting = 0;
    return near && ReadOnTo(o, position, buffer, room);
}

// The frames a play from the start delivers, counted (nothing decoded) up to `most`. The decoder
// is left at no known frame. -1 when there is no memory to count into.
static int64_t CountFrames(OsOggOpus *o, int64_t most)
{
    const int64_t STEP = LARGEST_PACKET_FRAMES;
    float *pcm = static_cast<float *>(malloc(STEP * 2 * sizeof(float)));
    if (!pcm) return -1;
    int64_t counted = 0;
    if (MoveTo(o, 0, pcm, STEP)) {
        o->counting = 1;
        while (counted < most) {
            const int64_t want = most - counted < STEP ? most - counted : STEP;
            const int64_t n = DecodeOn(o, pcm, want);
            counted += n;
            if (n < want) break;
        }
        o->counting = 0;
    }
    free(pcm);
    o->at = -1;
    return counted;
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
    float *pcm = static_cast<float *>(malloc(LARGEST_PACKET_FRAMES * 2 * sizeof(float)));
    if (!pcm) return 0;
    int n;
    while ((n = op_read_float_stereo(of, pcm, LARGEST_PACKET_FRAMES * 2)) == OP_HOLE) {
    }
    free(pcm);
    return n > 0 ? n : 0;
}

int OsOpenOggOpus(const OsAudioFileIO *io, int findLength, OsOggOpus **out, OsAudioFileInfo *info)
{
    *out = nullptr;
    OsOggOpus *o = static_cast<OsOggOpus *>(calloc(1, sizeof(OsOggOpus)));
    if (!o) return 1000;
    int agree = 1;
    const int code = OpenLinks(o, io, findLength, &agree);
    if (code) {
        OsCloseOggOpus(o);
        return code;
    }
    OggOpusFile *of = o->of;
    const int links = op_link_count(of);
    const int channels = op_channel_count(of, 0);
    int stereo = 0;
    for (int i = 1; i < links; i++) stereo = stereo || op_channel_count(of, i) != channels;
    if (channels < 1) {
        OsCloseOggOpus(o);
        return 1294;
    }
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
    op_set_decode_callback(of, DecodeOrSilence, o);
    // The length the pages tell holds only where they follow their packets, and never past what
    // the bytes can hold.
    const int64_t most = OsMostFramesIn(o->bytes.size);
    int64_t frames = op_pcm_total(of, -1);
    o->readOn = findLength && (!agree || frames > most);
    if (o->readOn) frames = CountFrames(o, OS_AUDIO_COUNT_FRAMES_MAX);
    else if (frames > most) frames = most;
    // Without its length the file is only known to hold sound: a play delivers a frame.
    if (!findLength && frames > 0 && CountFrames(o, 1) <= 0) frames = 0;
    if (frames <= 0) {
        OsCloseOggOpus(o);
        return frames < 0 ? 1000 : 1294;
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

int64_t OsReadOggOpus(OsOggOpus *o, int64_t position, float *buffer, int64_t frames)
{
    if (!MoveTo(o, position, buffer, frames)) return 0;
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

// Ogg Vorbis files, read as the sound decoder (libsndfile 1.2.0) reads them.
//
// Its header reading gives up on a file in a few places (no packet alone on the first page, an
// identification header libvorbis refuses, a hole or the stream's end before the third header)
// and leaves the Vorbis header record it made behind each time, a few KB. It takes the other
// two headers without asking libvorbis whether they are good: a file whose comment or setup
// header libvorbis refuses opens with a decoder that cannot decode. These are refused before the
// decoder has the file. (Nor does it ask whether a setup libvorbis takes can set up a decoder;
// the reader finds that out from the decoder's first frame, for less than setting one up here.)
//
// A file whose end the decoder cannot find (cut short, or named longer than its bytes) it
// decodes to the last packet it can read, trimming nothing but what libvorbis trims at its
// granule positions. The frames it delivers are counted here with libvorbis's own block
// arithmetic on the packets' modes, without decoding a sample. The count ends at a page marked
// the stream's last: the decoder just opened reads on past such a mark on the first sound page,
// but ends there once it has been sought, as for every pass of a music after its first.
#include <vorbis/codec.h>

#include <cstdlib>
#include <cstring>

#include "platform/linux/os_audio_ogg_walk.h"
#include "platform/linux/os_internal.h"
#include "platform/os.h"

struct VorbisReader {
    OggWalk walk;
    vorbis_info info;
    vorbis_comment comment;
    // The decoder's state is set up for one channel: whether the headers can set one up, and
    // how blocks lie over one another and are trimmed, depend on the setup alone, and one
    // channel of silence is the cheapest to lay over.
    vorbis_info oneChannel;
    vorbis_dsp_state dsp;
    vorbis_block block;
    int decoding;       // dsp and block are set up
};

static void VorbisReaderEnd(VorbisReader *r)
{
    if (r->decoding) {
        vorbis_block_clear(&r->block);
        vorbis_dsp_clear(&r->dsp);
    }
    vorbis_comment_clear(&r->comment);
    vorbis_info_clear(&r->info);
    OggWalkEnd(&r->walk);
}

// Reads the three headers as the decoder does, and with `decode` sets a decoder up on them.
// OGG_LEFT when the file is no Ogg Vorbis file the decoder would take up, OGG_REFUSED when it
// would give up on the headers or open a stream that cannot be decoded.
static OggVerdict VorbisReaderBegin(VorbisReader *r, const OsAudioFileIO *io, int decode)
{
    memset(r, 0, sizeof *r);
    vorbis_info_init(&r->info);
    vorbis_comment_init(&r->comment);
    if (OggWalkBegin(&r->walk, io) != OGG_CODEC_VORBIS) return OGG_LEFT;
    OggWalk *w = &r->walk;
    if (!w->first.b_o_s || ogg_stream_packetpeek(&w->stream, nullptr) != 0) return OGG_REFUSED;
    if (vorbis_synthesis_headerin(&r->info, &r->comment, &w->first) < 0) return OGG_REFUSED;
    int taken = 0, good = 1;
    while (taken < 2) {
        ogg_packet packet;
        int n = ogg_stream_packetout(&w->stream, &packet);
        if (n == 0) {
            if (OggWalkNextPage(w) != 1) return OGG_REFUSED;
            continue;
        }
        if (n < 0) return OGG_REFUSED;
        if (vorbis_synthesis_headerin(&r->info, &r->comment, &packet) < 0) good = 0;
        taken++;
    }
    if (!good) return OGG_REFUSED;
    // A mark of the stream's end on a header page is forgotten once the headers are read: the
    // decoder reads on to the sound pages behind it, before and after a seek.
    w->eos = 0;
    if (!decode) return OGG_USABLE;
    r->oneChannel = r->info;
    r->oneChannel.channels = 1;
    if (vorbis_synthesis_init(&r->dsp, &r->oneChannel) != 0) return OGG_REFUSED;
    if (vorbis_block_init(&r->dsp, &r->block) != 0) {
        vorbis_dsp_clear(&r->dsp);
        return OGG_REFUSED;
    }
    r->decoding = 1;
    // The decoder drops any other packet on the page the third header ends.
    ogg_packet rest;
    while (ogg_stream_packetout(&w->stream, &rest) == 1) {
    }
    return OGG_USABLE;
}

OggVerdict OsOggVorbisVerdict(const OsAudioFileIO *io)
{
    const int64_t was = io->tell(io->user);
    VorbisReader r;
    OggVerdict v = VorbisReaderBegin(&r, io, 0);
    VorbisReaderEnd(&r);
    io->seek(io->user, was, SEEK_SET);
    return v;
}

// The frames the decoder delivers from the packets behind the headers, up to `most`. Each
// packet it takes is handed to libvorbis's block tracking, with a block of silence in place of
// the decoded one, so that libvorbis lays the blocks over one another and trims them at granule
// positions exactly as it does for decoded ones.
static int64_t CountVorbisFrames(VorbisReader *r, int64_t most)
{
    const long longest = vorbis_info_blocksize(&r->info, 1);
    if (longest <= 0) return 0;
    float *silence = static_cast<float *>(calloc((size_t)longest, sizeof(float)));
    float *pcm[1] = {silence};
    int64_t frames = 0;
    if (silence) {
        OggWalk *w = &r->walk;
        if (OggWalkUnpack(w) <= 0) w->count = 0;
        w->firstSoundEnded = w->eos;
        int next = 0;
        for (;;) {
            int n;
            while ((n = vorbis_synthesis_pcmout(&r->dsp, nullptr)) > 0) {
                frames += n;
                vorbis_synthesis_read(&r->dsp, n);
            }
            if (frames >= most) break;
            if (next == w->count) {
                int got = OggWalkUnpack(w);
                if (got <= 0) break;
                if (got == 2) vorbis_synthesis_restart(&r->dsp);
                next = 0;
                if (w->count == 0) continue;
            }
            if (vorbis_synthesis_trackonly(&r->block, &w->packets[next]) == 0) {
                r->block.pcm = pcm;
                r->block.pcmend = (int)vorbis_info_blocksize(&r->info, r->block.W);
                vorbis_synthesis_blockin(&r->dsp, &r->block);
            }
            next++;
        }
    }
    free(silence);
    return frames < most ? frames : most;
}

int64_t OsOggVorbisFrames(const OsAudioFileIO *io, int64_t most, int *granulesBack)
{
    const int64_t was = io->tell(io->user);
    VorbisReader r;
    int64_t frames = 0;
    if (VorbisReaderBegin(&r, io, 1) == OGG_USABLE) {
        frames = CountVorbisFrames(&r, most);
        OggWalkTakeRest(&r.walk);
    }
    *granulesBack = r.walk.granulesBack;
    VorbisReaderEnd(&r);
    io->seek(io->user, was, SEEK_SET);
    return frames;
}

// The frames the sound decoder (libsndfile 1.2.0) delivers from an Ogg Opus file whose end it
// cannot find, counted without decoding a sample. It decodes at the lowest Opus rate at or above
// the rate the header names, drops the pre-skip only while the stream's granule position lies
// below it, trims the last packet of the end-of-stream page to the page's granule position, and
// stops at a packet libopus refuses or at a page that claims fewer samples than its packets
// hold; the count also stops where the end-of-stream page lies before the packet began. Each
// packet's length comes from libopus's own parse of it, the way its decoder checks a packet
// before decoding it.
#include <opus.h>
#include <opus_multistream.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/linux/os_audio_ogg_walk.h"
#include "platform/linux/os_internal.h"
#include "platform/os.h"

enum { OPUS_RATE = 48000, LARGEST_PACKET_SAMPLES = 5760 };

struct OpusCount {
    OggWalk *walk;
    int rate, factor;           // the decoder's rate and 48000 / rate
    int streams;
    int preskip;
    int bufferFrames;           // the decoder's buffer, in frames at its rate
    uint64_t pagePos, packetPos;    // granule positions (48 kHz) of the page and of the packet
    int next;                   // the next packet of the page
    std::vector<unsigned char> copy;
};

static int Le16(const unsigned char *p) { return p[0] | p[1] << 8; }
static uint32_t Le32(const unsigned char *p) { return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24; }

// The samples at 48 kHz of the packets of the page unpacked last (those libopus cannot parse
// count none).
static uint64_t PageSamples(const OggWalk *w)
{
    uint64_t total = 0;
    for (int i = 0; i < w->count; i++) {
        int n = opus_packet_get_nb_samples(w->packets[i].packet, (opus_int32)w->packets[i].bytes, OPUS_RATE);
        if (n > 0) total += (uint64_t)n;
    }
    return total;
}

// Unpacks the next page and moves the granule positions on as the decoder does: to the page's
// position, and behind a hole back from it by the page's samples.
static int NextPage(OpusCount *c)
{
    OggWalk *w = c->walk;
    int n = OggWalkUnpack(w);
    c->next = 0;
    if (n <= 0 || w->count == 0) return n;
    const uint64_t granule = (uint64_t)w->packets[w->count - 1].granulepos;
    if (n == 1) {
        c->packetPos = c->pagePos;
        c->pagePos = granule;
    } else {
        c->pagePos = granule;
        c->packetPos = c->pagePos - PageSamples(w);
    }
    return 1;
}

// What the decoder's call on the packet returns: its frames at the decoder's rate, or a
// negative code of libopus.
static int DecodedFrames(OpusCount *c, const ogg_packet *p)
{
    const int most = c->bufferFrames < c->rate / 25 * 3 ? c->bufferFrames : c->rate / 25 * 3;
    if (p->bytes == 0) return most % (c->rate / 400) == 0 ? most : OPUS_BAD_ARG;   // concealment
    if (p->bytes < 2 * c->streams - 1) return OPUS_INVALID_PACKET;
    const opus_int32 bytes = (opus_int32)p->bytes;
    if (c->streams == 1) {
        unsigned char toc;
        const unsigned char *frames[48];
        opus_int16 sizes[48];
        int offset;
        if (opus_packet_parse(p->packet, bytes, &toc, frames, sizes, &offset) < 0) return OPUS_INVALID_PACKET;
    } else {
        c->copy.assign(p->packet, p->packet + p->bytes);
        if (opus_multistream_packet_unpad(c->copy.data(), bytes, c->streams) < 0) return OPUS_INVALID_PACKET;
    }
    int samples = opus_packet_get_nb_samples(p->packet, bytes, c->rate);
    if (samples < 0) return samples;
    return samples > most ? OPUS_BUFFER_TOO_SMALL : samples;
}

// The next packet's frames as the decoder delivers them (after its pre-skip and end trims);
// -1 when the decoder stops there.
static int64_t NextPacket(OpusCount *c)
{
    OggWalk *w = c->walk;
    if (c->next == w->count && (NextPage(c) <= 0 || w->count == 0)) return -1;
    const ogg_packet *p = &w->packets[c->next];
    int n = DecodedFrames(c, p);
    if (n == OPUS_BUFFER_TOO_SMALL) {
        n = opus_packet_get_nb_samples(p->packet, (opus_int32)p->bytes, c->rate);
        if (n > LARGEST_PACKET_SAMPLES) return -1;
        c->bufferFrames = n;
        n = DecodedFrames(c, p);
    }
    c->next++;
    if (n <= 0) return -1;
    const uint64_t end = c->packetPos + (uint64_t)n * (uint64_t)c->factor;
    int64_t length = n;
    if (end > c->pagePos) {
        if (!ogg_page_eos(&w->page)) return -1;
        length = (int)(c->pagePos - c->packetPos) / c->factor;
        if (length < 0) length = 0;
        // A page that ends the stream before the packet began makes the decoder hand on as many
        // frames as the difference cut to 32 bits says, of a buffer of that size it allocates
        // and never fills: the count ends before such a packet, and so do reads.
        if (length > n) return -1;
    }
    if (length > c->bufferFrames) c->bufferFrames = (int)length;
    int64_t skip = 0;
    if (c->packetPos < (uint64_t)c->preskip) {
        skip = (c->preskip - (int)c->packetPos) / c->factor;
        if (skip > length) skip = length;
    }
    c->packetPos = end;
    return length - skip;
}

int64_t OsOggOpusFrames(const OsAudioFileIO *io, int64_t most, int *granulesBack)
{
    const int64_t was = io->tell(io->user);
    OggWalk w;
    int64_t frames = 0;
    if (OggWalkBegin(&w, io) == OGG_CODEC_OPUS && w.first.bytes >= 19) {
        const unsigned char *head = w.first.packet;
        OpusCount c = {};
        c.walk = &w;
        const int32_t origin = (int32_t)Le32(head + 12);     // the decoder reads it signed
        c.factor = origin > 24000 ? 1 : origin > 16000 ? 2 : origin > 12000 ? 3 : origin > 8000 ? 4 : 6;
        c.rate = OPUS_RATE / c.factor;
        c.streams = head[18] == 0 ? 1 : w.first.bytes > 19 ? head[19] : 0;
        c.preskip = Le16(head + 10);
        c.bufferFrames = 20 * c.rate / 1000;
        // The comment header, then the first sound page, whose granule position less its
        // samples is where the stream begins.
        ogg_packet comment;
        int ok = c.streams > 0;
        while (ok && ogg_stream_packetout(&w.stream, &comment) != 1) ok = OggWalkNextPage(&w) == 1;
        if (ok && NextPage(&c) == 1) {
            w.firstSoundEnded = w.eos;
            const uint64_t samples = PageSamples(&w);
            if (!ogg_page_eos(&w.page) && samples <= c.pagePos) c.packetPos = c.pagePos - samples;
            int64_t n;
            while (frames < most && (n = NextPacket(&c)) >= 0) frames += n;
            OggWalkTakeRest(&w);
        }
    }
    *granulesBack = w.granulesBack;
    OggWalkEnd(&w);
    io->seek(io->user, was, SEEK_SET);
    return frames < most ? frames : most;
}

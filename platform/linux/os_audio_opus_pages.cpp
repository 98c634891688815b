// The bytes and pages of an Ogg Opus file as libopusfile meets them, read with libogg before it
// has them (os_audio_opus_pages.h).
//
// libopusfile takes a file for one link when its last page belongs to a stream begun on its
// first pages; otherwise it finds the links of the chain by a bisection on the streams' serial
// numbers, and reads the headers of each. A link whose headers it cannot take or whose granule
// positions it refuses makes it refuse the whole file, and a link it refuses after reading its
// comment header leaves that header behind (it gives no handle to free it with). The walk here
// finds the links in the order they lie, so that each can be put to libopusfile on its own first.
//
// libopusfile states a link's length from the granule positions of its first and last pages
// with completed packets, and it seeks by the positions of the pages between. What it decodes
// is the sum of the packets' durations, less the pre-skip, cut short only on the stream's last
// page. The two agree when every page names the position its packets reach.
#include "platform/linux/os_audio_opus_pages.h"

#include <ogg/ogg.h>
#include <opus.h>
#include <opusfile.h>

#include <cstdint>
#include <cstdio>

#include "platform/os.h"

enum {
    PAGE_READ = 65536,              // bytes fed to the sync layer at a time
    LARGEST_PAGE = 65307,           // 27 header bytes, 255 lacing values of 255 bytes each
    LARGEST_PACKET_FRAMES = 5760,   // 120 ms at 48 kHz
    MOST_STREAMS = 256,             // streams of a link told apart; more belong to no link
};

int OpusWindowRead(void *window, unsigned char *ptr, int bytes)
{
    OpusWindow *w = static_cast<OpusWindow *>(window);
    if (bytes <= 0 || w->at >= w->size) return 0;
    if (bytes > w->size - w->at) bytes = (int)(w->size - w->at);
    const OsAudioFileIO *io = w->io;
    const int64_t from = w->base + w->at;
    if (io->tell(io->user) != from && io->seek(io->user, from, SEEK_SET) != from) return -1;
    const int64_t n = io->read(io->user, ptr, bytes);
    if (n < 0 || n > bytes) return -1;
    w->at += n;
    return (int)n;
}

int OpusWindowSeek(void *window, opus_int64 offset, int whence)
{
    OpusWindow *w = static_cast<OpusWindow *>(window);
    const int64_t from = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? w->at : whence == SEEK_END ? w->size : -1;
    if (from < 0 || offset < -from || offset > INT64_MAX - from) return -1;
    w->at = from + offset;
    return 0;
}

opus_int64 OpusWindowTell(void *window)
{
    return static_cast<OpusWindow *>(window)->at;
}

static int ByteAt(const OsAudioFileIO *io, int64_t at)
{
    unsigned char byte;
    return io->seek(io->user, at, SEEK_SET) == at && io->read(io->user, &byte, 1) == 1;
}

int64_t OpusBytesThatExist(const OsAudioFileIO *io)
{
    const int64_t size = io->size(io->user);
    if (size <= 0) return 0;
    if (ByteAt(io, size - 1)) return size;
    int64_t exist = 0, missing = size - 1;     // byte `exist` - 1 reads, byte `missing` does not
    while (exist < missing) {
        const int64_t middle = exist + (missing - exist) / 2;
        if (ByteAt(io, middle)) exist = middle + 1;
        else missing = middle;
    }
    return exist;
}

// The whole pages of a window in turn, and where each begins.
struct PageReader {
    OpusWindow *w;
    ogg_sync_state sync;
    int64_t offset;     // of the bytes the sync layer has not yet passed over
};

static void PagesFrom(PageReader *r, OpusWindow *w, int64_t at)
{
    r->w = w;
    ogg_sync_init(&r->sync);
    w->at = r->offset = at;
}

// 1 with the next page and its start, 0 at the end of the window.
static int NextPage(PageReader *r, ogg_page *page, int64_t *start)
{
    for (;;) {
        const long n = ogg_sync_pageseek(&r->sync, page);
        if (n > 0) {
            *start = r->offset;
            r->offset += n;
            return 1;
        }
        if (n < 0) {
            r->offset -= n;
            continue;
        }
        char *buffer = ogg_sync_buffer(&r->sync, PAGE_READ);
        if (!buffer) return 0;
        const int got = OpusWindowRead(r->w, reinterpret_cast<unsigned char *>(buffer), PAGE_READ);
        if (got <= 0 || ogg_sync_wrote(&r->sync, got) != 0) return 0;
    }
}

// The serial numbers of the streams begun on a link's first pages.
struct Streams {
    uint32_t serials[MOST_STREAMS];
    int count;
};

static int Names(const Streams *s, uint32_t serial)
{
    for (int i = 0; i < s->count; i++)
        if (s->serials[i] == serial) return 1;
    return 0;
}

static void Add(Streams *s, uint32_t serial)
{
    if (s->count < MOST_STREAMS && !Names(s, serial)) s->serials[s->count++] = serial;
}

int OpusOneLink(OpusWindow *w)
{
    PageReader r;
    ogg_page page;
    int64_t start;
    Streams first = {};
    PagesFrom(&r, w, 0);
    while (NextPage(&r, &page, &start) && ogg_page_bos(&page)) Add(&first, (uint32_t)ogg_page_serialno(&page));
    ogg_sync_clear(&r.sync);
    // The last page, found as libopusfile finds it: the last one that syncs from a little more
    // than a page before the end.
    const int64_t from = w->size > 2 * LARGEST_PAGE ? w->size - 2 * LARGEST_PAGE : 0;
    int found = 0;
    uint32_t last = 0;
    PagesFrom(&r, w, from);
    while (NextPage(&r, &page, &start)) {
        found = 1;
        last = (uint32_t)ogg_page_serialno(&page);
    }
    ogg_sync_clear(&r.sync);
    return found && Names(&first, last);
}

// The audio frames of an Opus packet as libopusfile counts them: 0 for a packet whose table of
// contents does not hold, which it passes over.
static int PacketFrames(const ogg_packet *p)
{
    if (p->bytes <= 0 || p->bytes > INT32_MAX) return 0;
    const int frames = opus_packet_get_nb_frames(p->packet, (opus_int32)p->bytes);
    if (frames < 0) return 0;
    const int n = frames * opus_packet_get_samples_per_frame(p->packet, 48000);
    return n <= LARGEST_PACKET_FRAMES ? n : 0;
}

// The length of the first packet on the page, from its lacing values.
static long FirstPacketLength(const ogg_page *page)
{
    const int segments = page->header[26];
    long length = 0;
    for (int i = 0; i < segments; i++) {
        length += page->header[27 + i];
        if (page->header[27 + i] < 255) break;
    }
    return length <= page->body_len ? length : page->body_len;
}

// The Opus stream of the link being walked, and how far its pages have agreed.
struct OpusStream {
    int found;
    uint32_t serial;
    ogg_stream_state stream;
    int headers;        // header packets still to come
    int sounded;        // a page completed an audio packet
    int ended;          // a page marked the stream's last completed audio packets
    int64_t granule;    // named by the last page that completed audio packets
    int agrees;
};

static void BeginStream(OpusStream *s, const ogg_page *page)
{
    if (s->found || opus_head_parse(nullptr, page->body, (size_t)FirstPacketLength(page)) != 0) return;
    s->found = 1;
    s->serial = (uint32_t)ogg_page_serialno(page);
    ogg_stream_reset_serialno(&s->stream, (int)s->serial);
    s->headers = 2;
}

static void TakeStreamPage(OpusStream *s, ogg_page *page)
{
    if (ogg_stream_pagein(&s->stream, page) != 0) {
        s->agrees = 0;
        return;
    }
    int64_t frames = 0;
    int packets = 0, n;
    ogg_packet p;
    while ((n = ogg_stream_packetout(&s->stream, &p)) != 0) {
        if (n < 0) s->agrees = 0;       // a page missing before this one
        else if (s->headers > 0) s->headers--;
        else if (const int f = PacketFrames(&p)) {
            frames += f;
            packets++;
        }
    }
    const int64_t granule = ogg_page_granulepos(page);
    if (!packets) {
        // A position on a page that completes no packet is one libopusfile may take for the
        // stream's end.
        if (s->sounded && granule != -1 && granule != s->granule) s->agrees = 0;
        return;
    }
    if (s->agrees && (granule < 0 || s->ended)) s->agrees = 0;
    if (s->agrees && s->sounded) {
        const int64_t step = granule - s->granule;  // both at least 0 while the pages agree
        const int cutAtTheEnd = ogg_page_eos(page) && step >= 0 && step < frames;
        if (step != frames && !cutAtTheEnd) s->agrees = 0;
    }
    s->ended = s->ended || ogg_page_eos(page);
    s->sounded = 1;
    s->granule = granule;
}

void OpusWalkChain(OpusWindow *w, OpusChain *chain)
{
    chain->links = 0;
    chain->agreeing = 0;
    chain->end = w->size;
    PageReader r;
    PagesFrom(&r, w, 0);
    Streams link = {};
    OpusStream opus = {};
    ogg_stream_init(&opus.stream, 0);
    int firstPages = 0;     // the link's pages so far all begin streams
    ogg_page page;
    int64_t start;
    while (NextPage(&r, &page, &start)) {
        const uint32_t serial = (uint32_t)ogg_page_serialno(&page);
        const int begins = ogg_page_bos(&page);
        const int known = Names(&link, serial);
        if (!known && !(firstPages && begins)) {
            if (chain->links == OPUS_MOST_LINKS) {
                chain->end = start;
                break;
            }
            if (chain->links > 0 && opus.agrees && chain->agreeing == chain->links - 1)
                chain->agreeing = chain->links;
            chain->starts[chain->links++] = start;
            link.count = 0;
            opus.found = opus.sounded = opus.ended = 0;
            opus.agrees = 1;
            firstPages = 1;
        } else if (known && begins) {
            opus.agrees = 0;    // a stream of the link begins again
        }
        if (!known) Add(&link, serial);
        if (!known && begins) BeginStream(&opus, &page);
        firstPages = firstPages && begins;
        if (opus.found && serial == opus.serial) TakeStreamPage(&opus, &page);
    }
    if (chain->links > 0 && opus.agrees && chain->agreeing == chain->links - 1) chain->agreeing = chain->links;
    ogg_stream_clear(&opus.stream);
    ogg_sync_clear(&r.sync);
}

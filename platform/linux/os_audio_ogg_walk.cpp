// The decoder's way through an Ogg file, step for step: where it looks for the data, how far it
// searches for the first page, which pages it takes into the stream and when it stops, and how
// it unpacks a page's packets and reports a hole.
#include "platform/linux/os_audio_ogg_walk.h"

#include <cstdio>
#include <cstring>

#include "platform/linux/os_internal.h"
#include "platform/os.h"

enum {
    SYNC_READ = 2048,       // the decoder feeds the sync layer in steps of this many bytes
    FIRST_PAGE_SKIP = 4096 - 12,    // bytes it passes over looking for the first page
};

// Where the Ogg data begins: behind the ID3v2 tags the decoder passes over, each one only when
// the file goes on behind it. -1 when the decoder would not take the file for Ogg.
static int64_t OggStart(const OsAudioFileIO *io)
{
    const int64_t size = io->size(io->user);
    int64_t start = 0;
    for (;;) {
        uint8_t head[12];
        if (io->seek(io->user, start, SEEK_SET) != start || io->read(io->user, head, 12) != 12) return -1;
        if (memcmp(head, "OggS", 4) == 0) return start;
        const int64_t length = OsId3TagLength(head);
        if (length < 0 || start + length >= size) return -1;
        start += length;
    }
}

// The next page the sync layer finds, reading on as it needs; readmax > 0 bounds the bytes it
// may pass over first. The page's length, 0 when none comes, -1 when the sync layer fails.
static int SyncPage(OggWalk *w, ogg_page *page, int64_t readmax)
{
    int64_t skipped = 0;
    while (readmax <= 0 || readmax > skipped) {
        long synced = ogg_sync_pageseek(&w->sync, page);
        if (synced < 0) {
            skipped -= synced;
            continue;
        }
        if (synced > 0) return (int)(page->header_len + page->body_len);
        int64_t want = readmax > 0 && readmax - skipped < SYNC_READ ? readmax - skipped : (int64_t)SYNC_READ;
        char *buffer = ogg_sync_buffer(&w->sync, (long)want);
        if (!buffer) return -1;
        int64_t got = w->io->read(w->io->user, buffer, want);
        if (got <= 0 || got > want) return 0;
        if (ogg_sync_wrote(&w->sync, (long)got) != 0) return -1;
    }
    return 0;
}

static OggCodec Classify(const ogg_page *page)
{
    static const struct {
        const char *mark;
        long length;
        OggCodec codec;
    } marks[] = {
        {"\001vorbis", 7, OGG_CODEC_VORBIS}, {"OpusHead", 8, OGG_CODEC_OPUS},
        {"Annodex", 8, OGG_CODEC_OTHER},      {"AnxData", 7, OGG_CODEC_OTHER},
        {"\177FLAC", 5, OGG_CODEC_OTHER},     {"fLaC", 4, OGG_CODEC_OTHER},
        {"PCM     ", 8, OGG_CODEC_OTHER},     {"Speex", 5, OGG_CODEC_OTHER},
    };
    for (const auto &m : marks)
        if (m.length <= page->body_len && memcmp(page->body, m.mark, (size_t)m.length) == 0) return m.codec;
    return OGG_CODEC_NONE;
}

OggCodec OggWalkBegin(OggWalk *w, const OsAudioFileIO *io)
{
    memset(w, 0, sizeof *w);
    w->io = io;
    ogg_sync_init(&w->sync);
    ogg_stream_init(&w->stream, 0);
    const int64_t start = OggStart(io);
    if (start < 0 || io->seek(io->user, start, SEEK_SET) != start) return OGG_CODEC_NONE;
    if (SyncPage(w, &w->page, FIRST_PAGE_SKIP) <= 0 || !ogg_page_bos(&w->page)) return OGG_CODEC_NONE;
    ogg_stream_reset_serialno(&w->stream, ogg_page_serialno(&w->page));
    if (ogg_stream_pagein(&w->stream, &w->page) < 0) return OGG_CODEC_NONE;
    if (ogg_stream_packetout(&w->stream, &w->first) != 1) return OGG_CODEC_NONE;
    return Classify(&w->page);
}

int OggWalkNextPage(OggWalk *w)
{
    if (w->eos) return 0;
    for (;;) {
        int n = SyncPage(w, &w->page, -1);
        if (n == 0) w->eos = 1;
        if (n <= 0) return n;
        if (ogg_page_serialno(&w->page) == w->stream.serialno) break;
    }
    if (ogg_page_eos(&w->page)) w->eos = 1;
    const uint64_t granule = (uint64_t)ogg_page_granulepos(&w->page);
    if (granule != (uint64_t)-1) {
        if (w->granuleSeen && granule < w->lastGranule) w->granulesBack = 1;
        w->lastGranule = granule;
        w->granuleSeen = 1;
    }
    return ogg_stream_pagein(&w->stream, &w->page) < 0 ? -1 : 1;
}

int OggWalkUnpack(OggWalk *w)
{
    int n = ogg_stream_packetout(&w->stream, &w->packets[0]);
    while (n == 0) {
        n = OggWalkNextPage(w);
        if (n <= 0) {
            w->count = 0;
            return n;
        }
        n = ogg_stream_packetout(&w->stream, &w->packets[0]);
    }
    int hole = 0, first = 0;
    if (n < 0) {
        hole = 1;
        // The packet behind a hole may be missing too; the decoder then takes the first packet
        // it held before, which may point into bytes the stream has moved. It is left out here.
        first = ogg_stream_packetout(&w->stream, &w->packets[0]) == 1 ? 0 : 1;
    }
    int i = 1;
    for (;; i++) {
        if (i == OGG_WALK_PACKETS) {
            if (ogg_stream_packetpeek(&w->stream, nullptr) == 1) return -1;
            break;
        }
        if (ogg_stream_packetout(&w->stream, &w->packets[i]) != 1) break;
    }
    if (first) {
        memmove(&w->packets[0], &w->packets[1], sizeof(ogg_packet) * (size_t)(i - 1));
        i--;
    }
    w->count = i;
    return 1 + hole;
}

void OggWalkTakeRest(OggWalk *w)
{
    for (int pass = 0; pass < 2; pass++) {
        int n;
        while ((n = OggWalkNextPage(w)) != 0) {
            ogg_packet packet;
            if (n > 0)
                while (ogg_stream_packetout(&w->stream, &packet) != 0) {
                }
        }
        if (!w->firstSoundEnded) break;
        w->firstSoundEnded = 0;     // the mark read past once; the next one ends the stream
        w->eos = 0;
    }
}

void OggWalkEnd(OggWalk *w)
{
    ogg_stream_clear(&w->stream);
    ogg_sync_clear(&w->sync);
}

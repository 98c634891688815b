// Whether the sound decoder (libsndfile 1.2.0) would give up on an Ogg Vorbis file in its three
// header packets. It leaves behind the Vorbis header record it made whenever it does (its
// identification header of another Vorbis version, a stream that ends or has a hole before its
// third header), a few KB each time, so such a file is known and refused before it gets it.
// The file's first logical stream is read as the decoder reads it, through the same callbacks,
// with libogg, and its header packets are handed to libvorbis. A stream that is no Vorbis
// (Opus, FLAC) is left to the decoder; so is one whose headers run past HEADER_BYTES_MAX, which
// a real file with a large cover picture in its comment header may come near.
#include <ogg/ogg.h>
#include <vorbis/codec.h>

#include <cstdio>
#include <cstring>

#include "platform/linux/os_internal.h"
#include "platform/os.h"

enum {
    READ_STEP = 4096,
    HEADER_BYTES_MAX = 64 << 20,
    VORBIS_HEADERS = 3,
};

enum Verdict { READING, USABLE, BROKEN, LEFT_TO_DECODER };

struct HeaderCheck {
    ogg_sync_state sync;
    ogg_stream_state stream;
    vorbis_info info;
    vorbis_comment comment;
    int streaming;      // the first page was met and the stream follows its serial number
    int packets;        // header packets handed to libvorbis
};

// Hands the packet to libvorbis as header `check->packets`.
static Verdict TakePacket(HeaderCheck *check, ogg_packet *packet)
{
    if (check->packets == 0) {
        const unsigned char *p = packet->packet;
        if (packet->bytes < 7 || p[0] != 1 || memcmp(p + 1, "vorbis", 6) != 0) return LEFT_TO_DECODER;
    }
    if (vorbis_synthesis_headerin(&check->info, &check->comment, packet) < 0) return BROKEN;
    return ++check->packets == VORBIS_HEADERS ? USABLE : READING;
}

// Takes the packets of the pages the sync layer holds.
static Verdict TakePages(HeaderCheck *check)
{
    ogg_page page;
    int got;
    while ((got = ogg_sync_pageout(&check->sync, &page)) != 0) {
        if (got < 0) continue;      // bytes skipped up to the next page
        if (!check->streaming) {
            if (ogg_stream_init(&check->stream, ogg_page_serialno(&page)) != 0) return LEFT_TO_DECODER;
            check->streaming = 1;
        }
        if (ogg_stream_pagein(&check->stream, &page) != 0) continue;   // a page of another stream
        ogg_packet packet;
        while ((got = ogg_stream_packetout(&check->stream, &packet)) != 0) {
            if (got < 0) return check->packets == 0 ? LEFT_TO_DECODER : BROKEN;   // a page missing
            Verdict v = TakePacket(check, &packet);
            if (v != READING) return v;
        }
    }
    return READING;
}

static Verdict CheckHeaders(const OsAudioFileIO *io, HeaderCheck *check)
{
    int64_t total = 0;
    for (;;) {
        Verdict v = TakePages(check);
        if (v != READING) return v;
        if (total >= HEADER_BYTES_MAX) return LEFT_TO_DECODER;
        char *buffer = ogg_sync_buffer(&check->sync, READ_STEP);
        if (!buffer) return LEFT_TO_DECODER;
        int64_t n = io->read(io->user, buffer, READ_STEP);
        if (n <= 0 || n > READ_STEP) return check->packets > 0 ? BROKEN : LEFT_TO_DECODER;
        if (ogg_sync_wrote(&check->sync, (long)n) != 0) return LEFT_TO_DECODER;
        total += n;
    }
}

int OsOggVorbisHeadersBroken(const OsAudioFileIO *io)
{
    char head[4] = {};
    io->seek(io->user, 0, SEEK_SET);
    if (io->read(io->user, head, 4) != 4 || memcmp(head, "OggS", 4) != 0) return 0;
    io->seek(io->user, 0, SEEK_SET);
    HeaderCheck check;
    memset(&check, 0, sizeof check);
    ogg_sync_init(&check.sync);
    vorbis_info_init(&check.info);
    vorbis_comment_init(&check.comment);
    Verdict v = CheckHeaders(io, &check);
    vorbis_comment_clear(&check.comment);
    vorbis_info_clear(&check.info);
    if (check.streaming) ogg_stream_clear(&check.stream);
    ogg_sync_clear(&check.sync);
    io->seek(io->user, 0, SEEK_SET);
    return v == BROKEN;
}

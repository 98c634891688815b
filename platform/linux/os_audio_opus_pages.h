// The bytes and pages of an Ogg Opus file as libopusfile meets them, read with libogg before it
// has them: the bytes that exist, where the links of a chain begin, and whether the granule
// positions of each link follow the durations of its packets.
#pragma once
// <cstdint> first: opus_int64 is the 64-bit type of <stdint.h> only when it was included before.
#include <cstdint>

#include <opus_types.h>

struct OsAudioFileIO;

// The bytes libopusfile reads: `size` bytes of the file from `base`, read from `at` (relative to
// base). Reads end at the size, and its end is the end a seek to SEEK_END finds.
struct OpusWindow {
    const OsAudioFileIO *io;
    int64_t base;
    int64_t size;
    int64_t at;
};
// libopusfile's callbacks over a window (the window is their stream).
int OpusWindowRead(void *window, unsigned char *ptr, int bytes);
int OpusWindowSeek(void *window, opus_int64 offset, int whence);
opus_int64 OpusWindowTell(void *window);

// The bytes of the file that can be read: its size, or fewer where its reads end before it (a
// linked file named longer than its container holds).
int64_t OpusBytesThatExist(const OsAudioFileIO *io);

// 1 when the file's last page belongs to a stream that begins on the file's first pages:
// libopusfile then takes the file for one link and never reads the headers of another.
int OpusOneLink(OpusWindow *w);

enum { OPUS_MOST_LINKS = 1024 };

// The links of the pages of a window, in the order they lie: a link begins at a page of a
// stream that none of the streams begun at the link before's first pages names (the first
// pages of a new link, or a page that belongs to no link).
struct OpusChain {
    int links;
    int64_t starts[OPUS_MOST_LINKS];
    // Where the last link ends: the window's end, or the start of the link behind the most.
    int64_t end;
    // How many links from the first have pages whose granule positions follow their packets:
    // every page that completes an Opus packet names the position its packets reach, each one
    // the position before it plus their durations (the link's last page may name less, cutting
    // its packets short at the stream's end), no stream begins again, no page is missing.
    int agreeing;
};
void OpusWalkChain(OpusWindow *w, OpusChain *chain);

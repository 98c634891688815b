// A sound file held in memory, read through the platform's reader callbacks or libsndfile's
// virtual I/O: the bytes given, then zeros up to the size reported, so that files of gigabytes
// cost nothing to hold.
#pragma once
#include <sndfile.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "platform/os.h"

// The first `held` bytes come from `bytes`; every position from there up to `size` reads as zero,
// and `at` is the shared read position that the callbacks below move.
struct MemoryAudioFile {
    const uint8_t *bytes;
    int64_t held, size, at;
};

inline int64_t MemoryAudioSize(void *user) { return static_cast<MemoryAudioFile *>(user)->size; }
// Any whence other than SEEK_SET or SEEK_CUR counts from `size`; a result below zero clamps to 0,
// and one past `size` is kept, so later reads return 0.
inline int64_t MemoryAudioSeek(void *user, int64_t offset, int whence)
{
    MemoryAudioFile *m = static_cast<MemoryAudioFile *>(user);
    int64_t to = (whence == SEEK_SET ? 0 : whence == SEEK_CUR ? m->at : m->size) + offset;
    m->at = to < 0 ? 0 : to;
    return m->at;
}
// With held 4, size 10, at 2 and count 6: n is 6, 2 bytes are copied, 4 are zeroed, and at becomes
// 8.
inline int64_t MemoryAudioRead(void *user, void *buffer, int64_t count)
{
    MemoryAudioFile *m = static_cast<MemoryAudioFile *>(user);
    int64_t n = count < m->size - m->at ? count : m->size - m->at;
    if (n <= 0) return 0;
    int64_t copied = m->at < m->held ? (n < m->held - m->at ? n : m->held - m->at) : 0;
    if (copied > 0) memcpy(buffer, m->bytes + m->at, (size_t)copied);
    memset(static_cast<uint8_t *>(buffer) + copied, 0, (size_t)(n - copied));
    m->at += n;
    return n;
}
inline int64_t MemoryAudioTell(void *user) { return static_cast<MemoryAudioFile *>(user)->at; }

inline OsAudioFileIO MemoryAudioIo(MemoryAudioFile *m)
{
    return {MemoryAudioSize, MemoryAudioSeek, MemoryAudioRead, MemoryAudioTell, m};
}

// The write callback reports 0 bytes written for every call.
inline SF_VIRTUAL_IO MemoryAudioVirtualIo()
{
    return {[](void *u) -> sf_count_t { return MemoryAudioSize(u); },
            [](sf_count_t offset, int whence, void *u) -> sf_count_t { return MemoryAudioSeek(u, offset, whence); },
            [](void *buffer, sf_count_t count, void *u) -> sf_count_t { return MemoryAudioRead(u, buffer, count); },
            [](const void *, sf_count_t, void *) -> sf_count_t { return 0; },
            [](void *u) -> sf_count_t { return MemoryAudioTell(u); }};
}

// The decoder's walk of a wave file's LIST and INFO chunks, replayed over the file before the
// decoder gets it. The decoder reads such a chunk as a run of four-byte marks: "INFO" and "adtl"
// stand alone, "exif" opens a list of its own, a zero mark or "data" ends it, and any other mark
// is followed by a length. It counts the bytes it has read in 32 bits and skips a length as a
// signed 32-bit number, so a length of 2 GB or more that wraps the count back within the chunk
// steps it back over marks it has read, and back onto one of them it goes round for ever: any
// such step refuses the file. Its walk of the chunks themselves can come to rest on any byte (it
// resynchronises on unknown marks, reads some chunks short), so every place a LIST or INFO mark
// appears is replayed, sample data included: a count that wraps needs a length within a few
// bytes of 2^32 right behind such a mark, which sound data all but never holds.
#include <cstdlib>
#include <cstring>

#include "platform/linux/os_internal.h"

namespace {

enum { LOOPS = -1, ENDS = 0 };

struct Walk {
    const OsAudioFileIO *io;
    int64_t size;
    int bigEndian;
    int64_t budget;  // marks left to read over the whole file; past it the file is refused
};

// Bytes [at, at + n) of the file; 0 when the file holds fewer.
int ReadAt(const Walk &w, int64_t at, void *buffer, int64_t n)
{
    if (at < 0 || n > w.size - at) return 0;
    if (w.io->seek(w.io->user, at, SEEK_SET) != at) return 0;
    return w.io->read(w.io->user, buffer, n) == n;
}

uint32_t Word(const Walk &w, const uint8_t *p)
{
    return w.bigEndian ? (uint32_t)p[0] << 24 | p[1] << 16 | p[2] << 8 | p[3]
                       : (uint32_t)p[3] << 24 | p[2] << 16 | p[1] << 8 | p[0];
}

bool Is(const uint8_t *mark, const char *name) { return memcmp(mark, name, 4) == 0; }

// The decoder's walk of an "exif" list of `length` bytes from *at. Returns the bytes it counts
// as read (some lengths it counts twice) with *at moved to where it stands; *end set when the
// file ran out.
uint32_t ExifWalk(Walk &w, int64_t *at, uint32_t length, int *end)
{
    uint32_t read = 0;
    while (read < length) {
        uint8_t mark[4], v[4];
        if (--w.budget < 0 || !ReadAt(w, *at, mark, 4)) {
            *end = 1;
            return read;
        }
        *at += 4;
        read += 4;
        if (Is(mark, "ever")) {
            *at += 8;
            read += 8;
        } else if (Is(mark, "olym")) {
            if (!ReadAt(w, *at, v, 4)) {
                *end = 1;
                return read;
            }
            uint32_t n = Word(w, v);
            *at += 4;
            read += 4;
            if (n > length || read + n > length) continue;
            n += n & 1;
            *at += n;
            read += n;
        } else if (Is(mark, "emnt") || Is(mark, "emdl") || Is(mark, "ecor") || Is(mark, "etim") ||
                   Is(mark, "erel") || Is(mark, "eucm")) {
            if (!ReadAt(w, *at, v, 4)) {
                *end = 1;
                return read;
            }
            uint32_t n = Word(w, v);
            *at += 4;
            read += 8;
            n += n & 1;
            if (n >= 4096) return read;
            char text[4096];
            if (!ReadAt(w, *at, text, n)) {
                *end = 1;
                return read;
            }
            *at += n;
            read += n;
            // a model name that fills its field is followed by two bytes the decoder skips
            if (Is(mark, "emdl") && memchr(text, 0, n) == nullptr) {
                *at += 2;
                read += 2;
            }
            if (n > length) return read;
        }
    }
    return read;
}

// The decoder's walk of a LIST or INFO chunk of `length` bytes whose contents start at `at`.
int ListWalk(Walk &w, int64_t at, uint32_t length)
{
    if (length <= 8) return ENDS;
    if ((int64_t)length > w.size - at) length = (uint32_t)(w.size - at);
    uint32_t read = 0;
    while (read < length) {
        uint8_t mark[4], v[8];
        if (--w.budget < 0) return LOOPS;
        if (!ReadAt(w, at, mark, 4)) return ENDS;
        at += 4;
        read += 4;
        if (Is(mark, "INFO") || Is(mark, "adtl")) continue;
        if (Is(mark, "exif")) {
            int end = 0;
            if (length > read) read += ExifWalk(w, &at, length - read, &end);
            if (end) return ENDS;
            continue;
        }
        if (Is(mark, "data") || Is(mark, "\0\0\0\0")) return ENDS;
        // text marks, read into a buffer of 2048 bytes, and labels end the list when too long;
        // "DISP", "ltxt" and "note" end it in any case
        static const char *const texts[] = {"ISFT", "ICOP", "IARL", "IART", "ICMT", "ICRD", "IENG",
                                            "IGNR", "INAM", "IPRD", "ISBJ", "ISRC", "IAUT", "ITRK"};
        int text = 0;
        for (const char *t : texts) text |= Is(mark, t);
        const int label = Is(mark, "labl");
        const int ending = Is(mark, "DISP") || Is(mark, "ltxt") || Is(mark, "note");
        if (!ReadAt(w, at, v, label ? 8 : 4)) return ENDS;
        at += label ? 8 : 4;
        read += label ? 8 : 4;
        uint32_t n = Word(w, v) - (label ? 4 : 0);
        n += n & 1;
        if (text || label || ending) {
            if ((label && n == 0) || n >= 2048 || read + n > length || ending) return ENDS;
        } else {
            if (read + n > length) return ENDS;
            if (n >= 0x80000000u) return LOOPS;
        }
        at += n;
        read += n;
    }
    return ENDS;
}

}  // namespace

int OsAudioListsLoop(const OsAudioFileIO *io)
{
    Walk w = {io, io->size(io->user), 0, 0};
    uint8_t head[4];
    if (w.size < 12 || !ReadAt(w, 0, head, 4)) return 0;
    if (!Is(head, "RIFF") && !Is(head, "RIFX") && !Is(head, "RF64")) return 0;
    w.bigEndian = Is(head, "RIFX");
    w.budget = 65536 + w.size / 2;
    // blocks overlapping by the 7 bytes a mark and its length need beyond a block's last byte;
    // without room for one the file is refused
    enum { BLOCK = 65536 };
    uint8_t *block = static_cast<uint8_t *>(malloc(BLOCK + 7));
    int loops = 0;
    for (int64_t from = 12; block && !loops && from + 8 <= w.size; from += BLOCK) {
        int64_t n = w.size - from < BLOCK + 7 ? w.size - from : BLOCK + 7;
        if (!ReadAt(w, from, block, n)) break;
        static const char *const marks[] = {"LIST", "INFO"};
        for (const char *mark : marks) {
            for (int64_t i = 0; !loops && i + 8 <= n && i < BLOCK; i++) {
                const void *at = memmem(block + i, (size_t)(n - 4 - i), mark, 4);
                if (!at) break;
                i = static_cast<const uint8_t *>(at) - block;
                if (i + 8 <= n && i < BLOCK) loops = ListWalk(w, from + i + 8, Word(w, block + i + 4)) == LOOPS;
            }
        }
    }
    free(block);
    return loops || !block;
}

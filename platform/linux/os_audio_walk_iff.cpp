// The sound decoder's walks of the chunks of AIFF and 8SVX files, replayed (see
// os_audio_tape.h). Both skip chunks by a length they take as a signed number. The AIFF walk
// gives up at a length reaching the file's length, so only files beyond 4 GB can step it back
// onto itself; the 8SVX walk makes no such check, and a length just short of 2^32 steps it back
// onto the same chunk in any file. The 8SVX walk also keeps the mark and length it read last
// when the buffer refuses the next read, and acts on them again.
#include <cstring>

#include "platform/linux/os_audio_tape.h"

namespace {

enum { HAVE_FORM = 1, HAVE_AIFF = 2, HAVE_AIFC = 4, HAVE_COMM = 8, HAVE_SSND = 16, HAVE_FVER = 32 };

// The channel layouts the decoder knows; a channel chunk of any other it reads only in part.
bool KnownLayout(uint32_t tag)
{
    static const uint32_t known[] = {0,   1,   100, 101, 102, 113, 114, 131, 133, 107, 108, 115, 116, 132, 134,
                                     136, 109, 117, 118, 119, 120, 135, 137, 138, 110, 121, 122, 123, 124, 139,
                                     141, 125, 140, 142, 143, 111, 112, 126, 127, 128, 129, 130, 144};
    static const uint8_t channels[] = {0, 0, 1, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 4, 4, 4, 5, 5, 5, 5, 5, 5,
                                       5, 5, 6, 6, 6, 6, 6, 6, 6, 7, 7, 7, 7, 8, 8, 8, 8, 8, 8, 8, 8};
    for (size_t i = 0; i < sizeof known / sizeof known[0]; i++)
        if (tag == (known[i] << 16 | channels[i])) return true;
    return false;
}

// The COMM chunk (its length padded): 18 bytes, then the compression of an AIFC file and its
// name. 1 when the decoder gives up on the channels.
int Common(AudioTape *t, uint32_t size, int *channels)
{
    uint16_t count = 0, v16 = 0;
    uint32_t v32 = 0;
    TapeSetEndian(t, 1);
    TapeU16(t, &count);
    TapeU32(t, &v32);
    TapeU16(t, &v16);
    TapeBytes(t, nullptr, 10);
    if (size > 0x10000 && (size & 0xffff) == 0) size = __builtin_bswap32(size);
    if (size == 22) {
        TapeSetEndian(t, 1);
        TapeMark(t, &v32);
    } else if (size >= 24) {
        uint8_t nameLength = 0;
        TapeSetEndian(t, 1);
        TapeMark(t, &v32);
        TapeU8(t, &nameLength);
        const uint32_t kept = size < 8192 ? size : 8192;
        TapeBytes(t, nullptr, (int)(kept - 24 + 1));
    }
    *channels = count;
    return count < 1 || count > 1024;
}

// A MARK chunk: its count, then marks while the count and the chunk's length last, then a skip
// to the length from wherever that left the walk.
void Marks(AudioTape *t, uint32_t size)
{
    uint16_t count = 0, v16 = 0;
    uint32_t v32 = 0;
    uint8_t nameLength = 0;
    TapeSetEndian(t, 1);
    uint32_t read = (uint32_t)TapeU16(t, &count);
    if (count <= 2500) {
        for (uint16_t n = 0; n < count && read < size; n++) {
            TapeSetEndian(t, 1);
            read += (uint32_t)(TapeU16(t, &v16) + TapeU32(t, &v32));
            nameLength = 0;
            read += (uint32_t)TapeU8(t, &nameLength);
            read += (uint32_t)TapeBytes(t, nullptr, (nameLength & 1) ? nameLength : nameLength + 1);
        }
    }
    TapeSkip(t, (int)(size - read));
}

// A COMT chunk: its comments as counted, then a skip to its length from wherever they left the
// walk. 1 when a comment is too long for the decoder.
int Comments(AudioTape *t, uint32_t size)
{
    uint16_t count = 0, v16 = 0, length = 0;
    uint32_t v32 = 0;
    uint32_t left = size;
    TapeSetEndian(t, 1);
    left -= (uint32_t)TapeU16(t, &count);
    for (int k = 0; k < count; k++) {
        length = 0;
        TapeSetEndian(t, 1);
        left -= (uint32_t)(TapeU32(t, &v32) + TapeU16(t, &v16) + TapeU16(t, &length));
        if (length + 1 > 8192) return 1;
        left -= (uint32_t)TapeBytes(t, nullptr, length);
    }
    if (left > 0) TapeSkip(t, (int)left);
    return 0;
}

// A beat chunk: 18 bytes, a skip to 20 bytes less than its length, and on to the length.
void Beats(AudioTape *t, int size)
{
    uint32_t v32 = 0;
    uint16_t v16 = 0;
    TapeSetEndian(t, 1);
    int read = TapeU32(t, &v32) + TapeU32(t, &v32) + TapeU16(t, &v16);
    TapeSetEndian(t, 1);
    read += TapeU16(t, &v16) + TapeU16(t, &v16) + TapeU16(t, &v16);
    TapeSetEndian(t, 1);
    read += TapeU16(t, &v16);
    read += TapeSkip(t, (int)((size_t)size - 20));
    if (read < size) TapeSkip(t, size - read);
}

void Instrument(AudioTape *t)
{
    uint16_t v = 0;
    TapeBytes(t, nullptr, 6);
    for (int i = 0; i < 7; i++) {
        if (i == 0 || i == 1 || i == 4) TapeSetEndian(t, 1);
        TapeU16(t, &v);
    }
}

}  // namespace

int WalkAiff(AudioTape *t)
{
    WalkWatch watch = {};
    watch.power = 1;
    uint32_t size = 0;
    int64_t found = 0;
    int channels = 0;
    TapeMoveTo(t, 0);
    for (bool done = false; !done;) {
        const int64_t words[] = {found, size, channels};
        if (WatchTurn(&watch, t, words, 3)) return WALK_LOOPS;
        const int pad = size & 1;
        uint32_t mark = 0;
        size = 0;
        TapeSetEndian(t, 1);
        TapeSkip(t, pad);
        TapeMark(t, &mark);
        TapeU32(t, &size);
        if (mark == 0) break;
        if (mark == Mark4("FORM")) {
            if (found) return WALK_ENDS;
            const uint32_t formSize = size;
            found |= HAVE_FORM;
            TapeMark(t, &mark);
            if (mark == Mark4("AIFC")) found |= HAVE_AIFC | HAVE_AIFF;
            if (mark == Mark4("AIFF")) found |= HAVE_AIFF;
            if (t->fileOffset > 0 && t->fileLength > (int64_t)(uint32_t)(formSize + 8))
                t->fileLength = (uint32_t)(formSize + 8);
            size = 0;
        } else if (mark == Mark4("COMM")) {
            size += size & 1;
            if (Common(t, size, &channels)) return WALK_ENDS;
            found |= HAVE_COMM;
        } else if (mark == Mark4("PEAK")) {
            const int want = HAVE_FORM | HAVE_AIFF | HAVE_COMM;
            if ((found & want) != want || (uint64_t)size != 8 + 8 * (uint64_t)channels) return WALK_ENDS;
            uint32_t v = 0;
            TapeSetEndian(t, 1);
            TapeU32(t, &v);
            TapeU32(t, &v);
            for (int k = 0; k < channels; k++) {
                TapeSetEndian(t, 1);
                TapeU32(t, &v);
                TapeU32(t, &v);
            }
        } else if (mark == Mark4("SSND")) {
            uint32_t offset = 0, block = 0;
            TapeSetEndian(t, 1);
            TapeU32(t, &offset);
            TapeU32(t, &block);
            int64_t length = (int64_t)((uint64_t)size - 8);
            int64_t start = TapeFileTell(t);
            if (length > t->fileLength - start || length < 0) length = t->fileLength - start;
            start += offset;
            length -= offset;
            found |= HAVE_SSND;
            TapeFileSeek(t, start + length, SEEK_SET);  // on behind the samples
        } else if (mark == Mark4("(c) ") || mark == Mark4("AUTH") || mark == Mark4("NAME") ||
                   mark == Mark4("ANNO")) {
            // texts longer than the decoder's buffer of 8192 bytes end the opening
            const uint32_t most = mark == Mark4("(c) ") ? 8192 : mark == Mark4("AUTH") ? 8191 : 8190;
            if (size >= most) return WALK_ENDS;
            if (size != 0) {
                TapeBytes(t, nullptr, (int)(size + (size & 1)));
                size += size & 1;
            }
        } else if (mark == Mark4("COMT")) {
            if (size != 0 && Comments(t, size)) return WALK_ENDS;
        } else if (mark == Mark4("APPL")) {
            if (size == 0) {
            } else if (size >= 8191 || size < 4) {
                TapeSkip(t, (int)(size + (size & 1)));
            } else {
                uint32_t signature = 0;
                TapeMark(t, &signature);
                TapeBytes(t, nullptr, (int)(size + (size & 1) - 4));
                size += size & 1;
            }
        } else if (mark == Mark4("INST")) {
            if (size != 20) TapeSkip(t, (int)size);
            else Instrument(t);
        } else if (mark == Mark4("basc")) {
            Beats(t, (int)size);
        } else if (mark == Mark4("MARK")) {
            Marks(t, size);
        } else if (mark == Mark4("FVER") || mark == Mark4("SFX!")) {
            if (mark == Mark4("FVER")) found |= HAVE_FVER;
            TapeSkip(t, (int)size);
        } else if (mark == Mark4("NONE")) {
            size = (size >> 24) - 3;
            TapeSkip(t, (int)size);
        } else if (mark == Mark4("CHAN")) {
            if (size < 12) {
                TapeSkip(t, (int)size);
            } else {
                uint32_t tag = 0, v = 0;
                uint32_t read = (uint32_t)(TapeU32(t, &tag) + TapeU32(t, &v) + TapeU32(t, &v));
                if (KnownLayout(tag) && read < size) TapeSkip(t, (int)(size - read));
            }
        } else if (size >= 0xffff0000u) {
            done = true;
        } else {
            done = WalkUnknownMark(t, mark, size, false) == UNKNOWN_ENDS;
        }
        if ((int64_t)size >= t->fileLength) break;
        if (TapeFileTell(t) >= t->fileLength - 8) break;
    }
    return WALK_ENDS;
}

int WalkSvx(AudioTape *t)
{
    WalkWatch watch = {};
    watch.power = 1;
    uint32_t mark = 0, size = 0;  // kept from the last read the buffer allowed
    int64_t stage = 0;
    int counted = 0;
    char name[256] = {};  // the decoder keeps a NAME chunk's text in its file name, empty at first
    enum { FORM = 1, SVX = 2, VHDR = 4, BODY = 8 };
    TapeMoveTo(t, 0);
    for (bool done = false; !done;) {
        const int64_t words[] = {stage, mark, size, counted, (int64_t)strlen(name)};
        if (WatchTurn(&watch, t, words, 5)) return WALK_LOOPS;
        TapeSetEndian(t, 1);
        TapeMark(t, &mark);
        TapeU32(t, &size);
        if (mark == Mark4("FORM")) {
            if (stage) return WALK_ENDS;
            stage |= FORM;
            TapeMark(t, &mark);
            stage |= SVX;
        } else if (mark == Mark4("VHDR")) {
            if (!(stage & (FORM | SVX))) return WALK_ENDS;
            uint32_t v32 = 0;
            uint16_t v16 = 0;
            uint8_t v8 = 0;
            TapeSetEndian(t, 1);
            TapeU32(t, &v32);
            TapeU32(t, &v32);
            TapeU32(t, &v32);
            TapeU16(t, &v16);
            TapeU8(t, &v8);
            TapeU8(t, &v8);
            TapeU32(t, &v32);
            stage |= VHDR;
        } else if (mark == Mark4("BODY")) {
            if (!(stage & VHDR)) return WALK_ENDS;
            int64_t length = size;
            const int64_t offset = TapeFileTell(t);
            if (offset < 0) return WALK_ENDS;
            if (length > t->fileLength - offset) length = t->fileLength - offset;
            stage |= BODY;
            TapeFileSeek(t, length, SEEK_CUR);  // on behind the samples
        } else if (mark == Mark4("NAME")) {
            if (!(stage & SVX)) return WALK_ENDS;
            // a name whose length differs from the one held is read, any other skipped
            if (strlen(name) != size) {
                if (size > sizeof name - 1) return WALK_ENDS;
                TapeBytes(t, name, (int)size);
                name[size] = 0;
            } else {
                TapeSkip(t, (int)size);
            }
        } else if (mark == Mark4("ANNO") || mark == Mark4("AUTH") || mark == Mark4("(c) ")) {
            if (!(stage & SVX)) return WALK_ENDS;
            TapeSkip(t, (int)size);
        } else if (mark == Mark4("CHAN")) {
            if (!(stage & SVX)) return WALK_ENDS;
            uint32_t channels = 0;
            TapeSetEndian(t, 1);
            counted += TapeU32(t, &channels);
            TapeSkip(t, (int)(size - (uint32_t)counted));
        } else if (size >= 0xffff0000u) {
            done = true;
        } else if (WalkPrintableMark(mark, false)) {
            TapeSkip(t, (int)size);
        } else if ((size = (uint32_t)TapeFileTell(t)) & 3) {
            // this walk resynchronises forwards, to the next multiple of four
            size &= 3;
            TapeSkip(t, (int)(4 - size));
        } else {
            done = true;
        }
        if (TapeFileTell(t) >= t->fileLength - 4) break;
    }
    return WALK_ENDS;
}

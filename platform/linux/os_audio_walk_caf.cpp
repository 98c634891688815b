// The sound decoder's walk of the chunks of a CAF file, replayed (see os_audio_tape.h). Its
// lengths are 64-bit and checked against the file's length, but it skips them cut to 32 bits
// and signed, and skips the sample data by its length less four: in a file beyond 2 GB such a
// skip can step back onto the chunk just read, the data chunk among them, and go round.
#include "platform/linux/os_audio_tape.h"

int WalkCaf(AudioTape *t)
{
    WalkWatch watch = {};
    watch.power = 1;
    uint32_t mark = 0, v32 = 0;
    uint16_t v16 = 0;
    uint64_t v64 = 0;
    TapeMoveTo(t, 0);
    TapeMark(t, &mark);
    TapeSetEndian(t, 1);
    TapeU16(t, &v16);
    TapeSetEndian(t, 1);
    TapeU16(t, &v16);
    if (mark != Mark4("caff")) return WALK_ENDS;
    uint64_t descSize = 0;
    TapeMark(t, &mark);
    TapeSetEndian(t, 1);
    TapeU64(t, &descSize);
    TapeBytes(t, nullptr, 8);
    if (mark != Mark4("desc") || (int64_t)descSize < 32) return WALK_ENDS;
    uint32_t channels = 0;
    TapeMark(t, &mark);
    TapeSetEndian(t, 1);
    for (int i = 0; i < 5; i++) TapeU32(t, i == 3 ? &channels : &v32);
    if (channels > 1024) return WALK_ENDS;
    if ((int64_t)descSize > 32) TapeSkip(t, (int)(descSize - 32));
    int64_t dataLength = -1;
    for (;;) {
        const int64_t words[] = {dataLength};
        if (WatchTurn(&watch, t, words, 1)) return WALK_LOOPS;
        uint64_t read = 0;
        mark = 0;
        TapeMark(t, &mark);
        TapeSetEndian(t, 1);
        TapeU64(t, &read);
        const int64_t size = (int64_t)read;
        if (mark == 0 || size < 0 || size > t->fileLength) break;
        if (mark == Mark4("peak")) {
            if ((uint64_t)size != 4 + 12 * (uint64_t)channels) return WALK_ENDS;
            TapeSetEndian(t, 1);
            TapeU32(t, &v32);
            for (uint32_t k = 0; k < channels; k++) {
                TapeSetEndian(t, 1);
                TapeU32(t, &v32);
                TapeU64(t, &v64);
            }
        } else if (mark == Mark4("chan") && size >= 12) {
            TapeSetEndian(t, 1);
            const uint32_t got = (uint32_t)(TapeU32(t, &v32) + TapeU32(t, &v32) + TapeU32(t, &v32));
            if ((int64_t)got < size) TapeSkip(t, (int)(size - got));
        } else if (mark == Mark4("data")) {
            TapeSetEndian(t, 1);
            TapeU32(t, &v32);
            if (size == -1) {
            } else if (t->fileLength > 0 && size > t->fileLength - t->at + 10) {
                dataLength = t->fileLength - t->at - 8;
            } else {
                dataLength = size - 4;
            }
            TapeSkip(t, (int)dataLength);
        } else if (mark == Mark4("pakt")) {
            if (size < 24 || size > t->fileLength - t->at) return WALK_ENDS;
            TapeSetEndian(t, 1);
            TapeU64(t, &v64);
            TapeU64(t, &v64);
            TapeU32(t, &v32);
            TapeU32(t, &v32);
            TapeSkip(t, (int)(size - 24));
        } else if (mark == Mark4("info")) {
            if (size < 4 || size > t->fileLength - t->at) return WALK_ENDS;
            if (size > 4) {
                TapeSetEndian(t, 1);
                TapeU32(t, &v32);
                TapeBytes(t, nullptr, (int)(size - 4));
            }
        } else {
            TapeSkip(t, (int)size);  // free, kuki, a short chan and the unknown
        }
        if (mark != Mark4("data") && size >= 0xffffff00) break;
        if (TapeFileTell(t) >= t->fileLength - 8) break;
    }
    return WALK_ENDS;
}

// The sound decoder's walk of the chunks of an RF64 file, replayed (see os_audio_tape.h). Unlike
// the RIFF walk it pads no odd length, takes the sample data's length from the "ds64" chunk
// (whose table length it skips as a signed number: a large one steps back, once), lets the data
// chunk's length be anything, and looks at printable marks through the C library's isprint. Its
// LIST and INFO chunks are walked as in RIFF files; in a file beyond 4 GB a length that steps
// back sends the walk round as well.
#include "platform/linux/os_audio_tape.h"

namespace {
enum { HAVE_DS64 = 1, HAVE_FMT = 2, HAVE_BEXT = 4, HAVE_CART = 16, HAVE_PEAK = 32, HAVE_OTHER = 64 };
}  // namespace

// The "ds64" chunk: the 64-bit sizes, a table skipped by its length, and the rest of the chunk
// skipped unless a format chunk follows at once.
static void Sizes(AudioTape *t, uint32_t size, int64_t *riffSize, int64_t *dataLength)
{
    uint64_t riff = 0, data = 0, frames = 0;
    uint32_t table = 0;
    uint32_t read = (uint32_t)(TapeU64(t, &riff) + TapeU64(t, &data) + TapeU64(t, &frames));
    read += (uint32_t)TapeU32(t, &table);
    read += (uint32_t)TapeSkip(t, (int)table);
    *riffSize = (int64_t)riff;
    *dataLength = (int64_t)data;
    if (size == read || size < read + 4) return;
    uint32_t next = 0;
    TapeMark(t, &next);
    if (next == Mark4("fmt ")) TapeSkip(t, -4);
    else TapeSkip(t, (int)(size - read - 4));
}

int WalkRf64(AudioTape *t)
{
    WalkWatch watch = {};
    watch.power = 1;
    uint32_t mark = 0, form = 0, wave = 0, size = 0;
    int64_t stage = 0, riffSize = 0, sizesLength = 0, dataLength = -1;
    int channels = 0;
    TapeMoveTo(t, 0);
    TapeMark(t, &mark);
    TapeMark(t, &form);
    TapeMark(t, &wave);
    if (mark != Mark4("RF64") || wave != Mark4("WAVE")) return WALK_ENDS;
    for (bool done = false; !done;) {
        const int64_t words[] = {stage, riffSize, sizesLength, dataLength, channels};
        if (WatchTurn(&watch, t, words, 5)) return WALK_LOOPS;
        mark = size = 0;
        TapeSetEndian(t, 0);
        TapeMark(t, &mark);
        TapeU32(t, &size);
        if (mark == 0) break;
        if (mark == Mark4("ds64")) {
            if (!(stage & HAVE_DS64)) Sizes(t, size, &riffSize, &sizesLength);
            stage |= HAVE_DS64;
        } else if (mark == Mark4("fmt ")) {
            if (WalkWaveFormat(t, (int)size, &channels)) return WALK_ENDS;
            stage |= HAVE_FMT;
        } else if (mark == Mark4("bext")) {
            WalkWaveBext(t, size);
            stage |= HAVE_BEXT;
        } else if (mark == Mark4("cart")) {
            WalkWaveCart(t, size);
            stage |= HAVE_CART;
        } else if (mark == Mark4("INFO") || mark == Mark4("LIST")) {
            const int64_t outer[] = {stage, riffSize, sizesLength, dataLength, channels, size};
            if (WalkWaveList(t, &watch, outer, 6, size) == WALK_LOOPS) return WALK_LOOPS;
            stage |= HAVE_OTHER;
        } else if (mark == Mark4("PEAK")) {
            if ((stage & (HAVE_DS64 | HAVE_FMT)) != (HAVE_DS64 | HAVE_FMT)) return WALK_ENDS;
            stage |= HAVE_PEAK;
            if (WalkWavePeak(t, size, channels)) return WALK_ENDS;
        } else if (mark == Mark4("data")) {
            if (stage & HAVE_DS64) dataLength = sizesLength;
            else if (size != 0xffffffffu) dataLength = size;
            const int64_t offset = TapeFileTell(t);
            if (offset > 0) {
                if (size == 0 && riffSize == 8 && t->fileLength > 44) dataLength = t->fileLength - offset;
                TapeFileSeek(t, dataLength, SEEK_CUR);  // on behind the samples
            }
        } else if (mark == Mark4("JUNK") || mark == Mark4("PAD ")) {
            TapeSkip(t, (int)size);
        } else if (size >= 0xffff0000u) {
            done = true;
        } else {
            done = WalkUnknownMark(t, mark, size, true) == UNKNOWN_ENDS;
        }
        if (mark != Mark4("data") && (int64_t)size >= t->fileLength) break;
        if (TapeFileTell(t) >= t->fileLength - 4) break;
    }
    return WALK_ENDS;
}

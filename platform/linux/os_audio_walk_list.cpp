// The sound decoder's walk of a LIST or INFO chunk of a RIFF or RF64 file, replayed (see
// os_audio_tape.h). It reads the chunk as a run of four-byte marks: "INFO" and "adtl" stand
// alone, "exif" opens camera fields, "data" steps back and ends the chunk, a zero mark ends it,
// and any other mark is followed by a length. It counts the bytes it has read in 32 bits, and a
// length that makes the count wrap within the chunk is skipped as a negative number: the walk
// steps back over what it has read, and where that brings it back to where it stood, it goes
// round for ever. The camera fields count some bytes twice, so a walk can even step back out of
// its chunk and send the chunk walk round over chunks before it.
#include <cstring>

#include "platform/linux/os_audio_tape.h"

namespace {

bool IsText(uint32_t mark)
{
    static const uint32_t texts[] = {Mark4("ISFT"), Mark4("ICOP"), Mark4("IARL"), Mark4("IART"), Mark4("ICMT"),
                                     Mark4("ICRD"), Mark4("IENG"), Mark4("IGNR"), Mark4("INAM"), Mark4("IPRD"),
                                     Mark4("ISBJ"), Mark4("ISRC"), Mark4("IAUT"), Mark4("ITRK")};
    for (uint32_t m : texts)
        if (mark == m) return true;
    return false;
}

bool IsCameraText(uint32_t mark)
{
    return mark == Mark4("emnt") || mark == Mark4("emdl") || mark == Mark4("ecor") || mark == Mark4("etim") ||
           mark == Mark4("erel") || mark == Mark4("eucm");
}

// Camera fields of up to `length` bytes; the bytes the decoder counts for them (a text field's
// length twice).
uint32_t CameraFields(AudioTape *t, uint32_t length)
{
    char text[4096];
    uint32_t mark = 0, value = 0, read = 0;
    while (read < length) {
        int got = TapeMark(t, &mark);
        if (got == 0) break;
        read += (uint32_t)got;
        if (mark == Mark4("ever")) {
            read += (uint32_t)(TapeSkip(t, 4) + TapeU32(t, &value));
        } else if (mark == Mark4("olym")) {
            read += (uint32_t)TapeU32(t, &value);
            if (value > length || read + value > length) continue;
            value += value & 1;
            read += (uint32_t)TapeSkip(t, (int)value);
        } else if (IsCameraText(mark)) {
            read += (uint32_t)TapeU32(t, &value);
            read += 4;
            value += value & 1;
            if (value >= sizeof text) return read;
            const uint32_t n = value < sizeof text - 1 ? value : (uint32_t)sizeof text - 1;
            text[0] = 0;
            uint32_t taken = (uint32_t)TapeBytes(t, text, (int)n);
            text[n] = 0;
            if (taken == n && value > n) taken += (uint32_t)TapeSkip(t, (int)(value - n));
            read += taken;
            // a model name that fills its field is followed by two bytes the decoder passes
            if (mark == Mark4("emdl") && value == strlen(text)) read += (uint32_t)TapeSkip(t, 2);
            if (value > length) return read;
        }
    }
    return read;
}

}  // namespace

int WalkWaveList(AudioTape *t, WalkWatch *w, const int64_t *outer, int outerCount, uint32_t length)
{
    enum { TEXT_ROOM = 2048 };  // the decoder's buffer for a text
    uint32_t mark = 0;
    uint32_t size = 0;  // kept from one mark to the next when the buffer refuses a read
    const int64_t here = TapeFileSeek(t, 0, SEEK_CUR);
    if (length <= 8) {
        TapeMark(t, &mark);
        TapeSkip(t, (int)(length - 4));
        return WALK_ENDS;
    }
    if (here + length > t->fileLength) length = (uint32_t)(t->fileLength - here);
    uint32_t read = 0;
    while (read < length) {
        int64_t words[WATCH_WORDS] = {};
        int n = 0;
        for (; n < outerCount && n < WATCH_WORDS - 4; n++) words[n] = outer[n];
        words[n++] = -1;  // within the list
        words[n++] = read;
        words[n++] = length;
        words[n++] = size;
        if (WatchTurn(w, t, words, n)) return WALK_LOOPS;
        int got = TapeMark(t, &mark);
        if (got == 0) break;
        read += (uint32_t)got;
        if (mark == Mark4("INFO") || mark == Mark4("adtl")) continue;
        if (mark == Mark4("exif")) {
            if (length > read) read += CameraFields(t, length - read);
            continue;
        }
        if (mark == Mark4("data")) {
            TapeSkip(t, -4);
            return WALK_ENDS;
        }
        if (mark == 0) break;
        if (IsText(mark)) {
            read += (uint32_t)TapeU32(t, &size);
            size += size & 1;
            if (size >= TEXT_ROOM || read + size > length) break;
            read += (uint32_t)TapeBytes(t, nullptr, (int)size);
        } else if (mark == Mark4("labl")) {
            uint32_t id = 0;
            read += (uint32_t)(TapeU32(t, &size) + TapeU32(t, &id));
            size -= 4;
            size += size & 1;
            if (size < 1 || size >= TEXT_ROOM || read + size > length) break;
            read += (uint32_t)TapeBytes(t, nullptr, (int)size);
        } else if (mark == Mark4("DISP") || mark == Mark4("ltxt") || mark == Mark4("note")) {
            read += (uint32_t)TapeU32(t, &size);
            break;
        } else {
            read += (uint32_t)TapeU32(t, &size);
            size += size & 1;
            if (read + size > length) break;
            read += (uint32_t)TapeSkip(t, (int)size);
        }
    }
    if (length > read) TapeSkip(t, (int)(length - read));
    return WALK_ENDS;
}

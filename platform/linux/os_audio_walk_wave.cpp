// The sound decoder's walk of the chunks of a RIFF or RIFX WAVE file, replayed (see
// os_audio_tape.h), with its readers of the chunks RF64 shares. Its walk pads odd lengths,
// seeks past the sample data and goes on behind it, reads some chunks short or long (cue points,
// a sampler chunk, cart and fmt fields as many as it finds) and goes on from wherever that
// leaves it, skips printable unknown marks by their length, resynchronises three bytes back on
// an unprintable one where the file position is not a multiple of four, switches to little-endian
// numbers for good once it has read cue points or a cart chunk, and gives up at the first length
// reaching the file's length. Only its LIST and INFO chunks (os_audio_walk_list.cpp) and, in
// files beyond 4 GB, lengths that step back, can make it go round.
#include <cstring>

#include "platform/linux/os_audio_tape.h"

namespace {

enum { HAVE_RIFF = 1, HAVE_WAVE = 2, HAVE_FMT = 4, HAVE_FACT = 8, HAVE_PEAK = 16, HAVE_DATA = 32,
       HAVE_OTHER = 64 };

// Chunks the walk skips by their length.
bool Skipped(uint32_t mark)
{
    static const uint32_t skipped[] = {
        Mark4("iXML"), Mark4("strc"), Mark4("afsp"), Mark4("clm "), Mark4("elmo"), Mark4("levl"), Mark4("plst"),
        Mark4("minf"), Mark4("elm1"), Mark4("regn"), Mark4("ovwf"), Mark4("inst"), Mark4("AFAn"), Mark4("umid"),
        Mark4("SyLp"), Mark4("Cr8r"), Mark4("JUNK"), Mark4("_PMX"), Mark4("DISP"), Mark4("MEXT"), Mark4("FLLR")};
    for (uint32_t s : skipped)
        if (mark == s) return true;
    return false;
}

// Cue points: as many as counted (up to 2500), then a skip to the chunk's length from wherever
// that left the walk.
void Cue(AudioTape *t, uint32_t size)
{
    uint32_t count = 0, v = 0;
    uint32_t read = (uint32_t)TapeU32(t, &count);
    if (count > 2500) {
        TapeSkip(t, (int)(size - read));
        return;
    }
    for (; count > 0; count--) {
        TapeSetEndian(t, 0);
        int got = TapeU32(t, &v) + TapeU32(t, &v) + TapeMark(t, &v) + TapeU32(t, &v) + TapeU32(t, &v) + TapeU32(t, &v);
        if (got == 0) break;
        read += (uint32_t)got;
    }
    if (read != size) TapeSkip(t, (int)(size - read));
}

// A sampler chunk is read to its (padded) length, field by field and its loops 24 bytes at a
// time while that many are left (or, where the loops' count leaves less, until reading fails),
// the rest byte by byte.
void Sampler(AudioTape *t, uint32_t size)
{
    uint32_t v = 0, loops = 0, read = 0;
    size += size & 1;
    for (int i = 0; i < 7; i++) read += (uint32_t)TapeU32(t, &v);
    read += (uint32_t)TapeU32(t, &loops);
    if (loops == 0 && size == read) return;
    read += (uint32_t)TapeU32(t, &v);
    while (loops > 0 && size - read >= 24) {
        int got = TapeU32(t, &v);
        if (got == 0) break;
        read += (uint32_t)got;
        for (int i = 0; i < 5; i++) read += (uint32_t)TapeU32(t, &v);
    }
    if (size - read == 0) return;
    uint8_t c = 0;
    const int rest = (int)(size - read);
    for (int k = 0; k < rest; k++) {
        int got = TapeU8(t, &c);
        if (got == 0) break;
        read += (uint32_t)got;
    }
}

void Acid(AudioTape *t, uint32_t size)
{
    uint32_t v32 = 0;
    uint16_t v16 = 0;
    size += size & 1;
    uint32_t read = 0;
    for (int i = 0; i < 2; i++)
        read += (uint32_t)(TapeU32(t, &v32) + TapeU16(t, &v16) + TapeU16(t, &v16) + TapeU32(t, &v32));
    TapeSkip(t, (int)(size - read));
}

}  // namespace

int WalkWaveFormat(AudioTape *t, int size, int *channels)
{
    if (size < 16) return 1;
    uint16_t format = 0, count = 0, align = 0, bits = 0, extra = 0, perBlock = 0, coefficients = 0, v16 = 0;
    uint32_t rate = 0, v32 = 0;
    int read = TapeU16(t, &format) + TapeU16(t, &count) + TapeU32(t, &rate) + TapeU32(t, &v32) + TapeU16(t, &align) +
               TapeU16(t, &bits);
    *channels = count;
    switch (format) {
    case 0x0001:  // PCM
    case 0x0003:  // floating point
        break;
    case 0x0006:  // A-law
    case 0x0007:  // mu-law
        if (size >= 18) read += TapeU16(t, &extra);
        break;
    case 0x0011:  // IMA ADPCM
        if (bits != 4 || count < 1 || count > 2) return 1;
        read += TapeU16(t, &extra) + TapeU16(t, &perBlock);
        if (perBlock < 1) return 1;
        break;
    case 0x0002:  // MS ADPCM
        if (bits != 4 || count < 1 || count > 2) return 1;
        read += TapeU16(t, &extra) + TapeU16(t, &perBlock) + TapeU16(t, &coefficients);
        if (perBlock < 1) return 1;
        if (coefficients > 7) coefficients = 7;
        for (int k = 0; k < coefficients; k++) read += TapeU16(t, &v16) + TapeU16(t, &v16);
        break;
    case 0x0031:  // GSM 6.10
        if (count != 1 || align != 65) return 1;
        read += TapeU16(t, &extra) + TapeU16(t, &perBlock);
        if (perBlock != 320) return 1;
        break;
    case 0x0055:  // MPEG layer 3
        read += TapeU16(t, &v16) + TapeU32(t, &v32) + TapeU16(t, &v16) + TapeU16(t, &v16) + TapeU16(t, &v16);
        break;
    case 0xFFFE: {  // extensible (a sub-format it does not know ends the opening: no matter here)
        uint8_t v8 = 0;
        read += TapeU16(t, &v16) + TapeU16(t, &v16) + TapeU32(t, &v32);
        read += TapeU32(t, &v32) + TapeU16(t, &v16) + TapeU16(t, &v16);
        for (int k = 0; k < 8; k++) read += TapeU8(t, &v8);
        break;
    }
    case 0x0040:  // G.721 ADPCM
        if (size >= 20) read += TapeU16(t, &v16) + TapeU16(t, &v16);
        else if (size == 18) read += TapeU16(t, &v16);
        break;
    case 0x0038:  // NMS VBXADPCM
        if (count != 1 || bits < 2 || bits * 20 + 2 != align) return 1;
        if (size >= 18) read += TapeU16(t, &v16);
        break;
    default: return 1;
    }
    if (read > size) return 1;
    TapeSkip(t, size - read);
    return 0;
}

// A PEAK chunk of the size its channels give is read; any other ends the opening.
int WalkWavePeak(AudioTape *t, uint32_t size, int channels)
{
    uint32_t v = 0;
    if ((uint64_t)size != 8 + 8 * (uint64_t)channels) return 1;
    TapeU32(t, &v);
    TapeU32(t, &v);
    for (int k = 0; k < channels; k++) {
        TapeU32(t, &v);
        TapeU32(t, &v);
    }
    return 0;
}

// A broadcast extension chunk of 602 to 10240 bytes is read field by field and skipped to its
// length; any other size is skipped.
void WalkWaveBext(AudioTape *t, uint32_t size)
{
    if (size < 602 || size > 10 * 1024) {
        TapeSkip(t, (int)size);
        return;
    }
    uint32_t v32 = 0;
    uint16_t v16 = 0;
    uint32_t read = 0;
    static const int texts[] = {256, 32, 32, 10, 8};
    for (int n : texts) read += (uint32_t)TapeBytes(t, nullptr, n);
    read += (uint32_t)(TapeU32(t, &v32) + TapeU32(t, &v32) + TapeU16(t, &v16));
    read += (uint32_t)TapeBytes(t, nullptr, 64);
    for (int i = 0; i < 5; i++) read += (uint32_t)TapeU16(t, &v16);
    read += (uint32_t)TapeSkip(t, 180);
    if (size > 602) read += (uint32_t)TapeBytes(t, nullptr, (int)(size - 602));
    if (read < size) TapeSkip(t, (int)(size - read));
}

// A cart chunk of 2048 to 18431 bytes is read field by field, its text to its length, and never
// skipped to its end; any other size is skipped.
void WalkWaveCart(AudioTape *t, uint32_t size)
{
    if (size < 2048 || size >= 18432) {
        TapeSkip(t, (int)size);
        return;
    }
    uint32_t v = 0;
    static const int texts[] = {4, 64, 64, 64, 64, 64, 64, 64, 10, 8, 10, 8, 64, 64, 64};
    for (int n : texts) TapeBytes(t, nullptr, n);
    TapeSetEndian(t, 0);
    TapeU32(t, &v);
    for (int k = 0; k < 8; k++) {
        TapeBytes(t, nullptr, 4);
        TapeU32(t, &v);
    }
    TapeBytes(t, nullptr, 276);
    TapeBytes(t, nullptr, 1024);
    if (size > 2048) TapeBytes(t, nullptr, (int)(size - 2048));
}

int WalkWave(AudioTape *t)
{
    WalkWatch watch = {};
    watch.power = 1;
    uint32_t mark = 0, size = 0, riffSize = 0;
    int64_t stage = 0;
    int channels = 0;
    TapeMoveTo(t, 0);
    TapeMark(t, &mark);
    TapeSkip(t, -4);
    t->at = 0;
    t->bigEndian = mark != Mark4("RIFF");
    for (bool done = false; !done;) {
        const int64_t words[] = {stage, size, riffSize, channels};
        if (WatchTurn(&watch, t, words, 4)) return WALK_LOOPS;
        const int pad = size & 1;
        mark = size = 0;
        TapeSkip(t, pad);
        TapeMark(t, &mark);
        TapeU32(t, &size);
        if (mark == 0) break;
        if (mark == Mark4("RIFF") || mark == Mark4("RIFX")) {
            if (stage) return WALK_ENDS;
            stage |= HAVE_RIFF;
            riffSize = size;
            if (t->fileOffset > 0 && t->fileLength > (int64_t)(uint32_t)(riffSize + 8))
                t->fileLength = (uint32_t)(riffSize + 8);
            else if (t->fileLength < (int64_t)(uint32_t)(riffSize + 8))
                riffSize = (uint32_t)(t->fileLength - 8);
            TapeMark(t, &mark);
            if (mark != Mark4("WAVE")) return WALK_ENDS;
            stage |= HAVE_WAVE;
            size = 0;
        } else if (mark == Mark4("fmt ")) {
            if ((stage & (HAVE_RIFF | HAVE_WAVE)) != (HAVE_RIFF | HAVE_WAVE)) return WALK_ENDS;
            if (!(stage & HAVE_FMT)) {
                stage |= HAVE_FMT;
                if (WalkWaveFormat(t, (int)size, &channels)) return WALK_ENDS;
            }
        } else if (mark == Mark4("data")) {
            if ((stage & (HAVE_RIFF | HAVE_WAVE | HAVE_FMT)) != (HAVE_RIFF | HAVE_WAVE | HAVE_FMT)) return WALK_ENDS;
            stage |= HAVE_DATA;
            int64_t length = size;
            const int64_t offset = TapeFileTell(t);
            if (offset > 0) {
                if (size == 0 && riffSize == 8 && t->fileLength > 44) length = t->fileLength - offset;
                if (length > t->fileLength - offset) length = t->fileLength - offset;
                length += size & 1;
                size = 0;
            }
            if (offset >= 0) TapeFileSeek(t, length, SEEK_CUR);  // on behind the samples
        } else if (mark == Mark4("fact")) {
            if ((stage & (HAVE_RIFF | HAVE_WAVE)) != (HAVE_RIFF | HAVE_WAVE)) return WALK_ENDS;
            stage |= HAVE_FACT;
            uint32_t frames = 0;
            TapeU32(t, &frames);
            if (size > 4) TapeSkip(t, (int)(size - 4));
        } else if (mark == Mark4("PEAK")) {
            if ((stage & (HAVE_RIFF | HAVE_WAVE | HAVE_FMT)) != (HAVE_RIFF | HAVE_WAVE | HAVE_FMT)) return WALK_ENDS;
            stage |= HAVE_PEAK;
            if (WalkWavePeak(t, size, channels)) return WALK_ENDS;
        } else if (mark == Mark4("cue ")) {
            stage |= HAVE_OTHER;
            Cue(t, size);
        } else if (mark == Mark4("smpl")) {
            stage |= HAVE_OTHER;
            Sampler(t, size);
        } else if (mark == Mark4("acid")) {
            stage |= HAVE_OTHER;
            Acid(t, size);
        } else if (mark == Mark4("INFO") || mark == Mark4("LIST")) {
            stage |= HAVE_OTHER;
            const int64_t outer[] = {stage, size, riffSize, channels};
            if (WalkWaveList(t, &watch, outer, 4, size) == WALK_LOOPS) return WALK_LOOPS;
        } else if (mark == Mark4("bext")) {
            WalkWaveBext(t, size);
        } else if (mark == Mark4("PAD ") || Skipped(mark)) {
            TapeSkip(t, (int)size);
        } else if (mark == Mark4("cart")) {
            WalkWaveCart(t, size);
        } else if (size >= 0xffff0000u) {
            done = true;
        } else if ((mark & 0xffffff) == (Mark4("TAG ") & 0xffffff) && TapeFileTell(t) - 8 + 128 == t->fileLength) {
            size = 128;  // an ID3 version 1 tag at the end
            done = true;
            stage |= HAVE_OTHER;
        } else {
            const int unknown = WalkUnknownMark(t, mark, size, false);
            if (unknown == UNKNOWN_STEPPED_BACK) stage |= HAVE_OTHER;
            done = unknown == UNKNOWN_ENDS;
        }
        if ((int64_t)size >= t->fileLength) break;
        if (TapeFileTell(t) >= t->fileLength - 4) break;
    }
    return WALK_ENDS;
}

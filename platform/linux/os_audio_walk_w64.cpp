// The sound decoder's walk of the chunks of a Wave64 file, replayed (see os_audio_tape.h). It
// knows chunks by a hash of their 16-byte names, aligns each on 8 bytes and skips a chunk by its
// 64-bit length cut to a signed 32-bit number less 24: where the buffer has grown past 64 KB a
// length beyond 2 GB can step that skip back onto chunks read before.
#include "platform/linux/os_audio_tape.h"

namespace {

// The decoder's hash of a 16-byte chunk name: each byte shifted by its place, all exclusive-ored.
uint32_t Hash(const uint8_t *name)
{
    uint32_t h = 0;
    for (int k = 0; k < 16; k++) h ^= (uint32_t)name[k] << k;
    return h;
}

// The names of the chunks the walk acts on.
const uint8_t RIFF[16] = {'r', 'i', 'f', 'f', 0x2E, 0x91, 0xCF, 0x11, 0xA5, 0xD6, 0x28, 0xDB, 0x04, 0xC1, 0, 0};
const uint8_t WAVE[16] = {'w', 'a', 'v', 'e', 0xF3, 0xAC, 0xD3, 0x11, 0x8C, 0xD1, 0x00, 0xC0, 0x4F, 0x8E, 0xDB, 0x8A};
const uint8_t FMT[16] = {'f', 'm', 't', ' ', 0xF3, 0xAC, 0xD3, 0x11, 0x8C, 0xD1, 0x00, 0xC0, 0x4F, 0x8E, 0xDB, 0x8A};
const uint8_t FACT[16] = {'f', 'a', 'c', 't', 0xF3, 0xAC, 0xD3, 0x11, 0x8C, 0xD1, 0x00, 0xC0, 0x4F, 0x8E, 0xDB, 0x8A};
const uint8_t DATA[16] = {'d', 'a', 't', 'a', 0xF3, 0xAC, 0xD3, 0x11, 0x8C, 0xD1, 0x00, 0xC0, 0x4F, 0x8E, 0xDB, 0x8A};
const uint8_t ACID[16] = {0x6D, 0x07, 0x1C, 0xEA, 0xA3, 0xEF, 0x78, 0x4C, 0x90, 0x57, 0x7F, 0x79, 0xEE, 0x25, 0x2A, 0xAE};

// A chunk name's hash as the walk reads it: 0 when the read comes short.
int ReadName(AudioTape *t, uint32_t *hash)
{
    uint8_t name[16];
    int got = TapeBytes(t, name, 16);
    if (got != 0) *hash = got == 16 ? Hash(name) : 0;
    return got;
}

}  // namespace

int WalkW64(AudioTape *t)
{
    enum { HAVE_RIFF = 1, HAVE_WAVE = 2, HAVE_FMT = 4, HAVE_DATA = 8 };
    WalkWatch watch = {};
    watch.power = 1;
    int64_t stage = 0;
    int channels;
    TapeMoveTo(t, 0);
    for (bool done = false; !done;) {
        const int64_t words[] = {stage};
        if (WatchTurn(&watch, t, words, 1)) return WALK_LOOPS;
        if (t->at & 7) TapeSkip(t, (int)(8 - (t->at & 7)));
        uint32_t hash = 0;
        uint64_t length = 0;
        TapeSetEndian(t, 0);
        int read = ReadName(t, &hash);
        read += TapeU64(t, &length);
        int64_t size = (int64_t)length;
        if (read == 0) break;
        if (hash == Hash(RIFF)) {
            if (stage) return WALK_ENDS;
            stage |= HAVE_RIFF;
            ReadName(t, &hash);
            if (hash == Hash(WAVE)) stage |= HAVE_WAVE;
            size = 0;
        } else if (hash == Hash(ACID)) {
            return WALK_ENDS;
        } else if (hash == Hash(FMT)) {
            if ((stage & (HAVE_RIFF | HAVE_WAVE)) != (HAVE_RIFF | HAVE_WAVE)) return WALK_ENDS;
            size -= 24;
            if (WalkWaveFormat(t, (int)size, &channels)) return WALK_ENDS;
            if (size % 8) TapeSkip(t, (int)(8 - size % 8));
            stage |= HAVE_FMT;
            size = 0;
        } else if (hash == Hash(FACT)) {
            uint64_t frames = 0;
            TapeSetEndian(t, 0);
            TapeU64(t, &frames);
            size = 0;
        } else if (hash == Hash(DATA)) {
            if ((stage & (HAVE_RIFF | HAVE_WAVE | HAVE_FMT)) != (HAVE_RIFF | HAVE_WAVE | HAVE_FMT)) return WALK_ENDS;
            if (size % 8) size += 8 - size % 8;
            stage |= HAVE_DATA;
            TapeFileSeek(t, size, SEEK_CUR);  // on behind the samples
            size = 0;
        }
        if (size >= t->fileLength) break;
        if (TapeFileTell(t) >= t->fileLength - 8) break;
        if (size > 0 && size < 0xffff0000) TapeSkip(t, (int)((uint32_t)size - 24));
    }
    return WALK_ENDS;
}

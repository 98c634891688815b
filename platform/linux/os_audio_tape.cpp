// The sound decoder's header buffer, step for step as libsndfile 1.2.0 keeps it (see
// os_audio_tape.h): the same growth and its limit, the same reads into it, the same skips
// within it and out of it, and the check before every step that refuses a step once the buffer
// cannot grow any more.
#include <cstring>

#include "platform/linux/os_audio_tape.h"

// Grows the buffer as the decoder does for a step of `needed` bytes: to twice its length, or to
// twice what is needed when that is more; 0 when that would pass its limit.
static int Grow(AudioTape *t, int64_t needed)
{
    int64_t grown = needed > t->len ? 2 * (needed > 256 ? needed : 256) : 2 * t->len;
    if (grown > TAPE_ROOM) return 0;
    t->len = grown;
    return 1;
}

// The check before each step: room for 16 bytes more, or the step is not taken.
static int Room(AudioTape *t)
{
    return t->at + 16 < t->len || Grow(t, 16);
}

static int64_t FileRead(AudioTape *t, int64_t n)
{
    if (t->end + n > TAPE_ROOM) n = TAPE_ROOM - t->end;  // never: the buffer has the room
    return t->io->read(t->io->user, t->bytes + t->end, n);
}

// n bytes into out (none: passed over): n, or the short count the file gave (out untouched then).
static int Read(AudioTape *t, void *out, int n)
{
    if (t->at + n >= t->len && !Grow(t, n)) return 0;
    if (t->at + n > t->end) {
        int64_t want = n - (t->end - t->at);
        int64_t got = FileRead(t, want);
        if (got != want) return (int)got;
        t->end += got;
    }
    if (out) memcpy(out, t->bytes + t->at, (size_t)n);
    t->at += n;
    return n;
}

static uint64_t Decode(const AudioTape *t, const uint8_t *p, int n)
{
    uint64_t v = 0;
    for (int i = 0; i < n; i++) v = v << 8 | p[t->bigEndian ? i : n - 1 - i];
    return v;
}

int TapeBytes(AudioTape *t, void *out, int n)
{
    if (!Room(t) || n < 0) return 0;  // (a negative count brings the decoder down: no matter)
    if (out) memset(out, 0, (size_t)n);
    return Read(t, out, n);
}

int TapeMark(AudioTape *t, uint32_t *mark)
{
    if (!Room(t)) return 0;
    uint8_t b[4] = {};
    int got = Read(t, b, 4);
    *mark = (uint32_t)b[0] | (uint32_t)b[1] << 8 | (uint32_t)b[2] << 16 | (uint32_t)b[3] << 24;
    return got;
}

// A number of n bytes in the current order (0 when the read comes short); *v as it was when the
// step is not taken.
static int ReadNumber(AudioTape *t, uint64_t *v, int n)
{
    if (!Room(t)) return 0;
    uint8_t b[8] = {};
    int got = Read(t, b, n);
    *v = got == n ? Decode(t, b, n) : 0;
    return got;
}

template <typename Value> static int ReadInto(AudioTape *t, Value *v)
{
    uint64_t x = *v;
    int got = ReadNumber(t, &x, (int)sizeof *v);
    *v = (Value)x;
    return got;
}

int TapeU8(AudioTape *t, uint8_t *v) { return ReadInto(t, v); }
int TapeU16(AudioTape *t, uint16_t *v) { return ReadInto(t, v); }
int TapeU32(AudioTape *t, uint32_t *v) { return ReadInto(t, v); }
int TapeU64(AudioTape *t, uint64_t *v) { return ReadInto(t, v); }

int TapeSkip(AudioTape *t, int n)
{
    if (!Room(t)) return 0;
    int64_t to = t->at + n;
    if (to >= t->len) Grow(t, n);
    if (to < 0) return n;
    if (t->at >= t->len) {
        TapeFileSeek(t, n, SEEK_CUR);
    } else if (to <= t->end) {
        t->at = to;
    } else if (to > t->len) {
        // too far to keep: what the buffer holds beyond the reader is passed, the rest sought
        int64_t rest = n - (t->end - t->at);
        t->at = t->end;
        TapeFileSeek(t, rest, SEEK_CUR);
    } else {
        t->end += FileRead(t, n - (t->end - t->at));
        t->at = t->end;
    }
    return n;
}

void TapeMoveTo(AudioTape *t, int position)
{
    if (!Room(t)) return;
    if (t->at + position >= t->len) Grow(t, position);
    if (position > t->len) {
        t->at = t->end = 0;
        TapeFileSeek(t, position, SEEK_SET);
        return;
    }
    if (position > t->end) t->end += FileRead(t, position - t->end);
    t->at = position;
}

void TapeSetEndian(AudioTape *t, int bigEndian)
{
    if (Room(t)) t->bigEndian = bigEndian;
}

void TapeForget(AudioTape *t)
{
    if (Room(t)) t->at = t->end = 0;
}

int64_t TapeFileSeek(AudioTape *t, int64_t offset, int whence)
{
    return t->io->seek(t->io->user, offset, whence);
}

int64_t TapeFileTell(AudioTape *t)
{
    return t->io->tell(t->io->user);
}

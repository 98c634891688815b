// The sound decoder's (libsndfile 1.2.0) header reader, replayed: the buffer its container
// parsers read their chunk marks and lengths through, and the walks of those parsers over it
// (os_audio_walk*.cpp), shared by the files of the replay alone.
//
// The decoder reads a file's header into a buffer of its own that grows by doubling up to
// 64 KB or so (no further than 100 KB), and its parsers read and skip within that buffer: a
// skip backwards moves back within what was read before, a skip past the buffer's room leaves
// it and seeks in the file. A parser whose count of bytes or whose skip wraps around 32 bits
// can therefore step back onto marks it has read and go round for ever without reading the file
// again. The replay makes the very reads and seeks the decoder makes, through the same
// callbacks, and keeps the same buffer, so it stands wherever the decoder would stand.
#pragma once
#include <cstdint>

#include "platform/os.h"

enum { TAPE_ROOM = 100 * 1024 };  // the decoder refuses to grow its buffer beyond this

struct AudioTape {
    const OsAudioFileIO *io;
    uint8_t *bytes;       // TAPE_ROOM bytes, of which `len` are the decoder's buffer
    int64_t len;          // the buffer's allocated length
    int64_t end;          // bytes of it read from the file
    int64_t at;           // where the next read takes its bytes
    int64_t fileLength;   // the file's length as the parser sees it (a few parsers change it)
    int64_t fileOffset;   // where the container starts behind ID3 tags
    int bigEndian;        // byte order of the numbers read
};

// One step of the decoder's header reader each. A step does nothing and gives 0 when the buffer
// has no room left for it (and then leaves its result as it was); otherwise reads give the
// bytes they took from the buffer (0 or a short count at the file's end, the result then 0).
int TapeBytes(AudioTape *t, void *out, int n);  // out none: the bytes are read and not kept
int TapeMark(AudioTape *t, uint32_t *mark);  // four bytes in file order
int TapeU8(AudioTape *t, uint8_t *v);
int TapeU16(AudioTape *t, uint16_t *v);
int TapeU32(AudioTape *t, uint32_t *v);
int TapeU64(AudioTape *t, uint64_t *v);
// Skips n bytes from where the reader stands (n < 0 steps back within the buffer, or not at all
// when that would leave it); gives n. Its argument is the decoder's, cut to an int.
int TapeSkip(AudioTape *t, int n);
void TapeMoveTo(AudioTape *t, int position);  // to a place from the buffer's start
void TapeSetEndian(AudioTape *t, int bigEndian);
void TapeForget(AudioTape *t);  // empties the buffer: what follows is read anew
// The file position of the callbacks, as the decoder seeks and asks for it.
int64_t TapeFileSeek(AudioTape *t, int64_t offset, int whence);
int64_t TapeFileTell(AudioTape *t);

// A mark in the form TapeMark gives.
constexpr uint32_t Mark4(const char (&m)[5])
{
    return (uint32_t)(uint8_t)m[0] | (uint32_t)(uint8_t)m[1] << 8 | (uint32_t)(uint8_t)m[2] << 16 |
           (uint32_t)(uint8_t)m[3] << 24;
}

// Sees a walk go round: a walk reports where it stands at the head of each turn of its loops
// (everything its further course depends on besides the file's bytes: the buffer's state, the
// file position, its own variables in `words`), and a state seen again means the same turns
// follow for ever. Brent's way: the state is compared with one kept at doubling distances.
enum { WATCH_WORDS = 12 };
struct WalkState {
    int64_t at, end, len, filePos, fileLength;
    int64_t bigEndian;
    int64_t words[WATCH_WORDS];
};
struct WalkWatch {
    WalkState kept;
    int64_t power, distance, turns;
};
// 1 when the walk has come back to a state it was in, or has gone on for so many turns (4
// million) that the decoder would hang on it for seconds at least.
int WatchTurn(WalkWatch *w, const AudioTape *t, const int64_t *words, int count);

enum { WALK_ENDS = 0, WALK_LOOPS = 1 };
// The container parsers after the decoder has taken the file for one of them; each gives
// WALK_LOOPS when its walk goes round for ever. A parser that would give up with an error may
// be followed further or not: the decoder refuses the file either way.
int WalkWave(AudioTape *t);
int WalkRf64(AudioTape *t);
int WalkAiff(AudioTape *t);
int WalkSvx(AudioTape *t);
int WalkCaf(AudioTape *t);
int WalkW64(AudioTape *t);
// The decoder's reading of a WAVE 'fmt ' chunk (shared by RIFF, RF64 and Wave64); 0 when it
// takes it, with the number of channels; non-zero when the decoder gives up on it.
int WalkWaveFormat(AudioTape *t, int size, int *channels);
// The decoder's readings of the WAVE chunks RF64 shares with RIFF (os_audio_walk_wave.cpp): a PEAK
// chunk (non-zero when its size does not fit the channels and the decoder gives up), a broadcast
// extension chunk and a cart chunk.
int WalkWavePeak(AudioTape *t, uint32_t size, int channels);
void WalkWaveBext(AudioTape *t, uint32_t size);
void WalkWaveCart(AudioTape *t, uint32_t size);
// A chunk mark a walk does not know, after the walk's own checks of it: a printable one (by the
// C library's isprint where libraryPrintable) is skipped by its length; an unprintable one steps
// three bytes back where the file position is no multiple of four; any other ends the walk.
enum { UNKNOWN_ENDS, UNKNOWN_SKIPPED, UNKNOWN_STEPPED_BACK };
bool WalkPrintableMark(uint32_t mark, bool libraryPrintable);
int WalkUnknownMark(AudioTape *t, uint32_t mark, uint32_t size, bool libraryPrintable);
// The LIST and INFO chunks of RIFF and RF64.
int WalkWaveList(AudioTape *t, WalkWatch *w, const int64_t *outer, int outerCount, uint32_t length);

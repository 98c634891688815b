// Whether the sound decoder (libsndfile 1.2.0) would go round for ever in the header of a file:
// its opening replayed from the file's start, as far as its header parsers go. It takes the file
// for a container by its first twelve bytes (skipping ID3 tags in front as it does), and the
// parsers of those containers whose walks can step back onto what they have read are replayed
// over the decoder's own header buffer (os_audio_tape.cpp): RIFF and RIFX WAVE, RF64, AIFF,
// 8SVX, CAF and Wave64. The others read a fixed header or only ever read on (AU, IRCAM, NIST,
// PAF, VOC, XI, the MATLAB files and the rest), or hand the file to a library of their own
// that reads through the callbacks (FLAC, Ogg, MPEG). The replay reads what the decoder reads
// of the header and no more, so a large file costs what a small one does.
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "platform/linux/os_audio_tape.h"
#include "platform/linux/os_internal.h"

int WatchTurn(WalkWatch *w, const AudioTape *t, const int64_t *words, int count)
{
    WalkState now;
    memset(&now, 0, sizeof now);
    now.at = t->at;
    now.end = t->end;
    now.len = t->len;
    now.filePos = t->io->tell(t->io->user);
    now.fileLength = t->fileLength;
    now.bigEndian = t->bigEndian;
    for (int i = 0; i < count && i < WATCH_WORDS; i++) now.words[i] = words[i];
    if (w->turns > 0 && memcmp(&now, &w->kept, sizeof now) == 0) return 1;
    // A walk of a file the decoder reads takes a few turns for each chunk in its buffer of at most
    // 100 KB, tens of thousands at the very most. One that goes on past this many, counting its
    // way through 32 bits, holds the decoder for seconds or hours before it would end: a hang to
    // whoever waits for it.
    if (++w->turns > (int64_t)1 << 22) return 1;
    if (++w->distance >= w->power) {
        w->kept = now;
        w->power *= 2;
        w->distance = 0;
    }
    return 0;
}

bool WalkPrintableMark(uint32_t mark, bool libraryPrintable)
{
    for (int i = 0; i < 4; i++) {
        const int c = (int)(mark >> (8 * i) & 0xff);
        if (!(libraryPrintable ? isprint(c) != 0 : c >= ' ' && c <= '~')) return false;
    }
    return true;
}

int WalkUnknownMark(AudioTape *t, uint32_t mark, uint32_t size, bool libraryPrintable)
{
    if (WalkPrintableMark(mark, libraryPrintable)) {
        TapeSkip(t, (int)size);
        return UNKNOWN_SKIPPED;
    }
    if (TapeFileTell(t) & 3) {
        TapeSkip(t, -3);
        return UNKNOWN_STEPPED_BACK;
    }
    return UNKNOWN_ENDS;
}

namespace {

enum Container { OTHER, WAVE, RF64, AIFF, SVX, CAF, W64 };

bool Is(const uint8_t *p, const char *mark) { return memcmp(p, mark, 4) == 0; }

// The decoder's choice of container by the first twelve bytes, in its order as far as it
// decides between the containers replayed here and the others.
Container Guess(AudioTape *t)
{
    for (;;) {
        uint8_t h[12];
        if (TapeBytes(t, h, 12) != 12) return OTHER;
        if ((Is(h, "RIFF") || Is(h, "RIFX")) && Is(h + 8, "WAVE")) return WAVE;
        if (Is(h, "FORM")) {
            if (Is(h + 8, "AIFF") || Is(h + 8, "AIFC")) return AIFF;
            return Is(h + 8, "8SVX") || Is(h + 8, "16SV") ? SVX : OTHER;
        }
        if (Is(h, "riff")) return W64;
        if (Is(h, "caff") && Is(h + 8, "desc")) return CAF;
        // a speech toolkit file, known by its size, comes before the ID3 tags
        const int64_t htkSize = 2 * (int64_t)((uint32_t)h[0] << 24 | h[1] << 16 | h[2] << 8 | h[3]) + 12;
        if (h[8] == 0 && h[9] == 2 && h[10] == 0 && h[11] == 0 && htkSize == t->fileLength) return OTHER;
        if (Is(h, "RF64") && Is(h + 8, "WAVE")) return RF64;
        if (OsId3TagLength(h) < 0) return OTHER;
        // an ID3 tag: the container follows it, and the decoder starts over there
        uint8_t tag[10];
        TapeMoveTo(t, 0);
        TapeBytes(t, tag, 10);
        const int length = (int)OsId3TagLength(tag);
        if (length < 0 || t->fileOffset + length >= t->fileLength) return OTHER;
        TapeMoveTo(t, length);
        TapeForget(t);
        t->fileOffset += length;
    }
}

}  // namespace

int64_t OsId3TagLength(const uint8_t *header)
{
    if (memcmp(header, "ID3", 3) != 0 || header[3] < 2 || header[3] > 4) return -1;
    int64_t synchsafe = 0;
    for (int i = 6; i < 10; i++) synchsafe = synchsafe << 7 | (header[i] & 0x7f);
    return synchsafe + 10;
}

int OsAudioWalkLoops(const OsAudioFileIO *io)
{
    AudioTape t;
    memset(&t, 0, sizeof t);
    t.io = io;
    t.len = 256;
    t.fileLength = io->size(io->user);
    t.bytes = static_cast<uint8_t *>(calloc(1, TAPE_ROOM));
    if (!t.bytes) return 0;
    io->seek(io->user, 0, SEEK_SET);
    int loops = WALK_ENDS;
    switch (Guess(&t)) {
    case WAVE: loops = WalkWave(&t); break;
    case RF64: loops = WalkRf64(&t); break;
    case AIFF: loops = WalkAiff(&t); break;
    case SVX: loops = WalkSvx(&t); break;
    case CAF: loops = WalkCaf(&t); break;
    case W64: loops = WalkW64(&t); break;
    default: break;
    }
    free(t.bytes);
    return loops == WALK_LOOPS;
}

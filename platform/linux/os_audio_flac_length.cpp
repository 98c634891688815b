// The length of a FLAC stream whose STREAMINFO names none (total samples 0, as an encoder writing
// to a pipe leaves it), found by walking its frames forward as the decoder reads them, without
// decoding a sample: the work is bounded by the file's bytes, whatever the frames name.
//
// The walk reads each frame as libFLAC does, bit for bit: its header (with the checks libFLAC
// makes and its CRC-8), its subframes (their types, warm-up samples, coefficients and residuals,
// with the checks libFLAC makes on each), the padding and the CRC-16. A whole frame counts its
// block size; one that libsndfile throws away (another channel count than the STREAMINFO's, a
// block of 65536) counts nothing. A gap in the frame numbers is filled by libFLAC with silence,
// of which libsndfile delivers at least one sample: it counts one.
//
// Where the decoder meets something it cannot take (bytes that are no frame, a header that does
// not check, a subframe that does not parse, a CRC-16 that fails, a frame cut by the file's end)
// it reports it and searches on for the next frame sync, from where libFLAC does. libsndfile
// stops the decoder at the next read from the file after such a report: the walk keeps the
// window of the file that libFLAC holds in its reading buffer (8 KB) and stops where the decoder
// would read past it. A report read in one call of libsndfile's read and past it in the next
// passes unnoticed, so how far such a stream plays depends on the size of the reads; its length
// is that of a read that takes it whole, as the player's reads of a second each do.
//
// libFLAC also throws away a frame read whole whose samples, once predicted, overflow their
// bits. The walk predicts them as libFLAC does while the work stays within a budget that the
// file's size sets (more than any encoder's stream needs); a frame behind it counts unchecked.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/linux/os_internal.h"
#include "platform/os.h"

namespace {

enum {
    STREAMINFO_BYTES = 34,
    DECODER_BUFFER = 8192,      // the bytes libFLAC's bit reader holds, in words of 8 bytes
    WORD_BYTES = 8,
    CACHE_BYTES = 1 << 16,      // the walk's own reading of the file
    BLOCK_MOST = 65535,         // the largest block libsndfile takes
    // the samples predicted to check them: as many for a byte as a plain stream of 32 channels
    // of one bit needs, and a few blocks more
    PREDICTION_PER_BYTE = 32,
    PREDICTION_LEAST = 1 << 22,
};

struct StreamInfo {
    int minBlock, maxBlock;
    int rate, channels, bits;
    int64_t start;              // where the decoder's view of the file begins (behind ID3v2 tags)
    int64_t firstFrame;         // behind the metadata
    int64_t end;                // the file's size
};

// The CRC-16 (x^16 + x^15 + x^2 + 1) of whole frames and the CRC-8 (x^8 + x^2 + x + 1) of frame
// headers, a byte at a time.
struct CrcTables {
    uint8_t crc8[256];
    uint16_t crc16[256];
    constexpr CrcTables() : crc8(), crc16()
    {
        for (int i = 0; i < 256; i++) {
            unsigned c8 = (unsigned)i, c16 = (unsigned)i << 8;
            for (int k = 0; k < 8; k++) {
                c8 = c8 & 0x80 ? (c8 << 1 ^ 0x07) & 0xff : c8 << 1 & 0xff;
                c16 = c16 & 0x8000 ? (c16 << 1 ^ 0x8005) & 0xffff : c16 << 1 & 0xffff;
            }
            crc8[i] = (uint8_t)c8;
            crc16[i] = (uint16_t)c16;
        }
    }
};
constexpr CrcTables CRC;

int64_t ReadAt(const OsAudioFileIO *io, int64_t at, void *buffer, int64_t count)
{
    if (io->seek(io->user, at, SEEK_SET) != at) return -1;
    int64_t got = 0;
    while (got < count) {
        int64_t n = io->read(io->user, static_cast<uint8_t *>(buffer) + got, count - got);
        if (n <= 0 || n > count - got) break;
        got += n;
    }
    return got;
}

// The STREAMINFO and where the frames begin: behind the ID3v2 tags the decoder passes over,
// "fLaC" and the metadata blocks, among them the STREAMINFO (its first 34 bytes, as libFLAC
// reads it). 0 when the file is none.
int ReadStreamInfo(const OsAudioFileIO *io, StreamInfo *si)
{
    si->end = io->size(io->user);
    int64_t at = 0;
    uint8_t head[10];
    for (;;) {
        if (ReadAt(io, at, head, 10) != 10) return 0;
        if (memcmp(head, "fLaC", 4) == 0) break;
        const int64_t length = OsId3TagLength(head);
        if (length < 0 || at + length >= si->end) return 0;
        at += length;
    }
    si->start = at;
    at += 4;
    uint8_t b[STREAMINFO_BYTES];
    int found = 0;
    for (;;) {
        uint8_t bh[4];
        if (ReadAt(io, at, bh, 4) != 4) return 0;
        const int64_t length = (int64_t)bh[1] << 16 | bh[2] << 8 | bh[3];
        if (!found && (bh[0] & 0x7f) == 0 && length >= STREAMINFO_BYTES) {
            if (ReadAt(io, at + 4, b, STREAMINFO_BYTES) != STREAMINFO_BYTES) return 0;
            found = 1;
        }
        at += 4 + length;
        if (at > si->end) return 0;
        if (bh[0] & 0x80) break;
    }
    if (!found) return 0;
    si->minBlock = b[0] << 8 | b[1];
    si->maxBlock = b[2] << 8 | b[3];
    si->rate = b[10] << 12 | b[11] << 4 | b[12] >> 4;
    si->channels = (b[12] >> 1 & 7) + 1;
    si->bits = ((b[12] & 1) << 4 | b[13] >> 4) + 1;
    si->firstFrame = at;
    return 1;
}

// How the walk stands. `stop` ends it: the file ended where the decoder wanted more (a clean
// end), or the decoder would read on after a report (libsndfile ends it there).
enum Stop { GOING, ENDED, ABORTED };

struct Walk {
    const OsAudioFileIO *io;
    const StreamInfo *si;
    uint8_t *cache;
    int64_t cacheAt, cacheLength;
    uint64_t bit;               // the next bit the decoder reads, from the file's start
    int64_t bufferAt, bufferEnd;    // the bytes libFLAC's reading buffer holds
    int reported;               // an error was reported since the decoder last read the file
    int syncBuffered;           // the frame's sync is still in the buffer (libFLAC goes back to it)
    Stop stop;
    // The samples of the frame read, predicted as libFLAC predicts them, while the work on them
    // stays within a budget that the file's size sets.
    int32_t *samples[2];        // of a stereo pair; the first serves every channel of others
    int32_t *residual;
    int64_t budget;
    int overflow;               // a sample of the frame does not fit its bits
};

uint8_t ByteAt(Walk *w, int64_t at)
{
    if (at < w->cacheAt || at >= w->cacheAt + w->cacheLength) {
        w->cacheAt = at;
        w->cacheLength = ReadAt(w->io, at, w->cache, CACHE_BYTES);
        if (w->cacheLength <= 0) {
            // the file gives less than its size said: the walk ends at its next read
            w->cacheLength = 0;
            w->stop = ABORTED;
            return 0;
        }
    }
    return w->cache[at - w->cacheAt];
}

// The decoder needs the bits up to `upTo` and has its buffer only to bufferEnd: it reads the
// file again, keeping the whole words from the one that holds `consumed` on. 0 when it cannot:
// the file has ended, or libsndfile refuses the read after a report.
int Refill(Walk *w, uint64_t consumed, uint64_t upTo)
{
    while (upTo > (uint64_t)w->bufferEnd * 8) {
        if (w->stop != GOING) return 0;
        // libFLAC forgets where the frame's sync lay at every try to read, even at the end
        w->syncBuffered = 0;
        if (w->bufferEnd >= w->si->end) {
            w->stop = ENDED;
            return 0;
        }
        if (w->reported) {
            w->stop = ABORTED;
            return 0;
        }
        const int64_t byte = (int64_t)(consumed / 8);
        if (byte > w->bufferAt) w->bufferAt += (byte - w->bufferAt) / WORD_BYTES * WORD_BYTES;
        const int64_t end = w->bufferAt + DECODER_BUFFER;
        w->bufferEnd = end < w->si->end ? end : w->si->end;
        consumed = (uint64_t)w->bufferEnd * 8;
    }
    return 1;
}

// The 64 bits from the walk's place on, of which the first 57 at least are the file's, when the
// decoder's buffer and the walk's cache hold them.
inline int Peek(const Walk *w, uint64_t *bits)
{
    const int64_t byte = (int64_t)(w->bit >> 3);
    if (byte + 8 > w->bufferEnd || byte < w->cacheAt || byte + 8 > w->cacheAt + w->cacheLength) return 0;
    uint64_t x;
    memcpy(&x, w->cache + (byte - w->cacheAt), 8);
    *bits = __builtin_bswap64(x) << (w->bit & 7);
    return 1;
}

// n bits (at most 64) as a raw read of the decoder; 0 when the walk stops.
int Bits(Walk *w, int n, uint64_t *value)
{
    uint64_t peek;
    if (n > 0 && n <= 57 && Peek(w, &peek)) {
        *value = peek >> (64 - n);
        w->bit += (uint64_t)n;
        return 1;
    }
    if (!Refill(w, w->bit, w->bit + (uint64_t)n)) return 0;
    uint64_t v = 0;
    while (n > 0) {
        const int offset = (int)(w->bit & 7);
        const int take = 8 - offset < n ? 8 - offset : n;
        const unsigned b = ByteAt(w, (int64_t)(w->bit >> 3));
        v = v << take | ((b >> (8 - offset - take)) & ((1u << take) - 1));
        w->bit += (uint64_t)take;
        n -= take;
    }
    *value = v;
    return 1;
}

// `count` raw reads of `width` bits each, their values unused.
int SkipBits(Walk *w, uint64_t count, int width)
{
    if (width == 0 || count == 0) return 1;
    const uint64_t last = w->bit + count * (uint64_t)width;
    while (last > (uint64_t)w->bufferEnd * 8) {
        // the first read that reaches past the buffer starts a refill where it starts
        const uint64_t inside = ((uint64_t)w->bufferEnd * 8 - w->bit) / (uint64_t)width;
        w->bit += inside * (uint64_t)width;
        if (!Refill(w, w->bit, w->bit + (uint64_t)width)) return 0;
    }
    w->bit = last;
    return 1;
}

// The zeros before the next one bit, and that bit, read as libFLAC reads a unary number: it
// takes the buffer's words up to its end before it reads the file again.
int Unary(Walk *w, uint64_t *zeros)
{
    uint64_t n = 0;
    for (;;) {
        if (w->bit >= (uint64_t)w->bufferEnd * 8 && !Refill(w, (uint64_t)w->bufferEnd * 8, w->bit + 1)) return 0;
        const int offset = (int)(w->bit & 7);
        const unsigned b = (unsigned)(ByteAt(w, (int64_t)(w->bit >> 3)) << offset) & 0xff;
        if (b) {
            const int lead = __builtin_clz(b) - 24;
            n += (uint64_t)lead;
            w->bit += (uint64_t)lead + 1;
            *zeros = n;
            return 1;
        }
        n += (uint64_t)(8 - offset);
        w->bit += (uint64_t)(8 - offset);
    }
}

// A problem in the stream, which libFLAC reports to libsndfile.
void Report(Walk *w)
{
    w->reported = 1;
}

// The outcome of reading a part of a frame: on, a report made (the decoder searches for the
// next sync), or the walk stopped.
enum Part { PART_ON, PART_REPORTED, PART_STOPPED };

// The residual of a fixed or LPC subframe, into `into` unless that is none.
Part Residual(Walk *w, int blockSize, int order, int32_t *into)
{
    uint64_t value;
    if (!Bits(w, 2, &value)) return PART_STOPPED;
    if (value > 1) return Report(w), PART_REPORTED;
    const int extended = value == 1;
    if (!Bits(w, 4, &value)) return PART_STOPPED;
    const int partitionOrder = (int)value;
    if ((blockSize >> partitionOrder) < order || blockSize % (1 << partitionOrder)) return Report(w), PART_REPORTED;
    const int partitions = 1 << partitionOrder, partitionSamples = blockSize >> partitionOrder;
    const int escape = extended ? 31 : 15;
    int32_t *r = into;
    for (int p = 0; p < partitions; p++) {
        if (!Bits(w, extended ? 5 : 4, &value)) return PART_STOPPED;
        const int parameter = (int)value;
        const int samples = p == 0 ? partitionSamples - order : partitionSamples;
        if (parameter < escape) {
            const uint64_t partitionAt = w->bit;
            const uint64_t most = 0xffffffffu >> parameter;
            for (int s = 0; s < samples; s++) {
                uint64_t zeros, low = 0, peek;
                if (Peek(w, &peek) && peek >> 7) {
                    // the whole code within the next 57 bits
                    const int lead = __builtin_clzll(peek);
                    if (lead + 1 + parameter <= 57 && (uint64_t)lead <= most) {
                        if (r) {
                            low = parameter ? peek << (lead + 1) >> (64 - parameter) : 0;
                            const uint32_t x = (uint32_t)((uint64_t)lead << parameter | low);
                            *r++ = (int32_t)(x >> 1) ^ -(int32_t)(x & 1);
                        }
                        w->bit += (uint64_t)(lead + 1 + parameter);
                        continue;
                    }
                }
                if (!Unary(w, &zeros)) return PART_STOPPED;
                if (parameter > 0 && zeros > most) {
                    // libFLAC leaves its place where the block began
                    w->bit = partitionAt;
                    return Report(w), PART_REPORTED;
                }
                if (parameter > 0) {
                    if (w->bit + (uint64_t)parameter > (uint64_t)w->bufferEnd * 8 &&
                        !Refill(w, (uint64_t)w->bufferEnd * 8, w->bit + (uint64_t)parameter))
                        return PART_STOPPED;
                    if (r) Bits(w, parameter, &low);
                    else w->bit += (uint64_t)parameter;
                }
                if (r) {
                    const uint32_t x = (uint32_t)(zeros << parameter | low);
                    *r++ = (int32_t)(x >> 1) ^ -(int32_t)(x & 1);
                }
            }
        } else {
            if (!Bits(w, 5, &value)) return PART_STOPPED;
            const int width = (int)value;
            if (!r) {
                if (!SkipBits(w, (uint64_t)samples, width)) return PART_STOPPED;
                continue;
            }
            for (int s = 0; s < samples; s++) {
                if (!Bits(w, width, &value)) return PART_STOPPED;
                *r++ = width ? (int32_t)((int64_t)(value << (64 - width)) >> (64 - width)) : 0;
            }
        }
    }
    return PART_ON;
}

// A signed number of n bits (1 to 33).
int SignedBits(Walk *w, int n, int64_t *value)
{
    uint64_t v;
    if (!Bits(w, n, &v)) return 0;
    *value = (int64_t)(v << (64 - n)) >> (64 - n);
    return 1;
}

// Whether the work of predicting `samples` samples `order` deep is still within the budget,
// which it then spends.
int Afford(Walk *w, int samples, int order)
{
    const int64_t cost = (int64_t)samples * (order + 2);
    if (!w->samples[0] || w->budget < cost) {
        w->budget = 0;
        return 0;
    }
    w->budget -= cost;
    return 1;
}

// The samples of a fixed predictor of `order` from the warm-up samples in out and the
// residual: libFLAC's sums wrap at 32 bits, or are taken at 64 and cut to 32, which is the same.
void RestoreFixed(int32_t *out, const int32_t *r, int blockSize, int order)
{
    uint32_t *o = reinterpret_cast<uint32_t *>(out);
    for (int i = order; i < blockSize; i++) {
        const uint32_t e = (uint32_t)r[i - order];
        switch (order) {
        case 0: o[i] = e; break;
        case 1: o[i] = e + o[i - 1]; break;
        case 2: o[i] = e + 2 * o[i - 1] - o[i - 2]; break;
        case 3: o[i] = e + 3 * o[i - 1] - 3 * o[i - 2] + o[i - 3]; break;
        default: o[i] = e + 4 * o[i - 1] - 6 * o[i - 2] + 4 * o[i - 3] - o[i - 4]; break;
        }
    }
}

// The samples of an LPC predictor: libFLAC sums at 32 bits (wrapping) where the coefficients
// and bits say the sums fit, else at 64.
void RestoreLpc(int32_t *out, const int32_t *r, int blockSize, const int32_t *coeff, int order, int shift, int bits)
{
    int32_t sumOfCoeffs = 0;
    for (int j = 0; j < order; j++) sumOfCoeffs += coeff[j] < 0 ? -coeff[j] : coeff[j];
    if (sumOfCoeffs == 0) sumOfCoeffs = 1;
    int log2 = 0;
    while ((sumOfCoeffs >> log2) > 1) log2++;
    const int beforeShift = bits + log2 + 2;
    const int residualBits = (bits > beforeShift - shift ? bits : beforeShift - shift) + 1;
    const int narrow = residualBits <= 32 && beforeShift <= 32;
    if (narrow)
        for (int i = order; i < blockSize; i++) {
            uint32_t sum = 0;
            for (int j = 0; j < order; j++) sum += (uint32_t)coeff[j] * (uint32_t)out[i - j - 1];
            out[i] = (int32_t)((uint32_t)r[i - order] + (uint32_t)((int32_t)sum >> shift));
        }
    else
        for (int i = order; i < blockSize; i++) {
            int64_t sum = 0;
            for (int j = 0; j < order; j++) sum += (int64_t)coeff[j] * out[i - j - 1];
            out[i] = (int32_t)(uint32_t)((uint64_t)(int64_t)r[i - order] + (uint64_t)(sum >> shift));
        }
}

// What is known of a subframe's samples.
enum Known { UNKNOWN, FILLED, FITTING };

// One subframe of `bits` bits per sample. Its samples go into `out` (unless that is none) while
// the budget allows; those of a constant or verbatim subframe of a channel of its own (`own`)
// fit by their reading and go nowhere.
Part Subframe(Walk *w, int blockSize, int bits, int32_t *out, int own, Known *known)
{
    *known = UNKNOWN;
    uint64_t v;
    if (!Bits(w, 8, &v)) return PART_STOPPED;
    const unsigned head = (unsigned)v;
    int wasted = 0;
    if (head & 1) {
        uint64_t zeros;
        if (!Unary(w, &zeros)) return PART_STOPPED;
        // libFLAC gives up on the frame without a report: the decoder stops
        if (zeros + 1 >= (uint64_t)bits) {
            w->stop = ABORTED;
            return PART_STOPPED;
        }
        wasted = (int)zeros + 1;
        bits -= wasted;
    }
    const unsigned type = head & 0xfe;
    if (type & 0x80) return Report(w), PART_REPORTED;
    if (type != 0 && type != 2 && (type < 16 || (type > 24 && type < 64))) return Report(w), PART_REPORTED;
    const int lpc = type >= 64;
    const int order = type < 16 ? 0 : lpc ? (int)(type >> 1 & 31) + 1 : (int)(type >> 1 & 7);
    if (type >= 16 && blockSize <= order) return Report(w), PART_REPORTED;
    if (out && own && (type == 0 || type == 2)) {
        *known = FITTING;
        out = nullptr;
    }
    if (out && !Afford(w, blockSize, order)) out = nullptr;
    if (out) *known = FILLED;
    int64_t x;
    if (type == 0) {
        if (!out) return SkipBits(w, 1, bits) ? PART_ON : PART_STOPPED;
        if (!SignedBits(w, bits, &x)) return PART_STOPPED;
        for (int i = 0; i < blockSize; i++) out[i] = (int32_t)x;
    } else if (type == 2) {
        if (!out) return SkipBits(w, (uint64_t)blockSize, bits) ? PART_ON : PART_STOPPED;
        for (int i = 0; i < blockSize; i++) {
            if (!SignedBits(w, bits, &x)) return PART_STOPPED;
            out[i] = (int32_t)x;
        }
    } else {
        for (int i = 0; i < order; i++) {
            if (!out) {
                if (!SkipBits(w, (uint64_t)order, bits)) return PART_STOPPED;
                break;
            }
            if (!SignedBits(w, bits, &x)) return PART_STOPPED;
            out[i] = (int32_t)x;
        }
        int32_t coeff[32];
        int shift = 0;
        if (lpc) {
            if (!Bits(w, 4, &v)) return PART_STOPPED;
            if (v == 15) return Report(w), PART_REPORTED;
            const int precision = (int)v + 1;
            if (!Bits(w, 5, &v)) return PART_STOPPED;
            if (v & 0x10) return Report(w), PART_REPORTED;     // a negative shift
            shift = (int)v;
            for (int i = 0; i < order; i++) {
                if (!SignedBits(w, precision, &x)) return PART_STOPPED;
                coeff[i] = (int32_t)x;
            }
        }
        const Part p = Residual(w, blockSize, order, out ? w->residual : nullptr);
        if (p != PART_ON || !out) return p;
        if (lpc) RestoreLpc(out, w->residual, blockSize, coeff, order, shift, bits);
        else RestoreFixed(out, w->residual, blockSize, order);
    }
    if (wasted)
        for (int i = 0; i < blockSize; i++) out[i] = (int32_t)((uint32_t)out[i] << wasted);
    return PART_ON;
}

// Whether every sample fits `bits` bits, as libFLAC checks a frame it has read whole.
int Fits(const int32_t *s, int count, int bits)
{
    const int32_t low = INT32_MIN >> (32 - bits), high = INT32_MAX >> (32 - bits);
    for (int i = 0; i < count; i++)
        if (s[i] < low || s[i] > high) return 0;
    return 1;
}

struct Header {
    int blockSize, channels, bits, assignment, rate;
    uint64_t sample;            // the number of its first sample
};

// The frame header behind the sync at `at` (the walk stands behind the sync's two bytes), as
// libFLAC reads it. On a report the walk stands where libFLAC searches on.
Part FrameHeader(Walk *w, int64_t at, Header *h)
{
    uint8_t raw[16];
    int length = 2;
    raw[0] = 0xff;
    raw[1] = ByteAt(w, at + 1);
    int unparseable = raw[1] & 0x02;
    uint64_t v;
    for (int i = 0; i < 2; i++) {
        if (!Bits(w, 8, &v)) return PART_STOPPED;
        if (v == 0xff) {
            w->bit -= 8;    // a sync may begin here
            return Report(w), PART_REPORTED;
        }
        raw[length++] = (uint8_t)v;
    }
    const int sizeCode = raw[2] >> 4, rateCode = raw[2] & 15;
    if (sizeCode == 0) unparseable = 1;
    if (rateCode == 15) return Report(w), PART_REPORTED;
    const int channelCode = raw[3] >> 4, bitsCode = raw[3] >> 1 & 7;
    h->assignment = channelCode < 8 ? 0 : channelCode - 7;
    h->channels = channelCode < 8 ? channelCode + 1 : 2;
    if (channelCode > 10) unparseable = 1;
    static const int bitsOf[8] = {0, 8, 12, 0, 16, 20, 24, 32};
    h->bits = bitsCode == 0 ? w->si->bits : bitsOf[bitsCode];
    if (bitsCode == 3 || (raw[3] & 1)) unparseable = 1;
    // the number: a sample number in a stream of varying blocks, else a frame number
    const int variable = (raw[1] & 1) || w->si->minBlock != w->si->maxBlock;
    if (!Bits(w, 8, &v)) return PART_STOPPED;
    raw[length++] = (uint8_t)v;
    int more;
    uint64_t number = v;
    if (v < 0x80) more = 0;
    else if ((v & 0xe0) == 0xc0) more = 1, number &= 0x1f;
    else if ((v & 0xf0) == 0xe0) more = 2, number &= 0x0f;
    else if ((v & 0xf8) == 0xf0) more = 3, number &= 0x07;
    else if ((v & 0xfc) == 0xf8) more = 4, number &= 0x03;
    else if ((v & 0xfe) == 0xfc) more = 5, number &= 0x01;
    else if (v == 0xfe && variable) more = 6, number = 0;
    else {
        w->bit -= 8;
        return Report(w), PART_REPORTED;
    }
    for (int i = 0; i < more; i++) {
        if (!Bits(w, 8, &v)) return PART_STOPPED;
        raw[length++] = (uint8_t)v;
        if ((v & 0xc0) != 0x80) {
            w->bit -= 8;
            return Report(w), PART_REPORTED;
        }
        number = number << 6 | (v & 0x3f);
    }
    if (sizeCode == 6 || sizeCode == 7) {
        if (!Bits(w, sizeCode == 6 ? 8 : 16, &v)) return PART_STOPPED;
        if (sizeCode == 7) raw[length++] = (uint8_t)(v >> 8);
        raw[length++] = (uint8_t)v;
        h->blockSize = (int)v + 1;
    } else if (sizeCode == 1)
        h->blockSize = 192;
    else if (sizeCode >= 2 && sizeCode <= 5)
        h->blockSize = 576 << (sizeCode - 2);
    else if (sizeCode >= 8)
        h->blockSize = 256 << (sizeCode - 8);
    static const int rates[12] = {0, 88200, 176400, 192000, 8000, 16000, 22050, 24000, 32000, 44100, 48000, 96000};
    h->rate = rateCode == 0 ? w->si->rate : rateCode < 12 ? rates[rateCode] : 0;
    if (rateCode >= 12 && rateCode <= 14) {
        if (!Bits(w, rateCode == 12 ? 8 : 16, &v)) return PART_STOPPED;
        if (rateCode != 12) raw[length++] = (uint8_t)(v >> 8);
        raw[length++] = (uint8_t)v;
        h->rate = (int)v * (rateCode == 12 ? 1000 : rateCode == 14 ? 10 : 1);
    }
    if (!Bits(w, 8, &v)) return PART_STOPPED;
    uint8_t crc = 0;
    for (int i = 0; i < length; i++) crc = CRC.crc8[crc ^ raw[i]];
    if (crc != v || unparseable) return Report(w), PART_REPORTED;
    h->sample = variable ? number : number * (uint64_t)w->si->minBlock;
    return PART_ON;
}

// The frame whose sync is at `at`: its subframes, padding and CRC-16. PART_ON when libFLAC
// delivers it whole.
Part FrameBody(Walk *w, int64_t at, const Header *h)
{
    Part part = PART_ON;
    w->overflow = 0;
    // the samples are checked in frames of fewer than 32 bits, whose side channel fits 32
    const int check = h->bits < 32;
    int pairKnown = check;
    for (int c = 0; c < h->channels; c++) {
        // the side channel of a stereo pair has a bit more
        const int side = (h->assignment == 1 && c == 1) || (h->assignment == 2 && c == 0) ||
                         (h->assignment == 3 && c == 1);
        int32_t *out = check && part == PART_ON ? w->samples[h->assignment ? c : 0] : nullptr;
        Known known;
        // after a report libFLAC still reads the frame's other subframes
        const Part p = Subframe(w, h->blockSize, h->bits + side, out, !h->assignment, &known);
        if (p == PART_STOPPED) return p;
        if (p == PART_REPORTED) part = p;
        if (known != FILLED) pairKnown = 0;
        if (p == PART_ON && known == FILLED && !h->assignment && !Fits(out, h->blockSize, h->bits)) w->overflow = 1;
    }
    uint64_t v;
    if (w->bit & 7) {
        if (!Bits(w, 8 - (int)(w->bit & 7), &v)) {
            // libFLAC gives up on a frame whose padding the file's end cuts
            w->stop = ABORTED;
            return PART_STOPPED;
        }
        if (v) part = PART_REPORTED, Report(w);
    }
    if (part != PART_ON) return part;
    if (!Bits(w, 16, &v)) return PART_STOPPED;
    uint16_t crc = 0;
    for (int64_t i = at; i < (int64_t)(w->bit >> 3); i++)
        crc = (uint16_t)(crc << 8 ^ CRC.crc16[(crc >> 8) ^ ByteAt(w, i)]);
    if (crc) return Report(w), PART_REPORTED;
    if (pairKnown && h->assignment) {
        // the pair's channels as libFLAC undoes their coding
        uint32_t *a = reinterpret_cast<uint32_t *>(w->samples[0]), *b = reinterpret_cast<uint32_t *>(w->samples[1]);
        for (int i = 0; i < h->blockSize; i++) {
            if (h->assignment == 1) b[i] = a[i] - b[i];
            else if (h->assignment == 2) a[i] += b[i];
            else {
                const uint32_t mid = a[i] << 1 | (b[i] & 1);
                a[i] = (uint32_t)((int32_t)(mid + b[i]) >> 1);
                b[i] = (uint32_t)((int32_t)(mid - b[i]) >> 1);
            }
        }
        if (!Fits(w->samples[0], h->blockSize, h->bits) || !Fits(w->samples[1], h->blockSize, h->bits)) w->overflow = 1;
    }
    if (w->overflow) return Report(w), PART_REPORTED;
    return PART_ON;
}

// From the walk's place, the next frame sync (0xff, then 0xf8 or 0xf9), with a report when a
// byte before it starts none; the walk stands behind it. 0 when the walk stops first.
int FindSync(Walk *w, int64_t *at)
{
    int first = 1;
    for (;;) {
        uint64_t v;
        if (!Bits(w, 8, &v)) return 0;
        while (v == 0xff) {
            if (!Bits(w, 8, &v)) return 0;
            if ((v >> 1) == 0x7c) {
                *at = (int64_t)(w->bit >> 3) - 2;
                w->syncBuffered = 1;
                return 1;
            }
            if (first) Report(w);
            first = 0;
        }
        if (first) Report(w);
        first = 0;
    }
}

}  // namespace

int64_t OsFlacFrames(const OsAudioFileIO *io)
{
    const int64_t was = io->tell(io->user);
    StreamInfo si;
    if (!ReadStreamInfo(io, &si)) {
        io->seek(io->user, was, SEEK_SET);
        return -1;
    }
    Walk w = {};
    w.io = io;
    w.si = &si;
    w.cache = static_cast<uint8_t *>(malloc(CACHE_BYTES));
    if (!w.cache) return -1;
    // the samples of the largest block (65536), when there is memory for them
    w.samples[0] = static_cast<int32_t *>(malloc(3 * (BLOCK_MOST + 1) * sizeof(int32_t)));
    if (w.samples[0]) {
        w.samples[1] = w.samples[0] + BLOCK_MOST + 1;
        w.residual = w.samples[1] + BLOCK_MOST + 1;
    }
    w.budget = (si.end - si.firstFrame) * PREDICTION_PER_BYTE + PREDICTION_LEAST;
    // libFLAC has read the metadata a buffer at a time from the start
    w.bufferAt = si.start + (si.firstFrame - si.start) / DECODER_BUFFER * DECODER_BUFFER;
    w.bufferEnd = w.bufferAt + DECODER_BUFFER < si.end ? w.bufferAt + DECODER_BUFFER : si.end;
    w.bit = (uint64_t)si.firstFrame * 8;
    int64_t frames = 0;
    int haveLast = 0;
    Header last = {};
    int64_t at;
    while (w.stop == GOING && FindSync(&w, &at)) {
        Header h = {};
        const Part head = FrameHeader(&w, at, &h);
        if (head == PART_REPORTED) continue;    // searched on from where the header stopped
        const Part part = head == PART_ON ? FrameBody(&w, at, &h) : head;
        if (part == PART_ON) {
            // libsndfile takes no frame of another channel count or of a block it cannot hold
            if (h.channels != si.channels || h.blockSize > BLOCK_MOST) {
                Report(&w);
            } else {
                // libFLAC fills a gap in the numbers with silence (counted in 32 bits, and at
                // most five seconds), of which libsndfile delivers at least a sample
                if (haveLast && last.sample + (uint64_t)last.blockSize < h.sample && last.rate == h.rate &&
                    last.channels == h.channels && last.bits == h.bits && last.blockSize >= 16 &&
                    (uint32_t)(h.sample - last.sample - (uint64_t)last.blockSize) != 0 && last.rate != 0)
                    frames++;
                frames += h.blockSize;
            }
            last = h;
            haveLast = 1;
            continue;
        }
        if (part == PART_STOPPED && (head == PART_STOPPED || w.stop != ENDED)) break;
        // The frame does not read whole, or the file ends in it: libFLAC goes back behind its
        // sync, within its buffer when the sync is still there, else by a seek, which
        // libsndfile refuses after a report.
        w.stop = GOING;
        if (w.syncBuffered) {
            w.bit = (uint64_t)(at + 3) * 8;
        } else {
            if (w.reported) break;
            w.bit = (uint64_t)(at + 2) * 8;
            w.bufferAt = w.bufferEnd = at + 2;
        }
    }
    free(w.cache);
    free(w.samples[0]);
    io->seek(io->user, was, SEEK_SET);
    return frames;
}

// The length of a FLAC stream whose STREAMINFO names none (total samples 0, as an encoder writing
// to a pipe leaves it), found without decoding it whole. Every frame header carries the number
// of its frame (fixed block size) or of its first sample (variable block size), its block size
// and a CRC-8, and the frames are independent of one another. So the last frames of the file
// tell the length: the search goes back from the file's end for a frame whose header parses and
// checks and which the next frame follows (the next number, and the CRC-16 of the bytes between
// the two checks). The frames behind it count as the decoder counts them: the one frame when it
// ends with the file, its CRC-16 checking; otherwise libFLAC, the decoder's own, decodes them
// to the end of the bytes, so that a frame cut short and bytes behind the last frame count
// exactly as they play. The frames before it are those its number names, less the number of the
// stream's first frame.
//
// The headers cannot tell (and the caller decodes the stream as before) when the file is no
// native FLAC file, when its first frame's header does not stand right behind the metadata,
// when no two following frames are found within its last 16 MB, or when their numbers name
// more frames than the bytes before them can hold. A stream with frames missing or damaged in
// its middle plays fewer frames than its numbers name (and how many fewer depends on the size
// of the decoder's reads); its length is what they name.
#include <FLAC/stream_decoder.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/linux/os_internal.h"
#include "platform/os.h"

namespace {

enum {
    STREAMINFO_BYTES = 34,
    HEADER_MOST = 16,                   // the longest frame header
    TAIL_FIRST = 1 << 14,               // the bytes looked at first from the end,
    TAIL_MOST = 1 << 24,                // growing fourfold up to these
    FOLLOWERS = 4,                      // the headers behind a frame that may be its next
    // The fewest bytes a frame takes: its sync, codes, number and CRC-8 (6), one channel's
    // subframe of a constant (2) and its CRC-16 (2).
    FRAME_BYTES_LEAST = 10,
    BLOCK_MOST = 65535,
};

struct StreamInfo {
    uint8_t bytes[STREAMINFO_BYTES];
    int rate, channels, bits;
    int64_t firstFrame;                 // the offset of the first frame
    int64_t end;                        // the file's size
};

struct FrameHeader {
    int64_t at;                         // where it starts in the file
    int variable;                       // its number is a sample number
    uint64_t number;
    int blockSize;
};

// The CRC-8 (x^8 + x^2 + x + 1) of frame headers and the CRC-16 (x^16 + x^15 + x^2 + 1) of whole
// frames, a byte at a time.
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

uint8_t Crc8(const uint8_t *b, size_t n)
{
    uint8_t crc = 0;
    for (size_t i = 0; i < n; i++) crc = CRC.crc8[crc ^ b[i]];
    return crc;
}

uint16_t Crc16(const uint8_t *b, size_t n)
{
    uint16_t crc = 0;
    for (size_t i = 0; i < n; i++) crc = (uint16_t)(crc << 8 ^ CRC.crc16[(crc >> 8) ^ b[i]]);
    return crc;
}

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
// "fLaC" and the metadata blocks, the first of them the STREAMINFO. 0 when the file is none.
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
    at += 4;
    for (int block = 0;; block++) {
        uint8_t bh[4];
        if (ReadAt(io, at, bh, 4) != 4) return 0;
        const int64_t length = (int64_t)bh[1] << 16 | bh[2] << 8 | bh[3];
        if (block == 0) {
            if ((bh[0] & 0x7f) != 0 || length != STREAMINFO_BYTES) return 0;
            if (ReadAt(io, at + 4, si->bytes, STREAMINFO_BYTES) != STREAMINFO_BYTES) return 0;
        }
        at += 4 + length;
        if (at >= si->end) return 0;
        if (bh[0] & 0x80) break;
    }
    const uint8_t *b = si->bytes;
    si->rate = b[10] << 12 | b[11] << 4 | b[12] >> 4;
    si->channels = (b[12] >> 1 & 7) + 1;
    si->bits = ((b[12] & 1) << 4 | b[13] >> 4) + 1;
    si->firstFrame = at;
    return si->rate > 0;
}

// The frame header at b (n bytes to the buffer's end), as libFLAC reads one, checked against
// the STREAMINFO; 0 when there is none.
int ParseHeader(const uint8_t *b, size_t n, const StreamInfo *si, FrameHeader *h)
{
    if (n < 6 || b[0] != 0xff || (b[1] & 0xfe) != 0xf8) return 0;
    const int sizeCode = b[2] >> 4, rateCode = b[2] & 15, channelCode = b[3] >> 4, bitsCode = b[3] >> 1 & 7;
    if (sizeCode == 0 || rateCode == 15 || channelCode > 10 || bitsCode == 3 || (b[3] & 1)) return 0;
    h->variable = b[1] & 1;
    size_t at = 4;
    // the number, in the UTF-8-like code: up to 31 bits for a frame, 36 for a sample
    int more = 0;
    uint64_t number = b[at];
    if (b[at] < 0x80) more = 0;
    else if ((b[at] & 0xe0) == 0xc0) more = 1, number &= 0x1f;
    else if ((b[at] & 0xf0) == 0xe0) more = 2, number &= 0x0f;
    else if ((b[at] & 0xf8) == 0xf0) more = 3, number &= 0x07;
    else if ((b[at] & 0xfc) == 0xf8) more = 4, number &= 0x03;
    else if ((b[at] & 0xfe) == 0xfc) more = 5, number &= 0x01;
    else if (b[at] == 0xfe && h->variable) more = 6, number = 0;
    else return 0;
    at++;
    if (at + (size_t)more + 5 > n) return 0;    // the number, block size, rate and CRC-8
    for (int i = 0; i < more; i++, at++) {
        if ((b[at] & 0xc0) != 0x80) return 0;
        number = number << 6 | (b[at] & 0x3f);
    }
    h->number = number;
    if (sizeCode == 1) h->blockSize = 192;
    else if (sizeCode <= 5) h->blockSize = 576 << (sizeCode - 2);
    else if (sizeCode == 6) h->blockSize = b[at++] + 1;
    else if (sizeCode == 7) {
        h->blockSize = (b[at] << 8 | b[at + 1]) + 1;
        at += 2;
    } else
        h->blockSize = 256 << (sizeCode - 8);
    if (h->blockSize > BLOCK_MOST) return 0;
    static const int rates[12] = {0, 88200, 176400, 192000, 8000, 16000, 22050, 24000, 32000, 44100, 48000, 96000};
    int rate = rateCode < 12 ? rates[rateCode] : 0;
    if (rateCode == 12) rate = b[at++] * 1000;
    else if (rateCode == 13 || rateCode == 14) {
        rate = (b[at] << 8 | b[at + 1]) * (rateCode == 14 ? 10 : 1);
        at += 2;
    }
    static const int bitsOf[8] = {0, 8, 12, 0, 16, 20, 24, 32};
    const int channels = channelCode < 8 ? channelCode + 1 : 2;
    if ((rateCode && rate != si->rate) || (bitsCode && bitsOf[bitsCode] != si->bits) || channels != si->channels)
        return 0;
    return Crc8(b, at) == b[at];
}

// Whether frame `next` follows frame `h`, whose bytes up to it lie at b.
int Follows(const FrameHeader *h, const FrameHeader *next, const uint8_t *b)
{
    if (next->variable != h->variable) return 0;
    const uint64_t expected = h->variable ? h->number + (uint64_t)h->blockSize : h->number + 1;
    return next->number == expected && Crc16(b, (size_t)(next->at - h->at)) == 0;
}

// The last frame of the tail (the file's last `length` bytes at `from`, read into b) that the
// next frame follows, and that next one; 0 when none is found.
int LastFollowedFrame(const uint8_t *b, int64_t from, int64_t length, const StreamInfo *si, FrameHeader *found,
                      FrameHeader *next)
{
    FrameHeader later[FOLLOWERS];
    int count = 0;
    for (int64_t i = length - 2; i >= 0; i--) {
        if (b[i] != 0xff) continue;
        FrameHeader h;
        if (!ParseHeader(b + i, (size_t)(length - i), si, &h)) continue;
        h.at = from + i;
        for (int k = 0; k < count; k++)
            if (Follows(&h, &later[k], b + i)) {
                *found = h;
                *next = later[k];
                return 1;
            }
        // the nearest headers behind it are kept, nearest first
        if (count < FOLLOWERS) count++;
        memmove(&later[1], &later[0], sizeof(FrameHeader) * (size_t)(count - 1));
        later[0] = h;
    }
    return 0;
}

// libFLAC fed with the STREAMINFO and then the file's bytes from a frame on to its end.
struct TailFeed {
    const OsAudioFileIO *io;
    uint8_t head[8 + STREAMINFO_BYTES];
    int64_t headAt;
    int64_t at, end;
    int64_t samples;
};

FLAC__StreamDecoderReadStatus FeedRead(const FLAC__StreamDecoder *, FLAC__byte buffer[], size_t *bytes, void *user)
{
    TailFeed *f = static_cast<TailFeed *>(user);
    size_t given = 0;
    while (given < *bytes && f->headAt < (int64_t)sizeof f->head) buffer[given++] = f->head[f->headAt++];
    if (given < *bytes && f->at < f->end) {
        int64_t want = (int64_t)(*bytes - given);
        if (want > f->end - f->at) want = f->end - f->at;
        const int64_t got = ReadAt(f->io, f->at, buffer + given, want);
        if (got > 0) {
            given += (size_t)got;
            f->at += got;
        } else
            f->at = f->end;
    }
    *bytes = given;
    return given ? FLAC__STREAM_DECODER_READ_STATUS_CONTINUE : FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
}

FLAC__StreamDecoderWriteStatus FeedWrite(const FLAC__StreamDecoder *, const FLAC__Frame *frame,
                                         const FLAC__int32 *const[], void *user)
{
    TailFeed *f = static_cast<TailFeed *>(user);
    f->samples += frame->header.blocksize;
    return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

void FeedError(const FLAC__StreamDecoder *, FLAC__StreamDecoderErrorStatus, void *)
{
}

// The samples libFLAC delivers from the frame at `from` to the end of the file; -1 on failure.
int64_t DecodeTail(const OsAudioFileIO *io, const StreamInfo *si, int64_t from)
{
    TailFeed f = {};
    f.io = io;
    memcpy(f.head, "fLaC", 4);
    f.head[4] = 0x80;   // the last metadata block: the STREAMINFO
    f.head[7] = STREAMINFO_BYTES;
    memcpy(f.head + 8, si->bytes, STREAMINFO_BYTES);
    // no length named, no checksum of the whole to check
    f.head[8 + 13] &= 0xf0;
    memset(f.head + 8 + 14, 0, STREAMINFO_BYTES - 14);
    f.at = from;
    f.end = si->end;
    FLAC__StreamDecoder *d = FLAC__stream_decoder_new();
    if (!d) return -1;
    int64_t samples = -1;
    if (FLAC__stream_decoder_init_stream(d, FeedRead, nullptr, nullptr, nullptr, nullptr, FeedWrite, nullptr,
                                         FeedError, &f) == FLAC__STREAM_DECODER_INIT_STATUS_OK &&
        FLAC__stream_decoder_process_until_end_of_stream(d))
        samples = f.samples;
    FLAC__stream_decoder_delete(d);
    return samples;
}

}  // namespace

int64_t OsFlacFrames(const OsAudioFileIO *io)
{
    const int64_t was = io->tell(io->user);
    int64_t frames = -1;
    StreamInfo si;
    uint8_t firstBytes[HEADER_MOST];
    int64_t firstLength = 0;
    FrameHeader first;
    uint8_t *tail = nullptr;
    if (ReadStreamInfo(io, &si) && (firstLength = ReadAt(io, si.firstFrame, firstBytes, HEADER_MOST)) > 0 &&
        ParseHeader(firstBytes, (size_t)firstLength, &si, &first)) {
        const int64_t body = si.end - si.firstFrame;
        for (int64_t length = TAIL_FIRST;; length *= 4) {
            if (length > body) length = body;
            uint8_t *grown = static_cast<uint8_t *>(realloc(tail, (size_t)length));
            if (!grown) break;
            tail = grown;
            const int64_t from = si.end - length;
            FrameHeader followed, last;
            if (ReadAt(io, from, tail, length) != length) break;
            if (LastFollowedFrame(tail, from, length, &si, &followed, &last) && followed.variable == first.variable) {
                // The followed frame is whole. The frames behind it are decoded, unless the one
                // frame behind it ends with the file, its CRC-16 checking.
                const int64_t rest = Crc16(tail + (last.at - from), (size_t)(si.end - last.at)) == 0
                                         ? last.blockSize
                                         : DecodeTail(io, &si, last.at);
                // A fixed block size numbers frames, and every frame but the last holds as many
                // samples as the followed one. No more frames lie before it than its bytes can
                // hold: numbers beyond are no length.
                const uint64_t scale = followed.variable ? 1 : (uint64_t)followed.blockSize;
                const uint64_t most = (uint64_t)(followed.at - si.firstFrame) / FRAME_BYTES_LEAST *
                                      (followed.variable ? BLOCK_MOST : 1);
                if (rest >= 0 && followed.number >= first.number && followed.number - first.number <= most)
                    frames = (int64_t)((followed.number - first.number) * scale) + followed.blockSize + rest;
                break;
            }
            if (length == body || length >= TAIL_MOST) break;
        }
    }
    free(tail);
    io->seek(io->user, was, SEEK_SET);
    return frames;
}

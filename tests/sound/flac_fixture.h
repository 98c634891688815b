// FLAC streams the tests make with libFLAC's encoder, as an encoder writing to a pipe leaves
// them: a STREAMINFO that names no length (total samples 0) and no checksum of the whole. Frames
// are kept apart, so that they can be renumbered (a variable block size names each frame's first
// sample), repeated into a long stream and joined from encodings of other block sizes.
#pragma once
#include <FLAC/stream_encoder.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "tests/sound/sound_fixture.h"

struct FlacStream {
    Bytes head;                 // "fLaC" and the metadata
    std::vector<Bytes> frames;
    std::vector<int> blockSizes;
    Bytes Whole() const
    {
        Bytes out = head;
        for (const Bytes &f : frames) out.insert(out.end(), f.begin(), f.end());
        return out;
    }
};

inline FLAC__StreamEncoderWriteStatus FlacCollect(const FLAC__StreamEncoder *, const FLAC__byte buffer[],
                                                  size_t bytes, uint32_t samples, uint32_t, void *user)
{
    FlacStream *s = static_cast<FlacStream *>(user);
    if (samples == 0 && s->frames.empty()) s->head.insert(s->head.end(), buffer, buffer + bytes);
    else {
        // libFLAC hands a frame over in one piece
        s->frames.push_back(Bytes(buffer, buffer + bytes));
        s->blockSizes.push_back((int)samples);
    }
    return FLAC__STREAM_ENCODER_WRITE_STATUS_OK;
}

// `frames` frames of a tone (or of silence) in `channels` channels of 16 bits, encoded in blocks
// of `blockSize`; an empty stream when the encoder fails.
inline FlacStream FlacEncode(int channels, int rate, int64_t frames, int blockSize, bool silent = false)
{
    FlacStream s;
    FLAC__StreamEncoder *e = FLAC__stream_encoder_new();
    FLAC__stream_encoder_set_channels(e, (uint32_t)channels);
    FLAC__stream_encoder_set_bits_per_sample(e, 16);
    FLAC__stream_encoder_set_sample_rate(e, (uint32_t)rate);
    FLAC__stream_encoder_set_blocksize(e, (uint32_t)blockSize);
    // blocks above 16384 lie outside the subset that every decoder must play
    if (blockSize > 16384) FLAC__stream_encoder_set_streamable_subset(e, false);
    if (FLAC__stream_encoder_init_stream(e, FlacCollect, nullptr, nullptr, nullptr, &s) !=
        FLAC__STREAM_ENCODER_INIT_STATUS_OK) {
        FLAC__stream_encoder_delete(e);
        return FlacStream();
    }
    std::vector<FLAC__int32> pcm((size_t)4096 * channels);
    for (int64_t done = 0; done < frames;) {
        const int64_t n = frames - done < 4096 ? frames - done : 4096;
        for (int64_t i = 0; i < n; i++)
            for (int c = 0; c < channels; c++) {
                const double t = (double)(done + i);
                pcm[(size_t)(i * channels + c)] =
                    silent ? 0 : (FLAC__int32)(9000 * sin(t * 0.031 * (c + 1)) + 3000 * sin(t * 0.0071) + (i * 7919 % 61));
            }
        FLAC__stream_encoder_process_interleaved(e, pcm.data(), (uint32_t)n);
        done += n;
    }
    FLAC__stream_encoder_finish(e);
    FLAC__stream_encoder_delete(e);
    return s;
}

inline uint8_t FlacCrc8(const uint8_t *b, size_t n)
{
    uint8_t crc = 0;
    for (size_t i = 0; i < n; i++) {
        crc ^= b[i];
        for (int k = 0; k < 8; k++) crc = (uint8_t)(crc & 0x80 ? crc << 1 ^ 0x07 : crc << 1);
    }
    return crc;
}
inline uint16_t FlacCrc16(const uint8_t *b, size_t n)
{
    uint16_t crc = 0;
    for (size_t i = 0; i < n; i++) {
        crc ^= (uint16_t)(b[i] << 8);
        for (int k = 0; k < 8; k++) crc = (uint16_t)(crc & 0x8000 ? crc << 1 ^ 0x8005 : crc << 1);
    }
    return crc;
}

// The frame with its number (a frame number, or with `variable` a first sample number) made
// `number`, and both checksums made good again.
inline Bytes FlacRenumbered(const Bytes &frame, bool variable, uint64_t number)
{
    // the length of the number's code: a lead byte of n ones (n > 1) codes n bytes in all
    size_t old = 0;
    for (uint8_t b = frame[4]; b & 0x80; b = (uint8_t)(b << 1)) old++;
    if (old == 0) old = 1;
    Bytes code;
    if (number < 0x80) code.push_back((uint8_t)number);
    else {
        int more = 1;
        while (more < 6 && number >= (uint64_t)1 << (6 * more + 6 - more)) more++;
        code.push_back((uint8_t)(0xff00 >> (more + 1) | number >> (6 * more)));
        for (int i = more - 1; i >= 0; i--) code.push_back((uint8_t)(0x80 | (number >> (6 * i) & 0x3f)));
    }
    Bytes out;
    out.reserve(frame.size() + 8);
    out.insert(out.end(), frame.begin(), frame.begin() + 4);
    out[1] = (uint8_t)((out[1] & 0xfe) | (variable ? 1 : 0));
    out.insert(out.end(), code.begin(), code.end());
    // the block size and rate bytes behind the number, then the CRC-8
    const int sizeCode = frame[2] >> 4, rateCode = frame[2] & 15;
    const size_t extra = (sizeCode == 6 ? 1 : sizeCode == 7 ? 2 : 0) + (rateCode == 12 ? 1 : rateCode >= 13 && rateCode <= 14 ? 2 : 0);
    out.insert(out.end(), frame.begin() + (long)(4 + old), frame.begin() + (long)(4 + old + extra));
    out.push_back(FlacCrc8(out.data(), out.size()));
    out.insert(out.end(), frame.begin() + (long)(4 + old + extra + 1), frame.end() - 2);
    const uint16_t crc = FlacCrc16(out.data(), out.size());
    out.push_back((uint8_t)(crc >> 8));
    out.push_back((uint8_t)crc);
    return out;
}

// The stream's frames renumbered by their first samples, as a variable block size has them.
inline FlacStream FlacVariable(FlacStream s)
{
    uint64_t sample = 0;
    for (size_t i = 0; i < s.frames.size(); i++) {
        s.frames[i] = FlacRenumbered(s.frames[i], true, sample);
        sample += (uint64_t)s.blockSizes[i];
    }
    s.head[8] = 0;   // the STREAMINFO's smallest block size: 16, a varying one
    s.head[9] = 16;
    return s;
}

// The stream with the frames of another encoding of another block size behind its own (both
// renumbered by their first samples): a block size that varies.
inline FlacStream FlacJoined(FlacStream s, const FlacStream &more)
{
    s.frames.insert(s.frames.end(), more.frames.begin(), more.frames.end());
    s.blockSizes.insert(s.blockSizes.end(), more.blockSizes.begin(), more.blockSizes.end());
    return FlacVariable(s);
}

// The stream with its STREAMINFO naming `total` samples, as an encoder writing to a file leaves
// it.
inline Bytes FlacNamingLength(Bytes file, uint64_t total)
{
    const size_t at = 8 + 13;   // behind "fLaC", the block header and 13 bytes of the STREAMINFO
    file[at] = (uint8_t)((file[at] & 0xf0) | (total >> 32 & 0x0f));
    for (int i = 0; i < 4; i++) file[at + 1 + i] = (uint8_t)(total >> (24 - 8 * i));
    return file;
}

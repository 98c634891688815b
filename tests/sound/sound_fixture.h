// Sound files built by the tests: IFF 8SVX/16SV and RIFF WAVE writers, and a scratch folder.
#pragma once
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <sndfile.h>
#include <unistd.h>

#include "tests/common/file_bytes.h"

typedef std::vector<uint8_t> Bytes;

inline void PutBE32(Bytes &b, uint32_t v)
{
    for (int s = 24; s >= 0; s -= 8) b.push_back((uint8_t)(v >> s));
}
inline void PutBE16(Bytes &b, uint32_t v)
{
    b.push_back((uint8_t)(v >> 8));
    b.push_back((uint8_t)v);
}
inline void PutLE32(Bytes &b, uint32_t v)
{
    for (int s = 0; s < 32; s += 8) b.push_back((uint8_t)(v >> s));
}
inline void PutLE16(Bytes &b, uint32_t v)
{
    b.push_back((uint8_t)v);
    b.push_back((uint8_t)(v >> 8));
}
inline void PutId(Bytes &b, const char *id)
{
    for (int i = 0; i < 4; i++) b.push_back((uint8_t)id[i]);
}

// A file of the format, channels and rate opened for writing by libsndfile; none when it cannot
// write the format.
inline SNDFILE *SndfileForWriting(const std::string &path, int format, int channels, int rate)
{
    SF_INFO info = {};
    info.samplerate = rate;
    info.channels = channels;
    info.format = format;
    return sf_open(path.c_str(), SFM_WRITE, &info);
}

// An IFF voice file: "8SVX" or "16SV", mono or stereo (CHAN 6), with the BODY as given.
inline Bytes IffVoice(const char *type, int rate, int stereo, const Bytes &body, int compression = 0)
{
    Bytes b;
    PutId(b, "FORM");
    PutBE32(b, 0);
    PutId(b, type);
    PutId(b, "VHDR");
    PutBE32(b, 20);
    PutBE32(b, (uint32_t)body.size());
    PutBE32(b, 0);
    PutBE32(b, 32);
    PutBE16(b, (uint32_t)rate);
    b.push_back(1);
    b.push_back((uint8_t)compression);
    PutBE32(b, 0x10000);
    PutId(b, "NAME");
    PutBE32(b, 3);
    b.insert(b.end(), {'a', 'b', 'c', 0});   // odd size and its pad byte
    if (stereo) {
        PutId(b, "CHAN");
        PutBE32(b, 4);
        PutBE32(b, 6);
    }
    PutId(b, "BODY");
    PutBE32(b, (uint32_t)body.size());
    b.insert(b.end(), body.begin(), body.end());
    uint32_t formSize = (uint32_t)b.size() - 8;
    for (int i = 0; i < 4; i++) b[4 + i] = (uint8_t)(formSize >> (24 - 8 * i));
    return b;
}

// A RIFF WAVE file with a "LIST" chunk before "fmt " and an odd-sized chunk before "data".
// dataSize -1: the real size.
inline Bytes Wave(int channels, int rate, int bits, const Bytes &data, int formatTag = 1,
                  long dataSize = -1)
{
    Bytes b;
    PutId(b, "RIFF");
    PutLE32(b, 0);
    PutId(b, "WAVE");
    PutId(b, "LIST");
    PutLE32(b, 4);
    PutId(b, "INFO");
    PutId(b, "fmt ");
    PutLE32(b, 16);
    PutLE16(b, (uint32_t)formatTag);
    PutLE16(b, (uint32_t)channels);
    PutLE32(b, (uint32_t)rate);
    PutLE32(b, (uint32_t)((int64_t)rate * channels * bits / 8));
    PutLE16(b, (uint32_t)(channels * bits / 8));
    PutLE16(b, (uint32_t)bits);
    PutId(b, "junk");
    PutLE32(b, 5);
    b.insert(b.end(), {1, 2, 3, 4, 5, 0});
    PutId(b, "data");
    PutLE32(b, (uint32_t)(dataSize < 0 ? (long)data.size() : dataSize));
    b.insert(b.end(), data.begin(), data.end());
    uint32_t riffSize = (uint32_t)b.size() - 8;
    for (int i = 0; i < 4; i++) b[4 + i] = (uint8_t)(riffSize >> (8 * i));
    return b;
}

// Formats libsndfile writes whose decoders are hard to stream: MPEG layer III (the decoder keeps
// its own place in the file) and GSM 6.10 in WAVE (it cannot seek, not even to its start).
struct StreamFormat {
    const char *name;
    int format, rate;
};
inline const StreamFormat HardToSeekFormats[] = {
    {"tone.mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 22050},
    {"gsm.wav", SF_FORMAT_WAV | SF_FORMAT_GSM610, 8000},
};

// An Ogg Vorbis file of a stereo tone `seconds` long at 44100 Hz written by libsndfile; empty
// when it cannot write Ogg Vorbis here.
inline Bytes OggVorbisTone(const std::string &scratchPath, int seconds)
{
    const int rate = 44100;
    SNDFILE *f = SndfileForWriting(scratchPath, SF_FORMAT_OGG | SF_FORMAT_VORBIS, 2, rate);
    if (!f) return Bytes();
    std::vector<float> pcm((size_t)rate * 2);
    for (int64_t s = 0; s < seconds; s++) {
        for (int64_t i = 0; i < rate; i++) {
            double t = (double)(s * rate + i);
            pcm[2 * i] = pcm[2 * i + 1] = (float)(0.3 * sin(t * 0.05) + 0.1 * sin(t * 0.0071 * (1 + s % 3)));
        }
        sf_writef_float(f, pcm.data(), rate);
    }
    sf_close(f);
    return ReadBytes(scratchPath);
}

// The first bytes of an Ogg file up to the middle of the page that holds its middle byte, as a
// download cut short leaves it.
inline Bytes CutInTheMiddleOfAPage(const Bytes &ogg)
{
    static const uint8_t capture[4] = {'O', 'g', 'g', 'S'};
    if (ogg.size() < 8) return ogg;
    auto upTo = ogg.begin() + ogg.size() / 2 + 4;
    auto page = std::find_end(ogg.begin(), upTo, capture, capture + 4);
    if (page == upTo) page = ogg.begin();
    auto next = std::search(page + 1, ogg.end(), capture, capture + 4);
    return Bytes(ogg.begin(), page + (next - page) / 2);
}

// A scratch folder of the test, removed with it.
struct ScratchDir {
    std::string path;
    ScratchDir()
    {
        char t[] = "/tmp/kvsoundXXXXXX";
        path = mkdtemp(t);
    }
    ~ScratchDir()
    {
        std::string cmd = "rm -rf '" + path + "'";
        if (system(cmd.c_str())) {}
    }
    std::string Write(const char *name, const Bytes &bytes) const
    {
        std::string p = path + "/" + name;
        FILE *f = fopen(p.c_str(), "wb");
        if (f) {
            fwrite(bytes.data(), 1, bytes.size(), f);
            fclose(f);
        }
        return p;
    }
};

// The sound file readers on files the tests build: which reader takes a file, the layout it
// reports, the bytes a whole load delivers, the files handed on to the platform decoder, and
// the MPEG probe.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstring>
#include <thread>

#include "gfx/bitmap.h"
#include "runtime/errors.h"
#include "runtime/filelayer.h"
#include "sound/audio_output.h"
#include "sound/sample_file.h"
#include "tests/common/bounded_child.h"
#include "tests/common/hex_bytes.h"
#include "tests/sound/flac_fixture.h"
#include "tests/sound/ogg_fixture.h"
#include "tests/sound/sound_fixture.h"

namespace {

Bytes Ramp(size_t n, int start = 0)
{
    Bytes b;
    for (size_t i = 0; i < n; i++) b.push_back((uint8_t)(start + i));
    return b;
}

// A file written by libsndfile (the platform decoder's own formats), or "" when it cannot.
std::string WriteWithSndfile(const ScratchDir &dir, const char *name, int format, int channels,
                             int frames, int rate = 44100)
{
    std::string p = dir.path + "/" + name;
    SNDFILE *f = SndfileForWriting(p, format, channels, rate);
    if (!f) return "";
    std::vector<short> pcm((size_t)frames * channels);
    for (size_t i = 0; i < pcm.size(); i++) pcm[i] = (short)((i % 200) * 150 - 15000);
    sf_writef_short(f, pcm.data(), frames);
    sf_close(f);
    return p;
}

struct ReaderCase {
    const char *what;
    Bytes file;
    int kind, bits, channels, formatCode, rate;
    int64_t frames;
    const char *formatName;
};

TEST(SampleFile, ReadersRecogniseAndDescribeTheirFiles)
{
    ScratchDir dir;
    std::vector<ReaderCase> cases = {
        {"8svx mono", IffVoice("8SVX", 8000, 0, Ramp(1000)), READER_8SVX, 8, 1, 2, 8000, 1000, "IFF 8SVX"},
        {"8svx stereo", IffVoice("8SVX", 11025, 1, Ramp(2000)), READER_8SVX, 8, 2, 3, 11025, 1000, "IFF 8SVX"},
        {"16sv mono", IffVoice("16SV", 22050, 0, Ramp(600)), READER_16SV, 16, 1, 4, 22050, 300, "IFF 16SV"},
        {"wave 8-bit", Wave(1, 8000, 8, Ramp(101)), READER_WAVE, 8, 1, 0, 8000, 101, "RIFF WAVE"},
        {"wave 8-bit stereo", Wave(2, 8000, 8, Ramp(100)), READER_WAVE, 8, 2, 1, 8000, 50, "RIFF WAVE"},
        {"wave 16-bit stereo", Wave(2, 44100, 16, Ramp(400)), READER_WAVE, 16, 2, 5, 44100, 100, "RIFF WAVE"},
        // a data chunk that claims more than the file holds keeps the bytes present
        {"wave short data", Wave(1, 8000, 16, Ramp(200), 1, 1000000), READER_WAVE, 16, 1, 4, 8000, 100, "RIFF WAVE"},
        // layouts the own reader leaves to the platform decoder
        {"wave 24-bit", Wave(1, 8000, 24, Ramp(300)), READER_PLATFORM, 24, 1, -1, 8000, 100, "RIFF WAVE"},
        {"wave 3 channels", Wave(3, 8000, 16, Ramp(600)), READER_PLATFORM, 16, 3, -1, 8000, 100, "RIFF WAVE"},
    };
    for (const ReaderCase &c : cases) {
        std::string path = dir.Write("f", c.file);
        SampleFile *sf = nullptr;
        ASSERT_EQ(0, OpenSampleFile(path.c_str(), 0, &sf)) << c.what;
        EXPECT_EQ(c.kind, sf->kind) << c.what;
        EXPECT_EQ(c.bits, sf->bits) << c.what;
        EXPECT_EQ(c.channels, sf->channels) << c.what;
        EXPECT_EQ(c.formatCode, sf->formatCode) << c.what;
        EXPECT_EQ(c.rate, sf->rate) << c.what;
        EXPECT_EQ(c.frames, sf->frames) << c.what;
        EXPECT_STREQ(c.formatName, GetSampleFormatName(sf)) << c.what;
        CloseSampleFile(sf);
    }
}

TEST(SampleFile, WholeLoadsKeepTheStoredLayout)
{
    ScratchDir dir;
    // stereo 8SVX: left block then right block, delivered interleaved left first
    Bytes body = Ramp(1000, 0);
    Bytes right = Ramp(1000, 100);
    body.insert(body.end(), right.begin(), right.end());
    std::string path = dir.Write("stereo.8svx", IffVoice("8SVX", 8000, 1, body));
    SampleBuffer *b;
    uint32_t size;
    int rate, code;
    ASSERT_EQ(0, LoadSampleFile(path.c_str(), &b, &size, &rate, &code));
    EXPECT_EQ(2000u, size);
    EXPECT_EQ(1000u, b->frames);
    EXPECT_EQ(3, code);
    for (int i = 0; i < 1000; i++) {
        ASSERT_EQ((uint8_t)i, b->data[2 * i]) << i;
        ASSERT_EQ((uint8_t)(100 + i), b->data[2 * i + 1]) << i;
    }
    FreeSampleBuffer(b);

    // 16SV words stay big-endian, WAVE bytes stay unsigned; the data behind the odd chunk
    path = dir.Write("w.16sv", IffVoice("16SV", 8000, 0, Ramp(8, 1)));
    ASSERT_EQ(0, LoadSampleFile(path.c_str(), &b, &size, &rate, &code));
    EXPECT_EQ(SAMPLEF_SIGNED | SAMPLEF_BIGENDIAN, b->flags);
    EXPECT_EQ(0, memcmp(b->data, Ramp(8, 1).data(), 8));
    FreeSampleBuffer(b);
    path = dir.Write("w.wav", Wave(1, 8000, 8, Ramp(5, 200)));
    ASSERT_EQ(0, LoadSampleFile(path.c_str(), &b, &size, &rate, &code));
    EXPECT_EQ(0, b->flags);
    EXPECT_EQ(0, memcmp(b->data, Ramp(5, 200).data(), 5));
    FreeSampleBuffer(b);
}

TEST(SampleFile, LayoutsThatCannotBeSamples)
{
    ScratchDir dir;
    SampleBuffer *b = nullptr;
    uint32_t size;
    int rate, code;
    std::string p24 = dir.Write("w24.wav", Wave(1, 8000, 24, Ramp(300)));
    EXPECT_EQ(1299, LoadSampleFile(p24.c_str(), &b, &size, &rate, &code));
    std::string p3 = dir.Write("w3.wav", Wave(3, 8000, 16, Ramp(600)));
    EXPECT_EQ(1299, LoadSampleFile(p3.c_str(), &b, &size, &rate, &code));
    EXPECT_EQ(1045, LoadSampleFile((dir.path + "/missing").c_str(), &b, &size, &rate, &code));
    std::string junk = dir.Write("junk", Ramp(3000));
    EXPECT_EQ(1235, LoadSampleFile(junk.c_str(), &b, &size, &rate, &code));
    EXPECT_EQ(nullptr, b);

    // a chunk list claiming more bytes than the file holds is refused before the platform
    // decoder sees it (the decoder spun for ever on such a file); a short data chunk is not
    Bytes bad = {'R', 'I', 'F', 'F', 0xCE, 1, 0, 0, 'W', 'A', 'V', 'E', 'L', 'I', 'S', 'T', 0xF8, 0xFF, 0xFF, 0xFF};
    bad.resize(349, 0xFF);
    std::string pbad = dir.Write("bad.wav", bad);
    EXPECT_EQ(1235, LoadSampleFile(pbad.c_str(), &b, &size, &rate, &code));
    // the same inside a LIST that itself fits (a file the decoder spun on for ever), while a
    // well-formed LIST in front of the format goes through
    const Bytes badList = {
        0x52, 0x49, 0x46, 0x46, 0xCE, 0x01, 0x00, 0x00, 0x57, 0x41, 0x56, 0x45, 0x4C, 0x49, 0x53, 0x54, 0x8D, 0x00,
        0x00, 0x00, 0xA8, 0x00, 0x00, 0x00, 0xF8, 0xFF, 0xFF, 0xFF, 0xFF, 0x60, 0x20, 0x00, 0x04, 0xC9, 0xC0, 0x57,
        0x41, 0x56, 0x45, 0x4C, 0x49, 0x53, 0x54, 0x04, 0x00, 0x00, 0x00, 0x49, 0x4E, 0x46, 0x4F, 0xFF, 0xFF, 0xD9,
        0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x44, 0x33, 0x00, 0x00,
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x52, 0x4D, 0x00, 0x00, 0x01, 0xD0, 0x39, 0x00, 0xFF, 0xFF, 0x01, 0x00,
        0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
        0xFF, 0xD9, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0x39, 0x00, 0xFF, 0xFF, 0x01, 0x7C, 0x00, 0x00, 0x00, 0xFF, 0xFF,
        0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x32, 0x76, 0x06, 0xEB, 0x00, 0x00, 0x00,
        0xFF, 0xD9, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0x66, 0x6D, 0x74, 0x20, 0x10, 0x00, 0x00, 0x27, 0x00, 0x01, 0x00,
        0x02, 0x00, 0x40, 0x1F, 0x00, 0x00, 0x00};
    std::string pbadList = dir.Write("badlist.wav", badList);
    EXPECT_EQ(1235, LoadSampleFile(pbadList.c_str(), &b, &size, &rate, &code));
    Bytes listed = Wave(1, 8000, 24, Ramp(300));
    const Bytes info = {'L', 'I', 'S', 'T', 18, 0, 0, 0, 'I', 'N', 'F', 'O', 'I', 'S', 'F', 'T', 5, 0, 0, 0,
                        'k', 'v', 's', '1', 0, 0};
    listed.insert(listed.begin() + 12, info.begin(), info.end());
    listed[4] = (uint8_t)(listed.size() - 8);
    listed[5] = (uint8_t)((listed.size() - 8) >> 8);
    std::string plisted = dir.Write("listed.wav", listed);
    SampleFile *listedFile = nullptr;
    ASSERT_EQ(0, OpenSampleFile(plisted.c_str(), 1, &listedFile));
    EXPECT_EQ(100, listedFile->frames);
    CloseSampleFile(listedFile);
    Bytes shortData = Wave(3, 8000, 16, Ramp(600));
    shortData.erase(shortData.end() - 100, shortData.end());
    std::string pshort = dir.Write("short.wav", shortData);
    SampleFile *shortFile = nullptr;
    if (OpenSampleFile(pshort.c_str(), 0, &shortFile) == 0) CloseSampleFile(shortFile);

    // a rate of 0 is refused by every reader, so no duration can divide by it
    for (const Bytes &f : {Wave(1, 0, 8, Ramp(100)), IffVoice("8SVX", 0, 0, Ramp(100))}) {
        std::string p = dir.Write("rate0", f);
        SampleFile *sf = nullptr;
        EXPECT_NE(0, OpenSampleFile(p.c_str(), 0, &sf));
        EXPECT_EQ(nullptr, sf);
    }
    // a compressed voice header is left to the platform decoder
    std::string pc = dir.Write("c.8svx", IffVoice("8SVX", 8000, 0, Ramp(100), 1));
    SampleFile *sf = nullptr;
    int r = OpenSampleFile(pc.c_str(), 0, &sf);
    if (r == 0) {
        EXPECT_EQ(READER_PLATFORM, sf->kind);
        CloseSampleFile(sf);
    }
}

// Opens the file as a stream in a child process that is killed when it has not ended within a
// second: 1 when the file was refused as unknown (1235), 0 when it opened (*frames then set), -1
// when it hung or failed otherwise.
int RefusedInChild(const std::string &path, int64_t *frames)
{
    int64_t answer = -1;
    bool ended = RunBounded(
        [&]() -> int64_t {
            SampleFile *sf = nullptr;
            int code = OpenSampleFile(path.c_str(), 1, &sf);
            int64_t n = sf ? sf->frames : 0;
            if (sf) CloseSampleFile(sf);
            return code == 1235 ? -1235 : code ? -2 : n;
        },
        1000, &answer);
    if (!ended || answer == -2) return -1;
    if (answer == -1235) return 1;
    if (frames) *frames = answer;
    return 0;
}

TEST(SampleFile, ListsTheDecoderWouldWalkForEverAreRefused)
{
    ScratchDir dir;
    // The decoder reads a LIST (or INFO) chunk as marks, each but "INFO" and "adtl" followed by a
    // length; a length just short of 2^32 wraps its count of bytes read and steps it back onto
    // the same mark for ever. Here the list's type (not INFO) is that mark, so the chunks of the
    // list fit as the player sees them.
    const struct {
        const char *what, *hex;
    } hung[] = {
        {"RIFF", "52494646 ce010000 57415645 4c495354 04000000 494e464f 4c495354 10000000 00000100 f8ffffff "
                 "00000000 f9000707 7e"},
        {"RIFX", "52494658 000001ce 57415645 4c495354 00000004 494e464f 4c495354 00000010 00000100 fffffff8 "
                 "00000000 f9000707 7e"},
        {"RF64", "52463634 ffffffff 57415645 4c495354 04000000 494e464f 4c495354 10000000 00000100 f8ffffff "
                 "00000000 f9000707 7e"},
        {"bare INFO chunk", "52494646 ce010000 57415645 494e464f 10000000 00000100 f8ffffff 00000000 f9000707 7e"},
        // the RIFF list behind an ID3 tag, where the decoder takes the file to begin
        {"ID3 tag in front", "49443303 00000000 000a0000 00000000 00000000 52494646 ce010000 57415645 4c495354 "
                             "04000000 494e464f 4c495354 10000000 00000100 f8ffffff 00000000 f9000707 7e"},
        // an 8SVX annotation of length -8, which the own reader passes on to the decoder
        {"8SVX", "464f524d 00000068 38535658 56484452 00000014 00000064 00000000 00000000 1f400100 00010000 "
                 "414e4e4f fffffff8 00000000 00000000 00000000 00000000 00000000 00000000 00000000 00000000"},
    };
    for (const auto &c : hung) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(1, RefusedInChild(dir.Write("hung.wav", HexBytes(c.hex)), nullptr));
    }

    // Lists the decoder walks to their end still open: information, labels and notes, camera
    // data, a list of another type, and sample data that happens to hold a LIST mark.
    Bytes lists;
    auto chunk = [&](const char *id, const Bytes &body) {
        PutId(lists, id);
        PutLE32(lists, (uint32_t)body.size());
        lists.insert(lists.end(), body.begin(), body.end());
        if (body.size() & 1) lists.push_back(0);
    };
    chunk("LIST", {'I', 'N', 'F', 'O', 'I', 'N', 'A', 'M', 3, 0, 0, 0, 'a', 'b', 0, 0});
    chunk("LIST", {'a', 'd', 't', 'l', 'l', 'a', 'b', 'l', 8, 0, 0, 0, 1, 0, 0, 0, 'c', 'u', 'e', 0,
                   'n', 'o', 't', 'e', 6, 0, 0, 0, 1, 0, 0, 0, 'x', 0});
    chunk("LIST", {'e', 'x', 'i', 'f', 'e', 'v', 'e', 'r', 4, 0, 0, 0, '0', '2', '2', '0', 'e', 'm', 'd', 'l',
                   4, 0, 0, 0, 'c', 'a', 'm', 0});
    chunk("LIST", {'w', 'a', 'v', 'l', 's', 'l', 'n', 't', 4, 0, 0, 0, 0, 0, 0, 0});
    Bytes samples = Ramp(300);
    const Bytes mark = {'L', 'I', 'S', 'T', 12, 0, 0, 0, 'a', 'b', 'c', 'd', 0xFC, 0xFF, 0xFF, 0x7F};
    std::copy(mark.begin(), mark.end(), samples.begin() + 30);
    Bytes listed = Wave(1, 8000, 24, samples);
    listed.insert(listed.begin() + 12, lists.begin(), lists.end());
    listed[4] = (uint8_t)(listed.size() - 8);
    listed[5] = (uint8_t)((listed.size() - 8) >> 8);
    int64_t frames = 0;
    EXPECT_EQ(0, RefusedInChild(dir.Write("listed.wav", listed), &frames));
    EXPECT_EQ(100, frames);
}

// Chunks the decoder reads over or past do not keep a file from opening: tags behind the samples
// cut short at the file's end (a copy broken off), a text of odd length without its pad byte.
TEST(SampleFile, ChunksCutShortOrUnpaddedOpen)
{
    ScratchDir dir;
    const Bytes samples = Ramp(768);
    auto riff = [](const char *type, const Bytes &body, bool bigEndian) {
        Bytes b;
        PutId(b, type);
        if (bigEndian) PutBE32(b, (uint32_t)body.size() + 40);  // as long as before the cut
        else PutLE32(b, (uint32_t)body.size() + 40);
        b.insert(b.end(), body.begin(), body.end());
        return b;
    };
    Bytes cutTags = Wave(1, 8000, 24, samples);
    cutTags.insert(cutTags.end(), {'L', 'I', 'S', 'T', 100, 0, 0, 0, 'I', 'N', 'F', 'O', 'I', 'N', 'A', 'M', 6, 0, 0, 0,
                                   'T', 'i', 't', 'l', 'e', 0, 'I', 'A', 'R', 'T', 20, 0, 0, 0, 'S', 'o', 'm', 'e'});
    cutTags = riff("RIFF", Bytes(cutTags.begin() + 8, cutTags.end()), false);
    Bytes odd = Wave(1, 8000, 24, samples);
    const Bytes text = {'L', 'I', 'S', 'T', 27, 0, 0, 0, 'I', 'N', 'F', 'O', 'I', 'N', 'A', 'M', 3, 0, 0, 0, 'a', 'b',
                        0, 'I', 'A', 'R', 'T', 4, 0, 0, 0, 'x', 'y', 'z', 0, 0};
    odd.insert(odd.begin() + 12, text.begin(), text.end());
    odd = riff("RIFF", Bytes(odd.begin() + 8, odd.end()), false);
    Bytes aiff;
    PutId(aiff, "AIFF");
    PutId(aiff, "COMM");
    PutBE32(aiff, 18);
    aiff.insert(aiff.end(), {0, 1, 0, 0, 1, 0, 0, 24, 0x40, 0x0B, 0xFA, 0, 0, 0, 0, 0, 0, 0});
    PutId(aiff, "SSND");
    PutBE32(aiff, 8 + (uint32_t)samples.size());
    PutBE32(aiff, 0);
    PutBE32(aiff, 0);
    aiff.insert(aiff.end(), samples.begin(), samples.end());
    aiff.insert(aiff.end(), {'A', 'N', 'N', 'O', 0, 0, 0, 40, 'a', ' ', 'n', 'o', 't', 'e'});
    aiff = riff("FORM", aiff, true);
    const struct {
        const char *what;
        Bytes file;
    } cases[] = {{"tags cut short", cutTags}, {"unpadded text", odd}, {"AIFF note cut short", aiff}};
    for (const auto &c : cases) {
        int64_t frames = 0;
        EXPECT_EQ(0, RefusedInChild(dir.Write("f", c.file), &frames)) << c.what;
        EXPECT_EQ(256, frames) << c.what;
    }
}

// A wave of the format written by libsndfile with a LIST INFO chunk holding the title in front of
// its samples: white noise, quiet (a few steps of 24 bits, as in a silent stretch of a recording)
// or loud. "" when libsndfile cannot write the format here.
std::string WriteTitledWave(const ScratchDir &dir, int format, int channels, int rate, int frames,
                            const std::string &title, bool loud)
{
    std::string p = dir.path + "/titled" + std::to_string(format) + "-" + std::to_string(title.size()) +
                    (loud ? "-loud.wav" : "-quiet.wav");
    SNDFILE *f = SndfileForWriting(p, format, channels, rate);
    if (!f) return "";
    sf_set_string(f, SF_STR_TITLE, title.c_str());
    std::vector<float> noise((size_t)frames * channels);
    uint32_t seed = 12345;
    for (float &v : noise) {
        seed = seed * 1103515245u + 12345u;
        v = ((float)(seed >> 8) / (1 << 24) * 2 - 1) * (loud ? 0.95f : 1e-5f);
    }
    sf_writef_float(f, noise.data(), frames);
    sf_close(f);
    return p;
}

// Waves of every format the decoder reads in WAV, RF64 and RIFX files, titled with 1 to 12
// letters as recording programs title them, over quiet and loud noise, open as music with the
// frames and rate the decoder finds in them (the LIST chunk's texts and the quiet samples once
// passed for lengths that would send the decoder back).
TEST(SampleFile, TitledWavesOfEveryFormatOpen)
{
    ScratchDir dir;
    const struct {
        int format, channels, rate;
    } formats[] = {
        {SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 1, 8000},   {SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 8000},
        {SF_FORMAT_WAV | SF_FORMAT_PCM_24, 1, 8000},   {SF_FORMAT_WAV | SF_FORMAT_PCM_32, 1, 8000},
        {SF_FORMAT_WAV | SF_FORMAT_FLOAT, 1, 8000},    {SF_FORMAT_WAV | SF_FORMAT_DOUBLE, 1, 8000},
        {SF_FORMAT_WAV | SF_FORMAT_ULAW, 1, 8000},     {SF_FORMAT_WAV | SF_FORMAT_ALAW, 1, 8000},
        {SF_FORMAT_WAV | SF_FORMAT_IMA_ADPCM, 2, 8000}, {SF_FORMAT_WAV | SF_FORMAT_MS_ADPCM, 1, 8000},
        {SF_FORMAT_WAV | SF_FORMAT_GSM610, 1, 8000},   {SF_FORMAT_WAVEX | SF_FORMAT_PCM_16, 3, 8000},
        {SF_FORMAT_WAVEX | SF_FORMAT_PCM_24, 6, 8000}, {SF_FORMAT_RF64 | SF_FORMAT_PCM_24, 1, 8000},
        {SF_FORMAT_RF64 | SF_FORMAT_FLOAT, 2, 8000},   {SF_FORMAT_WAV | SF_FORMAT_PCM_24 | SF_ENDIAN_BIG, 1, 8000},
        {SF_FORMAT_WAV | SF_FORMAT_PCM_16 | SF_ENDIAN_BIG, 1, 8000},
    };
    const std::string letters = "Mixdown Take";
    int written = 0;
    for (const auto &c : formats)
        for (size_t n = 1; n <= letters.size(); n++)
            for (bool loud : {false, true}) {
                std::string title = letters.substr(0, n);
                std::string path = WriteTitledWave(dir, c.format, c.channels, c.rate, 2 * c.rate, title, loud);
                if (path.empty()) continue;
                written++;
                SF_INFO info = {};
                SNDFILE *f = sf_open(path.c_str(), SFM_READ, &info);
                ASSERT_NE(nullptr, f) << path;
                sf_close(f);
                SampleFile *sf = nullptr;
                ASSERT_EQ(0, OpenSampleFile(path.c_str(), 1, &sf)) << std::hex << c.format << " title " << title
                                                                     << (loud ? " loud" : " quiet");
                EXPECT_EQ(info.frames, sf->frames) << path;
                EXPECT_EQ(c.rate, sf->rate) << path;
                CloseSampleFile(sf);
                remove(path.c_str());
            }
    EXPECT_GE(written, 14 * 24);
    // a minute of quiet 24-bit noise at 48 kHz titled with three letters
    std::string minute = WriteTitledWave(dir, SF_FORMAT_WAV | SF_FORMAT_PCM_24, 1, 48000, 60 * 48000, "Mix", false);
    SampleFile *sf = nullptr;
    ASSERT_EQ(0, OpenSampleFile(minute.c_str(), 1, &sf));
    EXPECT_EQ(60 * 48000, sf->frames);
    CloseSampleFile(sf);
}

TEST(SampleFile, CompressedFilesStreamAsMusicOnly)
{
    ScratchDir dir;
    std::string mp3 = WriteWithSndfile(dir, "tone.mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 1, 44100);
    if (mp3.empty()) GTEST_SKIP() << "libsndfile cannot write MPEG here";
    SampleBuffer *b;
    uint32_t size;
    int rate, code;
    EXPECT_EQ(1279, LoadSampleFile(mp3.c_str(), &b, &size, &rate, &code));
    int kind;
    void *decoder;
    ASSERT_EQ(0, LoadMusicFile(mp3.c_str(), &kind, &decoder));
    ASSERT_EQ(MUSIC_STREAM, kind);
    SampleFile *sf = static_cast<SampleFile *>(decoder);
    EXPECT_EQ(0, sf->bits);
    EXPECT_STREQ("MPEG Audio", GetSampleFormatName(sf));
    EXPECT_GT(sf->bitRate, 0);
    std::vector<float> pcm(4096);
    int end = 0;
    EXPECT_EQ(4096, ReadSampleData(sf, pcm.data(), 4096, &end));
    EXPECT_EQ(0, end);
    CloseSampleFile(sf);
}

// Decoders that keep their own place in the file (MPEG) or cannot seek at all (GSM 6.10) read
// on to the last frame in the one-second steps of a stream, with the values libsndfile decodes;
// a rewind at the end, a seek ahead and a seek back then deliver the frames from there.
TEST(SampleFile, PlatformStreamsReadOnAndSeek)
{
    ScratchDir dir;
    for (const StreamFormat &c : HardToSeekFormats) {
        std::string path = WriteWithSndfile(dir, c.name, c.format, 1, c.rate * 3, c.rate);
        if (path.empty()) GTEST_SKIP() << "libsndfile cannot write " << c.name << " here";
        SF_INFO info = {};
        SNDFILE *f = sf_open(path.c_str(), SFM_READ, &info);
        ASSERT_NE(nullptr, f) << c.name;
        std::vector<float> decoded((size_t)info.frames);
        ASSERT_EQ(info.frames, sf_readf_float(f, decoded.data(), info.frames)) << c.name;
        sf_close(f);

        SampleFile *sf = nullptr;
        ASSERT_EQ(0, OpenSampleFile(path.c_str(), 1, &sf)) << c.name;
        ASSERT_EQ(info.frames, sf->frames) << c.name;
        std::vector<float> pcm(decoded.size() + c.rate);
        int64_t got = 0;
        int end = 0;
        while (!end && got < sf->frames) {
            int64_t n = ReadSampleData(sf, &pcm[got], c.rate, &end);
            if (n == 0) break;
            got += n;
        }
        EXPECT_EQ(info.frames, got) << c.name;
        for (int64_t i = 0; i < got; i++) ASSERT_NEAR(decoded[i], pcm[i], 1e-4) << c.name << " frame " << i;
        for (int64_t from : {(int64_t)0, info.frames / 2, info.frames / 4}) {
            SeekSampleFile(sf, from);
            ASSERT_EQ(c.rate, ReadSampleData(sf, pcm.data(), c.rate, nullptr)) << c.name << " from " << from;
            for (int64_t i = 0; i < c.rate; i++)
                ASSERT_NEAR(decoded[from + i], pcm[i], 1e-4) << c.name << " from " << from << " frame " << i;
        }
        CloseSampleFile(sf);
    }
}

// A file named longer than its bytes (a linked file declared so): the name, else the path.
std::string NamedLonger(const std::string &path, int64_t declared, char *linked)
{
    if (!declared) return path;
    if (!MakeChunkName("music.ogg", linked, KV_PATH_SIZE, 0, (uint32_t)declared, 0, path.c_str(), nullptr))
        return "";
    return linked;
}

// An Ogg file whose end the decoder cannot find (cut short in the middle of a page, or named
// longer than its bytes) opens with the length the decoder delivers when it reads it to its
// end, to the frame: whatever its codec, wherever its granule positions start, and when it is
// two streams joined under one serial number; and it opens without its length as IsMusic opens
// it. Its duration, a read to its end and a seek within it agree with that length; a whole file
// keeps the length the decoder reports. A stream marked ended on its first sound page ends
// there, as the decoder ends it once it has been sought; one marked ended on its header page
// plays on.
TEST(SampleFile, OggFilesOfAnUnknownLengthOpenWithTheLengthTheyDecodeTo)
{
    ScratchDir dir;
    Bytes whole = OggVorbisTone(dir.path + "/whole.ogg", 20);
    if (whole.empty()) GTEST_SKIP() << "libsndfile cannot write Ogg Vorbis here";
    const Bytes opus = OggTone(dir.path + "/opus.ogg", SF_FORMAT_OPUS, 8, 48000);
    ASSERT_FALSE(opus.empty());
    Bytes cut = CutInTheMiddleOfAPage(whole);
    // The same cut with a byte of its last whole page spoilt: the decoder passes that page over,
    // and so must the length.
    Bytes spoilt = cut;
    static const uint8_t capture[4] = {'O', 'g', 'g', 'S'};
    auto partial = std::find_end(spoilt.begin(), spoilt.end(), capture, capture + 4);
    auto lastWhole = std::find_end(spoilt.begin(), partial, capture, capture + 4);
    ASSERT_NE(partial, lastWhole);
    lastWhole[40] ^= 0x55;
    // Two streams of one serial number (a file joined to itself), cut in the second: the decoder
    // ends with the first stream's end-of-stream page.
    Bytes twice = whole;
    twice.insert(twice.end(), whole.begin(), whole.end());
    const Bytes twiceCut = OggCutInPage(twice, OggPages(whole).size() + OggPages(whole).size() / 2);
    Bytes opusTwice = opus;
    opusTwice.insert(opusTwice.end(), opus.begin(), opus.end());
    // The first sound page marked the stream's last: a decoder just opened reads on past the
    // mark, one that has been sought ends there.
    Bytes endMarkedEarly = whole;
    const OggPageSpan firstSound = OggPages(whole)[2];
    endMarkedEarly[firstSound.first + 5] |= 4;
    Reseal(endMarkedEarly, firstSound);
    // The page of the comment and setup headers marked the stream's last: the decoder forgets
    // the mark with the headers read, and plays on, before and after a seek.
    Bytes endMarkedOnHeaders = whole;
    const OggPageSpan headerPage = OggPages(whole)[1];
    endMarkedOnHeaders[headerPage.first + 5] |= 4;
    Reseal(endMarkedOnHeaders, headerPage);
    const Bytes headersMarkedCut(endMarkedOnHeaders.begin(), endMarkedOnHeaders.begin() + (long)whole.size() * 8 / 10);
    Bytes headersMarkedZeros = endMarkedOnHeaders;
    headersMarkedZeros.insert(headersMarkedZeros.end(), 3000, 0);
    // An Opus header naming an original rate of 2^31 Hz and more: Opus decodes at 48 kHz
    // whatever rate it names.
    Bytes opusRateBeyond = opus;
    opusRateBeyond[OggPages(opus)[0].first + 27 + 1 + 15] = 0x80;
    Reseal(opusRateBeyond, OggPages(opus)[0]);
    std::string wholePath = dir.Write("whole.ogg", whole), cutPath = dir.Write("cut.ogg", cut);

    struct Case {
        const char *what;
        std::string path;
        int rate;
        int64_t declared;       // bytes named by a linked file's name, 0 for the plain path
        bool sought = false;    // judged by what the decoder delivers once sought
    } cases[] = {
        {"whole", wholePath, 44100, 0},
        {"cut", cutPath, 44100, 0},
        {"cut, its last whole page spoilt", dir.Write("spoilt.ogg", spoilt), 44100, 0},
        {"whole, linked past its end", wholePath, 44100, (int64_t)whole.size() + 300000},
        {"cut, linked past its end", cutPath, 44100, (int64_t)cut.size() + 300000},
        // granule positions from 100 s on, as a recording of a live stream has them
        {"cut, starting at 100 s", dir.Write("late.ogg", CutInTheMiddleOfAPage(OggShifted(whole, 100 * 44100))),
         44100, 0},
        {"cut, starting at 1", dir.Write("late1.ogg", CutInTheMiddleOfAPage(OggShifted(whole, 1))), 44100, 0},
        {"joined to itself, cut in the second", dir.Write("twice.ogg", twiceCut), 44100, 0},
        {"Opus, cut", dir.Write("opus_cut.ogg", CutInTheMiddleOfAPage(opus)), 48000, 0},
        {"Opus, cut, starting at 100 s",
         dir.Write("opus_late.ogg", CutInTheMiddleOfAPage(OggShifted(opus, 100 * 48000))), 48000, 0},
        {"Opus, joined to itself, cut in the second",
         dir.Write("opus_twice.ogg", OggCutInPage(opusTwice, OggPages(opus).size() + 3)), 48000, 0},
        {"cut, its first sound page marked the last", dir.Write("early.ogg", CutInTheMiddleOfAPage(endMarkedEarly)),
         44100, 0, true},
        {"cut at 80 %, its header page marked the last", dir.Write("hmark_cut.ogg", headersMarkedCut), 44100, 0},
        {"cut at 80 %, its header page marked the last, sought",
         dir.Write("hmark_cut_sought.ogg", headersMarkedCut), 44100, 0, true},
        {"zeros behind, its header page marked the last", dir.Write("hmark_zeros.ogg", headersMarkedZeros), 44100, 0},
        {"Opus, cut, naming 2^31 Hz", dir.Write("opus_rate.ogg", CutInTheMiddleOfAPage(opusRateBeyond)), 48000, 0},
    };
    for (const Case &c : cases) {
        const int64_t decoded = DecodedFrames(c.path, c.sought);
        ASSERT_GT(decoded, 0) << c.what;
        char linked[KV_PATH_SIZE];
        const std::string name = NamedLonger(c.path, c.declared, linked);
        SampleFile *sf = nullptr;
        // what IsMusic asks: opened without its length
        ASSERT_EQ(0, OpenSampleFile(name.c_str(), 0, &sf)) << c.what;
        CloseSampleFile(sf);
        ASSERT_EQ(0, OpenSampleFile(name.c_str(), 1, &sf)) << c.what;
        EXPECT_EQ(c.rate, sf->rate) << c.what;
        EXPECT_EQ(decoded, sf->frames) << c.what;
        EXPECT_EQ(decoded * 1000 / c.rate, StreamDurationMs(sf)) << c.what;

        std::vector<float> block((size_t)44100 * 2);
        int64_t read = 0, n;
        int end = 0;
        while (!end && (n = ReadSampleData(sf, block.data(), 44100, &end)) > 0) read += n;
        EXPECT_EQ(decoded, read) << c.what;

        SeekSampleFile(sf, sf->frames / 2);
        EXPECT_EQ(sf->frames / 2, sf->position) << c.what;
        EXPECT_EQ(4096, ReadSampleData(sf, block.data(), 4096, nullptr)) << c.what;
        CloseSampleFile(sf);
    }
}

// A long stream whose end the decoder cannot find gets its whole length, however long the
// decoder would take to decode it, and the same however busy the machine: more than twenty
// minutes of Opus and of Vorbis cut short. The decoder is the judge: a stream of the same sound pages repeated three
// and four times, cut at the same page of the last pass, tells what every pass adds.
TEST(SampleFile, LongStreamsOfAnUnknownLengthAreCountedWhole)
{
    ScratchDir dir;
    struct Case {
        const char *what;
        int codec, rate;
    } cases[] = {{"Opus", SF_FORMAT_OPUS, 48000}, {"Vorbis", SF_FORMAT_VORBIS, 44100}};
    for (const Case &c : cases) {
        const Bytes pass = OggTone(dir.path + "/pass.ogg", c.codec, 2, c.rate);
        ASSERT_FALSE(pass.empty()) << c.what;
        size_t pagesPerPass = 0;
        auto cutIn = [&](int passes) {
            Bytes ogg = OggRepeated(pass, passes, &pagesPerPass);
            const size_t headers = OggPages(ogg).size() - (size_t)passes * pagesPerPass;
            return OggCutInPage(ogg, headers + (size_t)(passes - 1) * pagesPerPass + pagesPerPass / 2);
        };
        const int64_t three = DecodedFrames(dir.Write("three.ogg", cutIn(3)));
        const int64_t four = DecodedFrames(dir.Write("four.ogg", cutIn(4)));
        ASSERT_GT(three, 0) << c.what;
        const int passes = 900;
        const std::string path = dir.Write("long.ogg", cutIn(passes));
        const int64_t expected = three + (passes - 3) * (four - three);
        // Once on its own, once with every processor kept busy.
        for (int loaded = 0; loaded < 2; loaded++) {
            std::atomic<bool> stop{false};
            std::vector<std::thread> busy;
            for (unsigned i = 0; loaded && i < std::thread::hardware_concurrency(); i++)
                busy.emplace_back([&stop] {
                    while (!stop.load(std::memory_order_acquire)) {
                    }
                });
            SampleFile *sf = nullptr;
            const int code = OpenSampleFile(path.c_str(), 1, &sf);
            stop.store(true, std::memory_order_release);
            for (std::thread &t : busy) t.join();
            ASSERT_EQ(0, code) << c.what;
            EXPECT_EQ(expected, sf->frames) << c.what;
            EXPECT_GT(StreamDurationMs(sf), 20 * 60 * 1000) << c.what;
            CloseSampleFile(sf);
        }
    }
}

// Ogg files whose granule positions lie: a whole one whose last page claims a position no file of
// its size could reach (2^62), one whose last page lies below where the stream began, and one cut
// short whose first sound page claims 2^39 with the pages behind it going back. The file is
// refused when the decoder refuses it, its length is otherwise the frames the decoder delivers,
// and reads at places a script may seek to end.
TEST(SampleFile, GranulePositionsThatLieAreNeitherLengthsNorSeekTargets)
{
    ScratchDir dir;
    const Bytes vorbis = OggVorbisTone(dir.path + "/whole.ogg", 2);
    if (vorbis.empty()) GTEST_SKIP() << "libsndfile cannot write Ogg Vorbis here";
    const Bytes opus = OggTone(dir.path + "/opus.ogg", SF_FORMAT_OPUS, 6, 16000);
    ASSERT_FALSE(opus.empty());
    auto claims = [](Bytes ogg, size_t page, int64_t granule) {
        OggPageSpan p = OggPages(ogg).at(page);
        SetOggGranule(ogg, p, granule);
        Reseal(ogg, p);
        return ogg;
    };
    const size_t firstSound = 2;    // libsndfile's writer gives each codec two header pages
    ASSERT_GT(OggGranule(opus, OggPages(opus)[firstSound]), 0);
    const struct {
        const char *what;
        std::string path;
    } cases[] = {
        {"Vorbis, 2^62 at its end",
         dir.Write("claims.ogg", claims(vorbis, OggPages(vorbis).size() - 1, (int64_t)1 << 62))},
        {"Opus, its end before its start", dir.Write("before.ogg", claims(opus, OggPages(opus).size() - 1, 100))},
        {"Opus, cut, 2^39 at its start",
         dir.Write("back.ogg", OggCutInPage(claims(opus, firstSound, (int64_t)1 << 39), 5))},
    };
    for (const auto &c : cases) {
        const int64_t decoded = DecodedFrames(c.path);
        ASSERT_NE(0, decoded) << c.what;
        int64_t answer = 0;
        const bool ended = RunBounded(
            [&]() -> int64_t {
                SampleFile *sf = nullptr;
                if (OpenSampleFile(c.path.c_str(), 1, &sf) != 0) return -1;
                const int64_t frames = sf->frames;
                std::vector<float> block((size_t)4096 * 2);
                int read = 1;
                for (int64_t at : {frames / 2, frames - 1, (int64_t)0, frames / 3}) {
                    SeekSampleFile(sf, at);
                    read = read && ReadSampleData(sf, block.data(), 4096, nullptr) > 0;
                }
                CloseSampleFile(sf);
                return read ? frames : -2;
            },
            5000, &answer);
        ASSERT_TRUE(ended) << c.what;
        EXPECT_EQ(decoded, answer) << c.what;
    }
}

// An Ogg Vorbis file whose header packets the decoder gives up on, or whose headers cannot set up
// a decoder, is refused as the decoder refuses a file it cannot open, whole or cut short, and
// with a tag in front. The decoder gives up on the first kinds only after it made its Vorbis
// header record, and leaves it behind (the leak checker of the sanitizer build tells, after
// twenty opens of each); it opens the others, and a seek or a read in them crashes libvorbis.
TEST(SampleFile, OggVorbisFilesWithBrokenHeadersAreRefused)
{
    ScratchDir dir;
    const Bytes whole = OggVorbisTone(dir.path + "/whole.ogg", 1);
    if (whole.empty()) GTEST_SKIP() << "libsndfile cannot write Ogg Vorbis here";
    const auto pages = OggPages(whole);
    ASSERT_GE(pages.size(), 3u);
    // libsndfile puts the identification header alone on the first page and the comment header
    // at the start of the second.
    const size_t ident = pages[0].first + 27 + whole[pages[0].first + 26];
    const size_t comment = pages[1].first + 27 + whole[pages[1].first + 26];
    ASSERT_EQ(0, memcmp(&whole[ident], "\x01vorbis", 7));
    ASSERT_EQ(0, memcmp(&whole[comment], "\x03vorbis", 7));

    Bytes spoiltComment = whole;    // a byte of the comment header changed: its page fails its checksum
    spoiltComment[comment + 12] ^= 0x5a;
    Bytes vendorTooLong = whole;    // a vendor string longer than the packet
    vendorTooLong[comment + 10] = 0x7f;
    Reseal(vendorTooLong, pages[1]);
    Bytes otherVersion = whole;     // an identification header of Vorbis version 1
    otherVersion[ident + 7] = 1;
    Reseal(otherVersion, pages[0]);
    const Bytes identOnly(whole.begin(), whole.begin() + (long)pages[1].first);
    Bytes commentPageLost(whole.begin(), whole.begin() + (long)pages[1].first);
    commentPageLost.insert(commentPageLost.end(), whole.begin() + (long)pages[2].first, whole.end());
    Bytes numberedFive = whole;     // a first page numbered 5: the second then follows a hole
    numberedFive[pages[0].first + 18] = 5;
    Reseal(numberedFive, pages[0]);
    // A comment header of 200 KB over many pages, the first of them marked the stream's last.
    const std::string text(200000, 'c');
    Bytes endInComment = OggTone(dir.path + "/long_comment.ogg", SF_FORMAT_VORBIS, 1, 44100, text.c_str());
    ASSERT_GT(OggPages(endInComment).size(), 4u);
    const OggPageSpan commentPage = OggPages(endInComment)[1];
    endInComment[commentPage.first + 5] |= 4;
    Reseal(endInComment, commentPage);
    const Bytes cannotDecode = SetupThatCannotDecode(OggVorbisTone(dir.path + "/four.ogg", 4));
    ASSERT_FALSE(cannotDecode.empty());

    struct Case {
        const char *name;
        Bytes bytes;
        bool decoderOpensIt;
    } cases[] = {
        {"spoilt_comment.ogg", spoiltComment, false},
        {"vendor_too_long.ogg", vendorTooLong, true},
        {"other_version.ogg", otherVersion, false},
        {"ident_only.ogg", identOnly, false},
        {"comment_page_lost.ogg", commentPageLost, false},
        {"numbered_five.ogg", numberedFive, false},
        {"end_in_comment.ogg", endInComment, false},
        {"tagged_other_version.ogg", Id3Tagged(otherVersion, 300), false},
        {"cannot_decode.ogg", cannotDecode, true},
        {"cannot_decode_cut.ogg", CutInTheMiddleOfAPage(cannotDecode), true},
    };
    for (const Case &c : cases) {
        std::string path = dir.Write(c.name, c.bytes);
        // Whether the decoder opens the file, asked in a child process: where it gives up it
        // leaves its record behind, and the leak checker would count that against the test.
        int64_t opens = -1;
        ASSERT_TRUE(RunBounded(
            [&]() -> int64_t {
                SF_INFO info = {};
                SNDFILE *decoder = sf_open(path.c_str(), SFM_READ, &info);
                if (decoder) sf_close(decoder);
                return decoder != nullptr;
            },
            5000, &opens));
        EXPECT_EQ(c.decoderOpensIt, opens == 1) << c.name;
        for (int open = 0; open < 20; open++) {
            SampleFile *sf = nullptr;
            ASSERT_EQ(1235, OpenSampleFile(path.c_str(), open % 2, &sf)) << c.name;
        }
    }
}

// Ogg files libsndfile writes open whole, whatever their length and channels, and however long
// the strings of their comment header (several pages of it).
TEST(SampleFile, OggFilesTheDecoderWritesOpen)
{
    ScratchDir dir;
    const std::string longText(60000, 'k');
    struct Case {
        const char *name;
        int format, channels, frames;
        const char *text;
    } cases[] = {
        {"short_mono.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 1, 300, nullptr},
        {"stereo.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 2, 3 * 44100, nullptr},
        {"long_strings.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 2, 44100, longText.c_str()},
        {"opus.ogg", SF_FORMAT_OGG | SF_FORMAT_OPUS, 1, 48000, "opus"},
    };
    for (const Case &c : cases) {
        const std::string path = dir.path + "/" + c.name;
        SNDFILE *f = SndfileForWriting(path, c.format, c.channels, c.format & SF_FORMAT_OPUS ? 48000 : 44100);
        if (!f) continue;
        if (c.text) {
            sf_set_string(f, SF_STR_TITLE, c.text);
            sf_set_string(f, SF_STR_COMMENT, c.text);
            sf_set_string(f, SF_STR_ARTIST, c.text);
        }
        std::vector<float> pcm((size_t)c.frames * c.channels);
        for (size_t i = 0; i < pcm.size(); i++) pcm[i] = (float)(0.3 * sin((double)i * 0.03));
        sf_writef_float(f, pcm.data(), c.frames);
        sf_close(f);
        SampleFile *sf = nullptr;
        ASSERT_EQ(0, OpenSampleFile(path.c_str(), 1, &sf)) << c.name;
        EXPECT_EQ(c.channels, sf->channels) << c.name;
        EXPECT_NEAR((double)c.frames, (double)sf->frames, 2048.0) << c.name;
        CloseSampleFile(sf);
    }
}

// The position of a stream that loops stays within its duration: a clock started three and a
// half durations ago stands half way through the pass.
TEST(SampleFile, ALoopingCutOggStreamsPositionStaysWithinItsLength)
{
    ScratchDir dir;
    Bytes whole = OggVorbisTone(dir.path + "/whole.ogg", 20);
    if (whole.empty()) GTEST_SKIP() << "libsndfile cannot write Ogg Vorbis here";
    std::string path = dir.Write("cut.ogg", CutInTheMiddleOfAPage(whole));
    SampleFile *sf = nullptr;
    ASSERT_EQ(0, OpenSampleFile(path.c_str(), 1, &sf));
    const int64_t duration = StreamDurationMs(sf);
    ASSERT_GT(duration, 8000);
    ASSERT_LT(duration, 12000);
    OsTimeVal now, ago = {(uint32_t)(duration * 7 / 2 / 1000), (uint32_t)(duration * 7 / 2 % 1000 * 1000)};
    OsGetSysTime(&now);
    OsSubTime(&now, &ago);
    sf->startTime = now;
    int64_t position = StreamPositionMs(sf);
    EXPECT_GE(position, duration / 2 - 50);
    EXPECT_LT(position, duration / 2 + 2000);
    CloseSampleFile(sf);
}

// A FLAC stream whose STREAMINFO names no length opens with the length the decoder delivers
// when it reads it to its end (the judge), found by walking its frames: in two channels and in
// eight at 192 kHz, of a fixed block size and of one that varies, cut in the middle of a frame, with
// zeros, other bytes or an ID3v1 tag behind, with an ID3v2 tag in front, numbered from other than
// its first frame (as a stream taken up in the middle has it), and numbered beyond what its
// bytes hold. A read to its end delivers as many frames; a seek to its last frames is taken.
TEST(SampleFile, FlacStreamsWithoutALengthOpenWithTheLengthTheyDecodeTo)
{
    ScratchDir dir;
    const FlacStream stereo = FlacEncode(2, 44100, 44100 * 3 + 1000, 4096);
    const FlacStream eight = FlacEncode(8, 192000, 192000 + 333, 4608);
    const FlacStream first = FlacEncode(2, 44100, 44100 + 100, 4096), second = FlacEncode(2, 44100, 30000, 1152);
    ASSERT_FALSE(stereo.frames.empty() || eight.frames.empty() || first.frames.empty() || second.frames.empty());
    const Bytes whole = stereo.Whole();
    const Bytes varying = FlacJoined(first, second).Whole();
    auto behind = [](Bytes b, const Bytes &more) {
        b.insert(b.end(), more.begin(), more.end());
        return b;
    };
    Bytes noise;
    for (uint32_t x = 12345; noise.size() < 5000;) noise.push_back((uint8_t)((x = x * 1103515245 + 12345) >> 16));
    // the last two frames numbered as no stream of these bytes reaches: the frames are decoded
    FlacStream liar = stereo;
    for (size_t i = liar.frames.size() - 2; i < liar.frames.size(); i++)
        liar.frames[i] = FlacRenumbered(liar.frames[i], false, ((uint64_t)1 << 30) + i);
    Bytes id3v1 = {'T', 'A', 'G'};
    id3v1.resize(128, ' ');
    const struct {
        const char *what;
        Bytes file;
        int rate;
    } cases[] = {
        {"stereo", whole, 44100},
        {"8 channels at 192 kHz", eight.Whole(), 192000},
        {"a varying block size", varying, 44100},
        {"renumbered by samples", FlacVariable(stereo).Whole(), 44100},
        {"cut in a frame", Bytes(whole.begin(), whole.begin() + (long)whole.size() * 8 / 10), 44100},
        {"a varying block size, cut", Bytes(varying.begin(), varying.end() - 700), 44100},
        {"zeros behind", behind(whole, Bytes(3000, 0)), 44100},
        {"other bytes behind", behind(whole, noise), 44100},
        {"cut, other bytes behind", behind(Bytes(whole.begin(), whole.end() - 1234), noise), 44100},
        {"an ID3v1 tag behind", behind(whole, id3v1), 44100},
        {"an ID3v2 tag in front", Id3Tagged(whole, 300), 44100},
        {"numbered beyond its bytes", liar.Whole(), 44100},
        {"numbered from its tenth frame", FlacStream{stereo.head, {stereo.frames.begin() + 10, stereo.frames.end()}, {}}.Whole(),
         44100},
    };
    for (const auto &c : cases) {
        const std::string path = dir.Write("stream.flac", c.file);
        const int64_t decoded = DecodedFrames(path);
        ASSERT_GT(decoded, 0) << c.what;
        SampleFile *sf = nullptr;
        ASSERT_EQ(0, OpenSampleFile(path.c_str(), 1, &sf)) << c.what;
        EXPECT_EQ(c.rate, sf->rate) << c.what;
        EXPECT_EQ(decoded, sf->frames) << c.what;
        std::vector<float> block((size_t)4096 * sf->channels);
        int64_t read = 0, n;
        int end = 0;
        while (!end && (n = ReadSampleData(sf, block.data(), 4096, &end)) > 0) read += n;
        EXPECT_EQ(decoded, read) << c.what;
        SeekSampleFile(sf, sf->frames - 1000);
        EXPECT_EQ(1000, ReadSampleData(sf, block.data(), 4096, &end)) << c.what;
        CloseSampleFile(sf);
    }
}

// A length-less FLAC stream longer than any decode at the open would go (2^28 frames) gets its
// whole length: frames of silence repeated and renumbered, the decoder judging a short run of
// the same frames. Its last frames are read after a seek.
TEST(SampleFile, LongFlacStreamsWithoutALengthOpenWhole)
{
    ScratchDir dir;
    const FlacStream one = FlacEncode(8, 192000, 4096, 4096, true);
    ASSERT_EQ(1u, one.frames.size());
    auto repeated = [&](int count) {
        FlacStream s = one;
        s.frames.clear();
        for (int i = 0; i < count; i++) s.frames.push_back(FlacRenumbered(one.frames[0], false, (uint64_t)i));
        return s.Whole();
    };
    ASSERT_EQ(10 * 4096, DecodedFrames(dir.Write("short.flac", repeated(10))));
    const int count = (1 << 28) / 4096 + 64;
    SampleFile *sf = nullptr;
    ASSERT_EQ(0, OpenSampleFile(dir.Write("long.flac", repeated(count)).c_str(), 1, &sf));
    EXPECT_EQ((int64_t)count * 4096, sf->frames);
    std::vector<float> block((size_t)4096 * 8);
    SeekSampleFile(sf, sf->frames - 4096);
    int end = 0;
    EXPECT_EQ(4096, ReadSampleData(sf, block.data(), 4096, &end));
    CloseSampleFile(sf);
}

// A silent frame of eight channels at 192 kHz of the largest block libsndfile takes (65535),
// numbered 0, 1, then every second number from 4 on (gaps the decoder fills with silence).
FlacStream SilentFramesWithGaps(int count)
{
    FlacStream s = FlacEncode(8, 192000, 65535, 65535, true);
    if (s.frames.size() != 1) return FlacStream();
    const Bytes one = s.frames[0];
    s.frames.clear();
    for (int i = 0; i < count; i++) s.frames.push_back(FlacRenumbered(one, false, i < 2 ? (uint64_t)i : (uint64_t)(2 * i)));
    return s;
}

// The stream with a byte of one frame's header changed and both its checksums made good, and
// with a padding block behind its metadata that puts its first frame at `firstFrameAt` (0:
// none).
Bytes WithHeaderByte(const FlacStream &s, size_t frame, size_t at, uint8_t value, size_t firstFrameAt = 0)
{
    FlacStream changed = s;
    changed.frames[frame][at] = value;
    changed.frames[frame] = FlacRenumbered(changed.frames[frame], false, frame);
    if (firstFrameAt) {
        size_t last = 4;
        while (!(changed.head[last] & 0x80))
            last += 4 + (size_t)(changed.head[last + 1] << 16 | changed.head[last + 2] << 8 | changed.head[last + 3]);
        changed.head[last] &= 0x7f;
        const size_t length = firstFrameAt - changed.head.size() - 4;
        changed.head.insert(changed.head.end(), {0x81, (uint8_t)(length >> 16), (uint8_t)(length >> 8), (uint8_t)length});
        changed.head.resize(firstFrameAt, 0);
    }
    return changed.Whole();
}

// FLAC streams that name no length whose lengths only a walk through all their frames tells,
// and one that decodes to nothing: silent frames numbered with gaps (libFLAC fills each with
// silence, of which libsndfile delivers a sample at least; how much more depends on the size of
// its reads), a megabyte of them with a byte behind; a frame before the last whose rate code
// says another rate (libFLAC takes it); and a first frame whose block size code says 4608 for
// its 4096, lying across the end of the decoder's first 8 KB of the file (libsndfile stops the
// decoder when it reads on after the fault: nothing decodes, and OpenMusic and IsMusic refuse
// it alike).
TEST(SampleFile, FlacStreamsWithoutALengthOpenWithEveryFrameCounted)
{
    ScratchDir dir;
    const FlacStream hundred = SilentFramesWithGaps(100);
    FlacStream megabyte = SilentFramesWithGaps(30000);
    ASSERT_FALSE(hundred.frames.empty() || megabyte.frames.empty());
    Bytes behind = megabyte.Whole();
    behind.push_back(0);
    const FlacStream voice = FlacEncode(1, 8000, 12000, 4096), shortBlocks = FlacEncode(1, 8000, 12000, 1152);
    ASSERT_EQ(3u, voice.frames.size());
    ASSERT_EQ(11u, shortBlocks.frames.size());
    ASSERT_EQ(0xc4, voice.frames[0][2]);    // block size code 12 (4096), rate code 4 (8 kHz)
    ASSERT_EQ(0x34, shortBlocks.frames[9][2]);  // block size code 3 (1152)
    const struct {
        const char *what;
        Bytes file;
        int code;
        int64_t frames;         // with code 0
        bool judged;            // libsndfile's count does not depend on its read size
    } cases[] = {
        {"100 silent frames, gaps in their numbers", hundred.Whole(), 0, 100 * 65535 + 98, false},
        {"a megabyte of them, a byte behind", behind, 0, 30000 * (int64_t)65535 + 29998, false},
        {"a frame before the last of another rate", WithHeaderByte(shortBlocks, 9, 2, 0x3a), 0, 12000, true},
        {"a first frame of another block size", WithHeaderByte(voice, 0, 2, 0x54, 8192 - 64), 1294, 0, true},
    };
    for (const auto &c : cases) {
        const std::string path = dir.Write("stream.flac", c.file);
        if (c.judged) {
            EXPECT_EQ(c.frames, DecodedFrames(path)) << c.what;
        }
        for (int streaming : {1, 0}) {
            SampleFile *sf = nullptr;
            ASSERT_EQ(c.code, OpenSampleFile(path.c_str(), streaming, &sf)) << c.what;
            if (c.code == 0 && streaming) {
                EXPECT_EQ(c.frames, sf->frames) << c.what;
            }
            CloseSampleFile(sf);
        }
    }
    // The length the first case plays for, in milliseconds
    SampleFile *sf = nullptr;
    ASSERT_EQ(0, OpenSampleFile(dir.Write("stream.flac", hundred.Whole()).c_str(), 1, &sf));
    EXPECT_EQ(34133, StreamDurationMs(sf));
    CloseSampleFile(sf);
}

// The samples libsndfile decodes from the whole file, interleaved, as floats.
std::vector<float> DecodedSamples(const std::string &path, int *channels)
{
    SF_INFO info = {};
    SNDFILE *f = sf_open(path.c_str(), SFM_READ, &info);
    std::vector<float> all;
    *channels = info.channels;
    if (!f) return all;
    std::vector<float> block((size_t)4096 * info.channels);
    sf_count_t n;
    while ((n = sf_readf_float(f, block.data(), 4096)) > 0) all.insert(all.end(), block.begin(), block.begin() + n * info.channels);
    sf_close(f);
    return all;
}

// FLAC streams that name no length, as an encoder writing to a pipe leaves them (no total, no
// frame sizes, no seek table), moved to the first samples of their frames: libFLAC refuses the
// seek to some of them (its last frames), and the reads go on from a decoder opened again,
// fresh, after a part was read (as a play leaves the stream), and from the start after the seek.
// Each read delivers the frames the decoder decodes there. Twenty frames of each: every
// sixteenth and the last four.
TEST(SampleFile, FlacStreamsWithoutALengthReadOnFromEveryFrameStart)
{
    ScratchDir dir;
    for (int block : {192, 576, 1152, 4608}) {
        const FlacStream s = FlacEncode(2, 48000, 48000 * 3 + 700, block);
        ASSERT_FALSE(s.frames.empty());
        const std::string path = dir.Write("stream.flac", s.Whole());
        int channels = 0;
        const std::vector<float> decoded = DecodedSamples(path, &channels);
        const int64_t frames = (int64_t)decoded.size() / 2;
        ASSERT_EQ(48000 * 3 + 700, frames);
        const int64_t count = (int64_t)s.frames.size();
        std::vector<int64_t> starts;
        for (int i = 0; i < 16; i++) starts.push_back(count * i / 16 * block);
        for (int64_t k = count - 4; k < count; k++) starts.push_back(k * block);
        std::vector<float> got((size_t)4096 * 2);
        auto readsAt = [&](SampleFile *sf, int64_t at) {
            SeekSampleFile(sf, at);
            int end = 0;
            const int64_t want = frames - at < 100 ? frames - at : 100;
            const int64_t n = ReadSampleData(sf, got.data(), want, &end);
            return n == want && std::equal(got.begin(), got.begin() + n * 2, decoded.begin() + at * 2);
        };
        for (int64_t at : starts) {
            for (int played : {0, 1}) {
                SampleFile *sf = nullptr;
                ASSERT_EQ(0, OpenSampleFile(path.c_str(), 1, &sf));
                ASSERT_EQ(frames, sf->frames);
                int end = 0;
                if (played) ReadSampleData(sf, got.data(), 4096, &end);
                EXPECT_TRUE(readsAt(sf, at)) << block << "-frame blocks, frame " << at / block << (played ? " after a read" : "");
                EXPECT_TRUE(readsAt(sf, 0)) << block << "-frame blocks, from the start after frame " << at / block;
                CloseSampleFile(sf);
            }
        }
    }
}

// Conversions between frames, milliseconds and microseconds of counts as large as a file may
// claim hold at the largest instead of passing 64 bits.
TEST(SampleFile, CountsScaleWithoutPassingSixtyFourBits)
{
    struct Case {
        int64_t count, multiplier, divisor, want;
    } cases[] = {
        {441000, 1000, 44100, 10000},
        {INT64_MAX, 1000, 44100, INT64_MAX / 44100 * 1000 + INT64_MAX % 44100 * 1000 / 44100},
        {INT64_MAX, 1000000, 1, INT64_MAX},
        {INT64_MAX / 1000 + 1, 1000, 1, INT64_MAX},
        {INT64_MAX, INT32_MAX, 1000, INT64_MAX},
        {999, 44100, 1000, 44055},
        {-5, 1000, 44100, 0},
        {5, 1000, 0, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.want, ScaleCount(c.count, c.multiplier, c.divisor)) << c.count << " " << c.multiplier;
}

// A sample value of a loaded buffer scaled to 16 bits, as libsndfile decodes it.
int Sample16(const SampleBuffer *b, size_t i)
{
    const uint8_t *p = b->data + i * (b->bits / 8);
    if (b->bits == 8) return ((b->flags & SAMPLEF_SIGNED) ? (int8_t)p[0] : p[0] - 128) * 256;
    return (b->flags & SAMPLEF_BIGENDIAN) ? (int16_t)(p[0] << 8 | p[1]) : (int16_t)(p[0] | p[1] << 8);
}

// Platform containers whose PCM lies in the file as it is load as samples with the decoder's
// own values. A compressed or packed one reports no bits whatever subtype libsndfile names
// (FLAC names 16-bit PCM, whose raw bytes are compressed), so it is music only and streams as
// floats to the last frame.
TEST(SampleFile, OnlyContainersOfPlainPcmLoadAsSamples)
{
    ScratchDir dir;
    const int frames = 3000;
    struct Case {
        const char *name;
        int format, channels, code;
    } cases[] = {
        {"a.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 2, 0},
        {"a.au", SF_FORMAT_AU | SF_FORMAT_PCM_S8, 1, 0},
        {"a.caf", SF_FORMAT_CAF | SF_FORMAT_PCM_16, 1, 0},
        {"a.voc", SF_FORMAT_VOC | SF_FORMAT_PCM_U8, 2, 0},
        {"a.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 2, 1279},
        {"b.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_S8, 1, 1279},
        {"a.sds", SF_FORMAT_SDS | SF_FORMAT_PCM_16, 1, 1279},
    };
    for (const Case &c : cases) {
        std::string path = WriteWithSndfile(dir, c.name, c.format, c.channels, frames);
        ASSERT_FALSE(path.empty()) << c.name;
        SF_INFO info = {};
        SNDFILE *f = sf_open(path.c_str(), SFM_READ, &info);
        ASSERT_NE(nullptr, f) << c.name;
        std::vector<short> decoded((size_t)frames * c.channels);
        ASSERT_EQ(frames, sf_readf_short(f, decoded.data(), frames)) << c.name;
        sf_close(f);

        SampleBuffer *b = nullptr;
        uint32_t size;
        int rate, code;
        ASSERT_EQ(c.code, LoadSampleFile(path.c_str(), &b, &size, &rate, &code)) << c.name;
        if (b) {
            ASSERT_EQ((uint32_t)frames, b->frames) << c.name;
            for (size_t i = 0; i < decoded.size(); i++) ASSERT_EQ(decoded[i], Sample16(b, i)) << c.name << " " << i;
            FreeSampleBuffer(b);
            continue;
        }
        SampleFile *sf = nullptr;
        ASSERT_EQ(0, OpenSampleFile(path.c_str(), 1, &sf)) << c.name;
        EXPECT_EQ(0, sf->bits) << c.name;
        std::vector<float> pcm(decoded.size() + 1024 * c.channels);
        int64_t got = 0;
        int end = 0;
        while (!end && got <= frames) got += ReadSampleData(sf, &pcm[got * c.channels], 1024, &end);
        EXPECT_EQ(frames, got) << c.name;
        for (size_t i = 0; i < decoded.size(); i++) ASSERT_NEAR(decoded[i] / 32768.0, pcm[i], 1e-4) << c.name << " " << i;
        CloseSampleFile(sf);
    }
}

TEST(SampleFile, LinkedFilesOpenThroughTheFileLayer)
{
    // a 24-bit WAVE held in memory goes to the platform decoder through the file layer
    Bytes file = Wave(1, 8000, 24, Ramp(300));
    ASSERT_EQ(0, RegisterMemorySection(file.data(), file.size()));
    char name[KV_PATH_SIZE];
    ASSERT_NE(nullptr, MakeChunkName("linked.wav", name, sizeof name, -1, (uint32_t)file.size(),
                                     (int64_t)(uintptr_t)file.data(), "", file.data()));
    SampleFile *sf = nullptr;
    ASSERT_EQ(0, OpenSampleFile(name, 1, &sf));
    EXPECT_EQ(READER_PLATFORM, sf->kind);
    EXPECT_EQ(100, sf->frames);
    float pcm[100];
    EXPECT_EQ(100, ReadSampleData(sf, pcm, 100, nullptr));
    CloseSampleFile(sf);
    UnregisterMemorySection(file.data());
}

// A sample or a module larger than the core's size limit is refused before anything is
// allocated or read (sparse files, so the test writes next to nothing).
TEST(SampleFile, FilesBeyondTheSizeLimitAreRefused)
{
    ScratchDir dir;
    const off_t size = (off_t)kMaxPlaneBytes + 4096;
    Bytes wave = Wave(1, 8000, 16, Bytes(), 1, 0x7FFFFFFFL + 2048);
    Bytes mod(1084, 0);
    memcpy(&mod[1080], "M.K.", 4);
    std::string pw = dir.Write("big.wav", wave), pm = dir.Write("big.mod", mod);
    ASSERT_EQ(0, truncate(pw.c_str(), size));
    ASSERT_EQ(0, truncate(pm.c_str(), size));
    SampleBuffer *b = nullptr;
    uint32_t dataSize;
    int rate, code, kind;
    void *decoder = nullptr;
    EXPECT_EQ(1000, LoadSampleFile(pw.c_str(), &b, &dataSize, &rate, &code));
    EXPECT_EQ(nullptr, b);
    EXPECT_EQ(1000, LoadMusicFile(pm.c_str(), &kind, &decoder));
    EXPECT_EQ(nullptr, decoder);
}

TEST(SampleFile, ModulesLoadAsModules)
{
    ScratchDir dir;
    Bytes mod(1084 + 1024, 0);
    memcpy(&mod[1080], "M.K.", 4);
    mod[950] = 1;
    int kind;
    void *decoder;
    std::string p = dir.Write("a.mod", mod);
    ASSERT_EQ(0, LoadMusicFile(p.c_str(), &kind, &decoder));
    EXPECT_EQ(MUSIC_MODULE, kind);
    FreeModulePlayer(static_cast<ModulePlayer *>(decoder));
    mod[952] = 3;   // names four patterns, holds one
    p = dir.Write("b.mod", mod);
    EXPECT_EQ(1235, LoadMusicFile(p.c_str(), &kind, &decoder));
}

TEST(MpegProbe, HeadersTagsAndMarkers)
{
    struct HeaderCase {
        uint8_t h[4];
        int kbits;
    } headers[] = {
        {{0xFF, 0xFB, 0x90, 0x00}, 128},   // MPEG-1 layer III, index 9
        {{0xFF, 0xFB, 0xE0, 0x00}, 320},
        {{0xFF, 0xFD, 0x50, 0x00}, 80},    // MPEG-1 layer II, index 5
        {{0xFF, 0xFF, 0x10, 0x00}, 32},    // MPEG-1 layer I, index 1
        {{0xFF, 0xF3, 0x80, 0x00}, 64},    // MPEG-2 layer III, index 8
        {{0xFF, 0xF5, 0x80, 0x00}, 64},    // MPEG-2 layer II shares the row
        {{0xFF, 0xF7, 0x80, 0x00}, 128},   // MPEG-2 layer I
        {{0xFF, 0xE3, 0x80, 0x00}, 0},     // MPEG-2.5: none
        {{0xFF, 0xEB, 0x80, 0x00}, 0},     // reserved version
        {{0xFF, 0xF9, 0x80, 0x00}, 0},     // reserved layer
        {{0xFF, 0xFB, 0xF0, 0x00}, 0},     // bad bit-rate index
        {{0xFE, 0xFB, 0x90, 0x00}, 0},     // no sync
    };
    for (const HeaderCase &c : headers)
        EXPECT_EQ(c.kbits, MpegHeaderBitRate(c.h)) << std::hex << (int)c.h[1] << " " << (int)c.h[2];

    uint8_t tag[10] = {'I', 'D', '3', 4, 0, 0, 0, 0, 0x02, 0x01};
    EXPECT_EQ(10 + 257, MpegTagLength(tag, 10));
    tag[5] = 0x10;                      // footer
    EXPECT_EQ(20 + 257, MpegTagLength(tag, 10));
    tag[8] = 0x80;                      // not synchsafe
    EXPECT_EQ(0, MpegTagLength(tag, 10));
    tag[8] = 0;
    tag[3] = 0xFF;
    EXPECT_EQ(0, MpegTagLength(tag, 10));

    Bytes frame(100, 0);
    memcpy(&frame[36], "Xing", 4);
    EXPECT_EQ(1, MpegHasVbrMarker(frame.data(), frame.size()));
    EXPECT_EQ(0, MpegHasVbrMarker(frame.data(), 60));   // only within the first count - 32
    memcpy(&frame[36], "VBRI", 4);
    EXPECT_EQ(1, MpegHasVbrMarker(frame.data(), frame.size()));
}

// The average rate of a variable-rate file: bytes a second / 128. A decoder that reports a few
// frames for a large file gives a quotient past any int, which is held at the largest.
TEST(MpegProbe, AverageBitRateStaysWithinInt)
{
    struct Case {
        int64_t bytes, frames;
        int rate;
        int want;
    } cases[] = {
        {16000 * 60, 44100 * 60, 44100, 125},          // 16000 bytes a second
        {INT64_C(1) << 40, 1, 48000, INT_MAX},         // a terabyte in one frame
        {INT64_MAX, 1, INT_MAX, INT_MAX},
        {1000, 0, 44100, 0},                           // no frames
        {1000, 100, 0, 0},                             // no rate
        {-500, 100, 44100, 0},                         // a tag longer than the file
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.want, MpegAverageBitRate(c.bytes, c.frames, c.rate)) << c.bytes << " " << c.frames;
}

}  // namespace

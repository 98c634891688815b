// Speed of the sound output: the mixer with 32 voices of mixed formats and rates at 44.1 kHz,
// and the module replayer on a busy module, as real-time factors (seconds of audio rendered
// per second of work), the replayer also against libopenmpt measured in the same run; the
// opening of a 50 MB wave and of whole Ogg Vorbis and Opus files as music against libsndfile's
// own opening of the same file; and the opening of an hour of Opus cut short, whose length must
// be found, as music against libsndfile's decoding of one second of it, and as IsMusic opens it
// against libsndfile's opening; and the opening of FLAC streams whose STREAMINFO names no
// length against libsndfile's decoding of a FLAC recording of as many bytes.
#include <sndfile.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/bench_timing.h"
#include "sound/audio_output.h"
#include "sound/mod_player.h"
#include "sound/sample_file.h"
#include "tests/sound/flac_fixture.h"
#include "tests/sound/mod_fixture.h"
#include "tests/sound/ogg_fixture.h"

#ifdef KV_HAVE_OPENMPT
#include <libopenmpt/libopenmpt.h>
#endif

namespace {

struct Voice {
    int bits, channels, flags, rate;
    std::vector<uint8_t> bytes;
    SampleBuffer buffer = {};
};

// The busy module: every channel plays a note on every row under changing effects.
std::vector<uint8_t> BusyModule()
{
    ModBuilder b(4);
    for (int s = 1; s <= 4; s++) {
        b.samples[s].data = SquareWave(8 * s, 64);
        b.samples[s].loopLength = (int)b.samples[s].data.size();
    }
    const int periods[] = {856, 640, 428, 320, 214, 160, 113};
    const int effects[][2] = {{0, 0x47}, {4, 0x46}, {1, 2}, {3, 4}, {0xA, 0x01}, {7, 0x34}, {0xC, 48}, {0, 0}};
    for (int p = 0; p < 4; p++)
        for (int r = 0; r < 64; r++)
            for (int c = 0; c < 4; c++) {
                const int *e = effects[(r + c) % 8];
                b.Cell(p, r, c, 1 + (r + c) % 4, periods[(r * 3 + c) % 7], e[0], e[1]);
            }
    b.Cell(0, 0, 0, 1, 428, 0xF, 3);
    return b.Build();
}

// Writes a 50 MB wave of the format with a title (as recorders leave one) into the folder; the
// path, or "" when libsndfile cannot write it.
std::string LargeWave(const std::string &dir, const char *name, int format, int channels)
{
    std::string path = dir + "/" + name;
    SF_INFO info = {};
    info.samplerate = 48000;
    info.channels = channels;
    info.format = format;
    SNDFILE *f = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!f) return "";
    sf_set_string(f, SF_STR_TITLE, "Mix");
    const int bytesPerFrame = channels * 3;
    std::vector<int> block((size_t)48000 * channels);
    for (size_t i = 0; i < block.size(); i++) block[i] = (int)((i * 2654435761u) % 512) - 256;  // quiet noise
    for (int second = 0; second < 50 * 1000 * 1000 / (48000 * bytesPerFrame); second++)
        sf_writef_int(f, block.data(), 48000);
    sf_close(f);
    return path;
}

// Seconds of the player's opening of the file as music (and closing it) over libsndfile's
// opening of it from its path.
double OpenAgainstDecoder(const std::string &path)
{
    double player = BenchBestTime([&] {
        SampleFile *sf = nullptr;
        if (OpenSampleFile(path.c_str(), 1, &sf) == 0) CloseSampleFile(sf);
    }, 200, 0.3, 5);
    double decoder = BenchBestTime([&] {
        SF_INFO info = {};
        SNDFILE *f = sf_open(path.c_str(), SFM_READ, &info);
        if (f) sf_close(f);
    }, 200, 0.3, 5);
    return player / decoder;
}

// Seconds of libsndfile's decoding of the first second of the file.
double DecodeOneSecond(const std::string &path)
{
    return BenchBestTime([&] {
        SF_INFO info = {};
        SNDFILE *f = sf_open(path.c_str(), SFM_READ, &info);
        if (!f) return;
        std::vector<float> block((size_t)info.samplerate * info.channels);
        sf_readf_float(f, block.data(), info.samplerate);
        sf_close(f);
    }, 50, 0.3, 5);
}

// Seconds of the player's opening of the file, as music (streaming) or as IsMusic opens it.
double OpenTime(const std::string &path, int streaming)
{
    return BenchBestTime([&] {
        SampleFile *sf = nullptr;
        if (OpenSampleFile(path.c_str(), streaming, &sf) == 0) CloseSampleFile(sf);
    }, 50, 0.3, 3);
}

// Seconds of libsndfile's opening of the file.
double DecoderOpenTime(const std::string &path)
{
    return BenchBestTime([&] {
        SF_INFO info = {};
        SNDFILE *f = sf_open(path.c_str(), SFM_READ, &info);
        if (f) sf_close(f);
    }, 200, 0.3, 5);
}

// Ogg files: whole ten minutes of Vorbis and of Opus, and an hour of Opus cut short at 60 %.
void OggRows(const std::string &folder)
{
    const Bytes vorbisPass = OggTone(folder + "/v.ogg", SF_FORMAT_VORBIS, 2, 44100);
    const Bytes opusPass = OggTone(folder + "/o.ogg", SF_FORMAT_OPUS, 2, 48000);
    if (vorbisPass.empty() || opusPass.empty()) return;
    ScratchDir dir;
    Bytes vorbis = OggRepeated(vorbisPass, 400);
    const Bytes end(vorbisPass.begin() + (long)OggPages(vorbisPass).back().first, vorbisPass.end());
    vorbis.insert(vorbis.end(), end.begin(), end.end());    // a last page that ends the stream
    const std::string whole = dir.Write("whole.ogg", vorbis);
    printf("%-34s %10.2f   target <= 3.0\n", "open whole Vorbis vs sf_open", OpenTime(whole, 1) / DecoderOpenTime(whole));
    // The pass's last page ends the stream, its granule position and number moved on.
    const std::vector<OggPageSpan> passPages = OggPages(opusPass);
    Bytes opus = OggRepeated(opusPass, 300);
    const OggPageSpan endPage = {opus.size(), passPages.back().second};
    const uint32_t sequence = (uint32_t)OggPages(opus).size();
    opus.insert(opus.end(), opusPass.begin() + (long)passPages.back().first, opusPass.end());
    SetOggGranule(opus, endPage, OggGranule(opusPass, passPages.back()) + 299 * OggGranule(opusPass, passPages[passPages.size() - 2]));
    for (int b = 0; b < 4; b++) opus[endPage.first + 18 + b] = (uint8_t)(sequence >> (8 * b));
    Reseal(opus, endPage);
    const std::string wholeOpus = dir.Write("whole.opus", opus);
    printf("%-34s %10.2f   target <= 3.0\n", "open whole Opus vs sf_open", OpenTime(wholeOpus, 1) / DecoderOpenTime(wholeOpus));
    const Bytes hour = OggRepeated(opusPass, 1800);
    const std::string cut = dir.Write("cut.opus", OggCutInPage(hour, OggPages(hour).size() * 6 / 10));
    printf("%-34s %10.2f   target <= 25\n", "open cut 1 h Opus vs decoding 1 s", OpenTime(cut, 1) / DecodeOneSecond(cut));
    printf("%-34s %10.2f   target <= 5.0\n", "IsMusic of it vs sf_open", OpenTime(cut, 0) / DecoderOpenTime(cut));
}

// Seconds of libsndfile's decoding of the whole file.
double DecodeTime(const std::string &path)
{
    return BenchBestTime([&] {
        SF_INFO info = {};
        SNDFILE *f = sf_open(path.c_str(), SFM_READ, &info);
        if (!f) return;
        std::vector<float> block((size_t)48000 * info.channels);
        while (sf_readf_float(f, block.data(), 48000) > 0) {
        }
        sf_close(f);
    }, 50, 0.3, 3);
}

// Seconds of libsndfile's opening of the file and decoding of its first frame.
double FirstFrameTime(const std::string &path)
{
    return BenchBestTime([&] {
        SF_INFO info = {};
        SNDFILE *f = sf_open(path.c_str(), SFM_READ, &info);
        if (!f) return;
        std::vector<float> frame((size_t)info.channels);
        sf_readf_float(f, frame.data(), 1);
        sf_close(f);
    }, 200, 0.3, 5);
}

// FLAC streams whose STREAMINFO names no length, whose length a walk through all their frames
// tells, each against what the opening cannot do without: libsndfile's decoding of the stream's
// first frame, and of a stereo recording of as many bytes (the walk reads each byte once,
// whatever the frames name). Three minutes of the recording itself; 2^28
// frames of silence in eight channels at 192 kHz (145 KB); silent frames of 65535 in eight
// channels numbered 0, 1, 4, 6, ... (gaps the decoder fills with silence), 100 of them (3.5 KB),
// and a megabyte and 16.6 MB of them with a byte behind; and a stream of 1.5 s whose first frame
// does not decode, refused.
void FlacRows()
{
    ScratchDir dir;
    const FlacStream music = FlacEncode(2, 44100, 180 * 44100, 4096);
    const FlacStream one = FlacEncode(8, 192000, 4096, 4096, true);
    const FlacStream wide = FlacEncode(8, 192000, 65535, 65535, true);
    const FlacStream voice = FlacEncode(1, 8000, 12000, 4096);
    if (music.frames.empty() || one.frames.size() != 1 || wide.frames.size() != 1 || voice.frames.size() != 3) return;
    FlacStream silence = one;
    silence.frames.clear();
    for (int i = 0; i < (1 << 28) / 4096; i++) silence.frames.push_back(FlacRenumbered(one.frames[0], false, (uint64_t)i));
    auto gaps = [&](size_t bytes) {
        FlacStream s = wide;
        s.frames.clear();
        size_t size = s.head.size();
        for (uint64_t i = 0; size < bytes; i++) {
            s.frames.push_back(FlacRenumbered(wide.frames[0], false, i < 2 ? i : 2 * i));
            size += s.frames.back().size();
        }
        Bytes b = s.Whole();
        if (bytes > 4096) b.push_back(0);
        return b;
    };
    // the first frame's block size code says 4608 for its 4096, the frame across the end of the
    // decoder's first 8 KB
    FlacStream refused = voice;
    refused.frames[0][2] = 0x54;
    refused.frames[0] = FlacRenumbered(refused.frames[0], false, 0);
    refused.head[4] &= 0x7f;
    const size_t padding = 8192 - 64 - refused.head.size() - 4;
    refused.head.insert(refused.head.end(), {0x81, (uint8_t)(padding >> 16), (uint8_t)(padding >> 8), (uint8_t)padding});
    refused.head.resize(8192 - 64, 0);
    // a recording of at least `bytes`, its frames repeated and renumbered
    auto recording = [&](size_t bytes) {
        FlacStream s = music;
        s.frames.clear();
        size_t size = s.head.size();
        for (uint64_t i = 0; size < bytes; i++) {
            s.frames.push_back(FlacRenumbered(music.frames[i % (music.frames.size() - 1)], false, i));
            size += s.frames.back().size();
        }
        return s.Whole();
    };
    const struct {
        const char *row;
        Bytes file;
        const char *target;
    } rows[] = {
        {"open 3 min FLAC, no length", music.Whole(), "<= 2.0"},
        {"open 2^28 silent FLAC frames", silence.Whole(), "<= 2.0"},
        {"open 100 FLAC frames, gaps", gaps(3000), "<= 2.0"},
        {"open 1 MB of FLAC frames, gaps", gaps(1000000), "<= 2.0"},
        {"open 16.6 MB of FLAC frames, gaps", gaps(16600000), "<= 2.0"},
        {"open 1.5 s FLAC, no first frame", refused.Whole(), "<= 2.0"},
    };
    printf("(FLAC rows: against decoding its first frame and a FLAC recording of as many bytes)\n");
    for (const auto &r : rows) {
        const std::string path = dir.Write("stream.flac", r.file);
        const double open = OpenTime(path, 1);
        const double first = FirstFrameTime(path);
        const double decode = DecodeTime(dir.Write("recording.flac", recording(r.file.size())));
        printf("%-34s %10.2f   target %s   (%.1f ms)\n", r.row, open / (first + decode), r.target, open * 1000);
    }
}

}  // namespace

int main()
{
    // Mixer: eight channels a render, four renders a block = 32 voices.
    OsInitAudio();
    MixSetOutputRate(44100);
    std::vector<Voice> voices = {
        {8, 1, 0, 22050, {}}, {8, 1, SAMPLEF_SIGNED, 8000, {}}, {16, 2, SAMPLEF_SIGNED, 44100, {}},
        {16, 1, SAMPLEF_SIGNED | SAMPLEF_BIGENDIAN, 48000, {}}, {32, 2, SAMPLEF_FLOAT | SAMPLEF_SIGNED, 32000, {}},
        {16, 1, SAMPLEF_SIGNED, 11025, {}}, {8, 2, 0, 16000, {}}, {8, 1, SAMPLEF_SIGNED, 96000, {}},
    };
    for (Voice &v : voices) {
        int frameBytes = v.bits / 8 * v.channels;
        v.bytes.assign((size_t)v.rate * frameBytes, 0);
        for (size_t i = 0; i < v.bytes.size(); i++) v.bytes[i] = (uint8_t)(i * 37);
        if (v.flags & SAMPLEF_FLOAT) {
            float *f = reinterpret_cast<float *>(v.bytes.data());
            for (size_t i = 0; i < v.bytes.size() / 4; i++) f[i] = std::sin(i * 0.01f) * 0.5f;
        }
        v.buffer = {v.bytes.data(), v.bits, frameBytes, v.channels, v.flags, (uint32_t)v.rate};
        OsPlaySample(&v.buffer, ObjectId{1, nullptr}, 0, 0, v.rate, 64, 100, -1, 0);
    }
    OsStartPreparedChannels();
    std::vector<float> out(2 * 44100);
    double mix = BenchBestTime([&] {
        for (int i = 0; i < 4; i++) MixRender(out.data(), 44100);
    }, 100, 0.3, 3);
    OsCloseAudio();

    // Replayer: 10 s of the busy module.
    ModInstance mi(BusyModule());
    std::vector<int16_t> pcm(2 * 48000);
    double mod = BenchBestTime([&] {
        for (int s = 0; s < 10; s++) ModRender(mi.mp, pcm.data(), pcm.data() + 1, 4, 48000, 0, 16, 2);
    }, 100, 0.3, 3);
    printf("%-34s %10.1f   target >= 200\n", "mixer 32 voices, 44.1 kHz (x RT)", 1.0 / mix);
    printf("%-34s %10.1f   target >= 500\n", "ModRender busy module (x RT)", 10.0 / mod);
#ifdef KV_HAVE_OPENMPT
    std::vector<uint8_t> bytes = BusyModule();
    openmpt_module *m = openmpt_module_create_from_memory2(bytes.data(), bytes.size(), nullptr, nullptr,
                                                           nullptr, nullptr, nullptr, nullptr, nullptr);
    if (m) {
        openmpt_module_set_repeat_count(m, -1);
        openmpt_module_set_render_param(m, OPENMPT_MODULE_RENDER_INTERPOLATIONFILTER_LENGTH, 1);
        double ref = BenchBestTime([&] {
            for (int s = 0; s < 10; s++) openmpt_module_read_interleaved_stereo(m, 48000, 48000, pcm.data());
        }, 100, 0.3, 3);
        printf("%-34s %10.2f   target >= 1.0 (libopenmpt %.1f x RT)\n", "ModRender vs libopenmpt", ref / mod,
               10.0 / ref);
        openmpt_module_destroy(m);
    }
#endif
    // Opening a 50 MB wave reads its header, not its samples.
    char folder[] = "/tmp/kvbenchXXXXXX";
    if (mkdtemp(folder)) {
        const struct {
            const char *name, *row;
            int format, channels;
        } waves[] = {{"w24.wav", "open 50 MB 24-bit wave vs sf_open", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 1},
                     {"wx.wav", "open 50 MB extensible vs sf_open", SF_FORMAT_WAVEX | SF_FORMAT_PCM_24, 3}};
        for (const auto &w : waves) {
            std::string path = LargeWave(folder, w.name, w.format, w.channels);
            if (path.empty()) continue;
            printf("%-34s %10.2f   target <= 3.0\n", w.row, OpenAgainstDecoder(path));
            remove(path.c_str());
        }
        OggRows(folder);
        FlacRows();
        remove((std::string(folder) + "/v.ogg").c_str());
        remove((std::string(folder) + "/o.ogg").c_str());
        rmdir(folder);
    }
    return 0;
}

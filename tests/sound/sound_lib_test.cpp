// The sound library through its commands where a script cannot look: the registered command
// list, the silent switch-off when no audio device opens, the state behind the commands and
// the attribute provider.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>

#include "platform/os.h"
#include "runtime/errors.h"
#include "runtime/filelayer.h"
#include "runtime/handler_support.h"
#include "runtime/libraries.h"
#include "runtime/vm/api.h"
#include "sound/audio_output.h"
#include "sound/mod_player.h"
#include "sound/sample_file.h"
#include "sound/sound_lib.h"
#include "tests/common/bounded_child.h"
#include "tests/sound/mod_fixture.h"
#include "tests/sound/ogg_fixture.h"
#include "tests/sound/sound_fixture.h"

namespace {

int OpenSound(lua_State *L)
{
    lua_pushvalue(L, LUA_GLOBALSINDEX);
    int code = OpenSoundLib(L);
    lua_settop(L, 0);
    return code;
}

struct Call {
    const char *name;
    std::function<int(lua_State *)> push;   // pushes the arguments, returns their count
    int results = 0;
    double first = 0;
    int code = 0;
};

int RunCall(lua_State *L)
{
    Call *c = static_cast<Call *>(lua_touserdata(L, 1));
    lua_settop(L, 0);
    lua_pushstring(L, c->name);
    lua_gettable(L, LUA_GLOBALSINDEX);
    lua_CFunction f = lua_tocfunction(L, -1);
    lua_settop(L, 0);
    c->push(L);
    // The handler is called directly, so a returned error code is seen as the script would.
    int top = lua_gettop(L);
    int n = f(L);
    if (n >= 1000) {
        c->code = n;
        return 0;
    }
    c->results = n;
    c->first = n ? lua_tonumber(L, top + 1) : 0;
    return 0;
}

class SoundLib : public ::testing::Test {
protected:
    lua_State *L = nullptr;
    ScratchDir dir;
    void SetUp() override
    {
        SoundState = SoundLibraryState{};
        L = lua_open();
        ASSERT_EQ(0, lua_cpcall(L, OpenSound, nullptr));
    }
    void TearDown() override
    {
        StopAllSound(L);
        FreeSoundObjects(L);
        lua_close(L);
        FreeCommandTables();
    }
    int Run(Call &c)
    {
        int raised = lua_cpcall(L, RunCall, &c);
        return raised ? raised : c.code;
    }
    int Run(const char *name, std::function<int(lua_State *)> push, double *first = nullptr)
    {
        Call c = {name, push};
        int code = Run(c);
        if (first) *first = c.first;
        return code;
    }
    std::string ModuleFile()
    {
        ModBuilder b(2);
        b.samples[1].data = SquareWave(16, 8);
        b.samples[1].loopLength = 128;
        b.Cell(0, 0, 0, 1, 428, 0, 0);
        return dir.Write("t.mod", b.Build());
    }
};

TEST_F(SoundLib, RegistersItsCommandList)
{
    std::string list = dir.path + "/commands";
    ASSERT_EQ(0, ExportCommandList(list.c_str()));
    std::ifstream in(list);
    std::string line;
    int count = -1;
    while (std::getline(in, line)) {
        if (line == "::sound") {
            std::getline(in, line);
            count = std::stoi(line);
        }
    }
    EXPECT_EQ(35, count);
}

TEST_F(SoundLib, NoDeviceSwitchesSoundOffSilently)
{
    const char *old = getenv("SDL_AUDIODRIVER");
    std::string saved = old ? old : "";
    setenv("SDL_AUDIODRIVER", "bogus", 1);
    Call load = {"loadsample", [](lua_State *L) {
                     lua_pushnil(L);
                     lua_pushstring(L, "missing.wav");
                     return 2;
                 }};
    EXPECT_EQ(0, Run(load));
    EXPECT_EQ(0, load.results);
    EXPECT_EQ(1, SoundState.disabled);
    double sound = -1;
    EXPECT_EQ(0, Run("issound", [](lua_State *) { return 0; }, &sound));
    EXPECT_EQ(0, sound);
    if (old) setenv("SDL_AUDIODRIVER", saved.c_str(), 1);
    else unsetenv("SDL_AUDIODRIVER");
}

TEST_F(SoundLib, CommandsKeepTheirValuesInRange)
{
    std::string mod = ModuleFile();
    ASSERT_EQ(0, Run("openmusic", [&](lua_State *L) {
        lua_pushnumber(L, 1);
        lua_pushstring(L, mod.c_str());
        return 2;
    }));
    ASSERT_NE(nullptr, Musics);
    ASSERT_EQ(0, Run("playmusic", [](lua_State *L) {
        lua_pushnumber(L, 1);
        lua_newtable(L);
        lua_pushstring(L, "volume");
        lua_pushnumber(L, 100);
        lua_settable(L, -3);
        return 2;
    }));
    EXPECT_EQ(64, Musics->volume);
    EXPECT_EQ(Musics, SoundState.playing);

    // an automatic id comes back as the handle
    Call create = {"createsample", [](lua_State *L) {
                       lua_pushnil(L);
                       lua_newtable(L);
                       for (int i = 0; i < 16; i++) {
                           lua_pushnumber(L, i);
                           lua_pushnumber(L, i < 8 ? 100 : -100);
                           lua_settable(L, -3);
                       }
                       lua_pushnumber(L, 8000);
                       return 3;
                   }};
    ASSERT_EQ(0, Run(create));
    ASSERT_EQ(1, create.results);
    ASSERT_NE(nullptr, Samples);
    EXPECT_EQ(16u, Samples->buffer->frames);
    EXPECT_EQ(8000, Samples->pitch);
    EXPECT_EQ(Samples, Samples->id.handle);
}

TEST_F(SoundLib, FailedPlaySampleLeavesNoPreparedChannel)
{
    Call create = {"createsample", [](lua_State *L) {
                       lua_pushnumber(L, 1);
                       lua_newtable(L);
                       for (int i = 0; i < 800; i++) {
                           lua_pushnumber(L, i);
                           lua_pushnumber(L, i % 16 < 8 ? 100 : -100);
                           lua_settable(L, -3);
                       }
                       lua_pushnumber(L, 8000);
                       return 3;
                   }};
    ASSERT_EQ(0, Run(create));
    EXPECT_EQ(1178, Run("playsample", [](lua_State *L) {
        lua_pushnumber(L, 1);
        lua_pushnumber(L, 1);
        lua_pushnumber(L, 2);
        return 3;
    }));
    for (AudioChannel &ch : AudioChannels) EXPECT_EQ(CH_FREE, ch.state.load());
}

TEST_F(SoundLib, AStreamThatEndsIsNoLongerThePlayingMusic)
{
    std::string wav = dir.Write("short.wav", Wave(1, 8000, 8, Bytes(800, 200)));   // 0.1 s
    ASSERT_EQ(0, Run("openmusic", [&](lua_State *L) {
        lua_pushnumber(L, 1);
        lua_pushstring(L, wav.c_str());
        return 2;
    }));
    ASSERT_EQ(0, Run("playmusic", [](lua_State *L) {
        lua_pushnumber(L, 1);
        lua_pushnumber(L, 1);
        return 2;
    }));
    double playing = 1;
    for (int i = 0; i < 300 && playing; i++) {
        OsSleepMillis(nullptr, 10);
        ASSERT_EQ(0, Run("ismusicplaying", [](lua_State *L) {
            lua_pushnumber(L, 1);
            return 1;
        }, &playing));
    }
    EXPECT_EQ(0, playing);
    EXPECT_EQ(nullptr, SoundState.playing);
}

// A tone of 1.5 s written by libsndfile, or "" when it cannot write the format.
std::string WriteTone(const ScratchDir &dir, const char *name, int format, int rate, int channels)
{
    std::string p = dir.path + "/" + name;
    SNDFILE *f = SndfileForWriting(p, format, channels, rate);
    if (!f) return "";
    int frames = rate * 3 / 2;
    std::vector<short> pcm((size_t)frames * channels);
    for (size_t i = 0; i < pcm.size(); i++) pcm[i] = (short)(std::sin(i * 0.03) * 12000);
    sf_writef_short(f, pcm.data(), frames);
    sf_close(f);
    return p;
}

// A 16-bit stereo FLAC tone (libsndfile names FLAC 16-bit PCM).
std::string WriteFlac(const ScratchDir &dir)
{
    return WriteTone(dir, "tone.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 22050, 2);
}

long MillisSince(std::chrono::steady_clock::time_point t)
{
    return (long)std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t).count();
}

// A FLAC file is no sample; as music it plays to its end once, and a stop in the middle of an
// endless play returns at once.
TEST_F(SoundLib, FlacIsMusicThatEndsAndStopsAtOnce)
{
    std::string flac = WriteFlac(dir);
    ASSERT_FALSE(flac.empty()) << "libsndfile cannot write FLAC here";
    EXPECT_EQ(1279, Run("loadsample", [&](lua_State *L) {
        lua_pushnumber(L, 1);
        lua_pushstring(L, flac.c_str());
        return 2;
    }));
    for (int id : {1, 2}) {
        ASSERT_EQ(0, Run("openmusic", [&](lua_State *L) {
            lua_pushnumber(L, id);
            lua_pushstring(L, flac.c_str());
            return 2;
        }));
    }
    auto isPlaying = [&](int id) {
        double playing = -1;
        EXPECT_EQ(0, Run("ismusicplaying", [&](lua_State *L) {
            lua_pushnumber(L, id);
            return 1;
        }, &playing));
        return playing;
    };

    auto started = std::chrono::steady_clock::now();
    ASSERT_EQ(0, Run("playmusic", [](lua_State *L) {
        lua_pushnumber(L, 1);
        lua_pushnumber(L, 1);
        return 2;
    }));
    while (isPlaying(1) == 1 && MillisSince(started) < 6000) OsSleepMillis(nullptr, 10);
    long played = MillisSince(started);
    EXPECT_EQ(0, isPlaying(1)) << "still playing after " << played << " ms";
    EXPECT_GE(played, 1300);

    ASSERT_EQ(0, Run("playmusic", [](lua_State *L) {
        lua_pushnumber(L, 2);
        lua_pushnumber(L, 0);
        return 2;
    }));
    OsSleepMillis(nullptr, 300);
    EXPECT_EQ(1, isPlaying(2));
    auto stopping = std::chrono::steady_clock::now();
    EXPECT_EQ(0, Run("stopmusic", [](lua_State *L) {
        lua_pushnumber(L, 2);
        return 1;
    }));
    EXPECT_LT(MillisSince(stopping), 200);
    EXPECT_EQ(0, isPlaying(2));
}

// An MPEG file (whose decoder keeps its own place in the file) and a GSM 6.10 WAVE (which
// cannot seek, not even to its start) play every pass to its end: the position runs on
// through the file, and a play of two passes lasts twice the file.
TEST_F(SoundLib, MpegAndUnseekableStreamsPlayAllTheirPasses)
{
    int id = 0;
    for (const StreamFormat &c : HardToSeekFormats) {
        std::string path = WriteTone(dir, c.name, c.format, c.rate, 1);
        if (path.empty()) GTEST_SKIP() << "libsndfile cannot write " << c.name << " here";
        id++;
        ASSERT_EQ(0, Run("openmusic", [&](lua_State *L) {
            lua_pushnumber(L, id);
            lua_pushstring(L, path.c_str());
            return 2;
        })) << c.name;
        SoundAttributeWords w = {id, 0};
        ASSERT_EQ(1, SoundGetTagHandler(L, 15, &w));
        const long duration = (long)w.first;
        EXPECT_NEAR(1500, duration, 50) << c.name;

        auto started = std::chrono::steady_clock::now();
        ASSERT_EQ(0, Run("playmusic", [&](lua_State *L) {
            lua_pushnumber(L, id);
            lua_pushnumber(L, 2);
            return 2;
        })) << c.name;
        double playing = 1;
        intptr_t furthest = 0;
        while (playing == 1 && MillisSince(started) < 3 * duration + 2000) {
            OsSleepMillis(nullptr, 10);
            w = {id, 0};
            if (SoundGetTagHandler(L, 16, &w) == 1 && w.first > furthest) furthest = w.first;
            ASSERT_EQ(0, Run("ismusicplaying", [&](lua_State *L) {
                lua_pushnumber(L, id);
                return 1;
            }, &playing));
        }
        long played = MillisSince(started);
        EXPECT_EQ(0, playing) << c.name << " still playing after " << played << " ms";
        EXPECT_GE(played, 2 * duration - 300) << c.name;
        EXPECT_GE(furthest, duration - 200) << c.name;
    }
}

// A stream whose end the decoder cannot find, driven by the commands: its duration is the length
// the decoder delivers, a seek within it is taken and one past it refused, and a looping play,
// a pause and a resume keep the position within it. A cut Vorbis stream, one whose granule
// positions start at 100 s (a recording of a live stream), and a cut Opus stream.
TEST_F(SoundLib, CutOggStreamsSeekAndLoopWithinWhatTheyPlay)
{
    Bytes whole = OggVorbisTone(dir.path + "/whole.ogg", 20);
    if (whole.empty()) GTEST_SKIP() << "libsndfile cannot write Ogg Vorbis here";
    const Bytes opus = OggTone(dir.path + "/opus.ogg", SF_FORMAT_OPUS, 12, 48000);
    ASSERT_FALSE(opus.empty());
    const struct {
        const char *what;
        std::string path;
        int rate;
    } cases[] = {
        {"cut", dir.Write("cut.ogg", CutInTheMiddleOfAPage(whole)), 44100},
        {"cut, starting at 100 s", dir.Write("late.ogg", CutInTheMiddleOfAPage(OggShifted(whole, 100 * 44100))),
         44100},
        {"Opus, cut", dir.Write("opus_cut.ogg", CutInTheMiddleOfAPage(opus)), 48000},
    };
    for (const auto &c : cases) {
        const long decodedMs = (long)(DecodedFrames(c.path) * 1000 / c.rate);
        ASSERT_GT(decodedMs, 3000) << c.what;
        ASSERT_EQ(0, Run("openmusic", [&](lua_State *L) {
            lua_pushnumber(L, 1);
            lua_pushstring(L, c.path.c_str());
            return 2;
        })) << c.what;
        SoundAttributeWords w = {1, 0};
        ASSERT_EQ(1, SoundGetTagHandler(L, 15, &w));
        const long duration = (long)w.first;
        EXPECT_NEAR(decodedMs, duration, 60) << c.what;
        auto seek = [&](double ms) {
            return Run("seekmusic", [&](lua_State *L) {
                lua_pushnumber(L, 1);
                lua_pushnumber(L, ms);
                return 2;
            });
        };
        EXPECT_EQ(0, seek(decodedMs / 2)) << c.what;
        EXPECT_EQ(1233, seek(decodedMs + 500)) << c.what;
        EXPECT_EQ(1233, seek(50000)) << c.what;
        EXPECT_EQ(0, seek(duration - 150)) << c.what;
        ASSERT_EQ(0, Run("playmusic", [](lua_State *L) {
            lua_pushnumber(L, 1);
            lua_pushnumber(L, 0);
            return 2;
        })) << c.what;
        for (int i = 0; i < 5; i++) {
            OsSleepMillis(nullptr, 100);
            w = {1, 0};
            ASSERT_EQ(1, SoundGetTagHandler(L, 16, &w));
            EXPECT_GE(w.first, 0) << c.what;
            EXPECT_LT(w.first, duration) << c.what;
        }
        EXPECT_EQ(0, Run("pausemusic", [](lua_State *L) {
            lua_pushnumber(L, 1);
            return 1;
        })) << c.what;
        w = {1, 0};
        ASSERT_EQ(1, SoundGetTagHandler(L, 16, &w));
        EXPECT_LT(w.first, duration) << c.what;
        EXPECT_EQ(0, Run("resumemusic", [](lua_State *L) {
            lua_pushnumber(L, 1);
            return 1;
        })) << c.what;
        OsSleepMillis(nullptr, 100);
        EXPECT_EQ(0, Run("stopmusic", [](lua_State *L) {
            lua_pushnumber(L, 1);
            return 1;
        })) << c.what;
        EXPECT_EQ(0, Run("closemusic", [](lua_State *L) {
            lua_pushnumber(L, 1);
            return 1;
        })) << c.what;
    }
}

// A stream whose setup header libvorbis takes but that cannot set up a decoder is refused when it
// is opened, whole and cut short: the decoder would open it, and the seek and the play a script
// then asks for would crash libvorbis.
TEST_F(SoundLib, AStreamWhoseHeadersCannotDecodeIsRefusedWhenOpened)
{
    const Bytes whole = SetupThatCannotDecode(OggVorbisTone(dir.path + "/whole.ogg", 4));
    ASSERT_FALSE(whole.empty());
    for (const Bytes &bytes : {whole, CutInTheMiddleOfAPage(whole)}) {
        const std::string path = dir.Write("broken.ogg", bytes);
        int code = Run("openmusic", [&](lua_State *L) {
            lua_pushnumber(L, 1);
            lua_pushstring(L, path.c_str());
            return 2;
        });
        if (code == 0) {
            Run("seekmusic", [](lua_State *L) {
                lua_pushnumber(L, 1);
                lua_pushnumber(L, 1000);
                return 2;
            });
            Run("playmusic", [](lua_State *L) {
                lua_pushnumber(L, 1);
                return 1;
            });
            OsSleepMillis(nullptr, 300);
        }
        EXPECT_EQ(1235, code);
        double found = -1;
        EXPECT_EQ(0, Run("ismusic", [&](lua_State *L) {
            lua_pushstring(L, path.c_str());
            return 1;
        }, &found));
        EXPECT_EQ(0, found);
    }
}

// Ogg Opus streams whose pages lie about where they stand, made from a 2 s stream whose header
// names a 24 kHz source (as opusenc writes for one; a reader may then decode at that rate): its
// first sound page's granule position made -1, and its sound pages re-laced one lacing value a
// page with granule positions on the pages where no packet ends; each with 3,000 zero bytes
// behind and cut at 80 %. OpenMusic, SeekMusic to the last millisecond, a looping PlayMusic, StopMusic,
// a PlayMusic once and StopMusic all end (in a child process, so that one that never returns
// fails the test), IsMusic agrees with OpenMusic, and a good music plays after them.
TEST_F(SoundLib, OpusStreamsWhosePagesLieHoldNoCommand)
{
    Bytes opus = OpusEncodedTone(2, 160000);
    ASSERT_FALSE(opus.empty());
    const std::vector<OggPageSpan> pages = OggPages(opus);
    const size_t sourceRate = pages[0].first + 27 + opus[pages[0].first + 26] + 12;
    for (int i = 0; i < 4; i++) opus[sourceRate + (size_t)i] = (uint8_t)(24000 >> (8 * i));
    Reseal(opus, pages[0]);
    size_t firstSound = 0;
    while (firstSound < pages.size() && OggGranule(opus, pages[firstSound]) == 0) firstSound++;
    ASSERT_LT(firstSound + 2, pages.size());
    Bytes firstUnknown = opus;
    SetOggGranule(firstUnknown, pages[firstSound], -1);
    Reseal(firstUnknown, pages[firstSound]);
    const Bytes relaced = OggRelacedOneValueAPage(opus);
    auto zerosBehind = [](Bytes b) {
        b.insert(b.end(), 3000, 0);
        return b;
    };
    auto cut = [](Bytes b) {
        b.resize(b.size() * 8 / 10);
        return b;
    };
    const struct {
        const char *what;
        std::string path;
    } cases[] = {
        {"first sound page at -1, zeros behind", dir.Write("unknown_zeros.ogg", zerosBehind(firstUnknown))},
        {"first sound page at -1, cut", dir.Write("unknown_cut.ogg", cut(firstUnknown))},
        {"re-laced, cut", dir.Write("relaced_cut.ogg", cut(relaced))},
        {"re-laced, zeros behind", dir.Write("relaced_zeros.ogg", zerosBehind(relaced))},
    };
    const std::string good = dir.Write("good.wav", Wave(2, 22050, 16, Bytes(22050 * 4 * 3, 0)));
    auto command = [&](const char *name, std::function<int(lua_State *)> push, double *first = nullptr) {
        return Run(name, push, first);
    };
    auto idAnd = [](double id, double n) {
        return [id, n](lua_State *L) {
            lua_pushnumber(L, id);
            lua_pushnumber(L, n);
            return 2;
        };
    };
    auto idOnly = [](double id) {
        return [id](lua_State *L) {
            lua_pushnumber(L, id);
            return 1;
        };
    };
    // The device's thread is held out of the mixer while the child is made.
    OsPauseAudioDevice(1);
    for (const auto &c : cases) {
        int64_t answer = -1;
        const bool ended = RunBounded(
            [&]() -> int64_t {
                const int opened = command("openmusic", [&](lua_State *L) {
                    lua_pushnumber(L, 1);
                    lua_pushstring(L, c.path.c_str());
                    return 2;
                });
                double isMusic = -1;
                command("ismusic", [&](lua_State *L) {
                    lua_pushstring(L, c.path.c_str());
                    return 1;
                }, &isMusic);
                if (opened == 0) {
                    SoundAttributeWords w = {1, 0};
                    SoundGetTagHandler(L, 15, &w);
                    command("seekmusic", idAnd(1, (double)w.first - 1));
                    command("playmusic", idAnd(1, 0));
                    OsSleepMillis(nullptr, 100);
                    command("stopmusic", idOnly(1));
                    command("playmusic", idAnd(1, 1));
                    OsSleepMillis(nullptr, 100);
                    command("stopmusic", idOnly(1));
                    command("closemusic", idOnly(1));
                }
                const int goodOpened = command("openmusic", [&](lua_State *L) {
                    lua_pushnumber(L, 2);
                    lua_pushstring(L, good.c_str());
                    return 2;
                });
                const int goodPlays = command("playmusic", idAnd(2, 1));
                command("stopmusic", idOnly(2));
                return (opened == 0) != (isMusic == 1) ? 1 : goodOpened || goodPlays ? 2 : 0;
            },
            10000, &answer);
        EXPECT_TRUE(ended) << c.what << ": a command did not end";
        EXPECT_EQ(0, answer) << c.what << (answer == 1 ? ": IsMusic and OpenMusic disagree" : ": no good music after it");
    }
    OsPauseAudioDevice(0);
}

// Opus streams whose identification header cannot set up a decoder for their packets are
// refused with 1235 by OpenMusic, and IsMusic says 0: a mapping family no decoder knows, 255
// channels, and stream counts that do not fit the header or the packets.
TEST_F(SoundLib, OpusStreamsThatCannotSetUpADecoderAreRefused)
{
    const Bytes opus = OggTone(dir.path + "/opus.ogg", SF_FORMAT_OPUS, 2, 48000);
    ASSERT_FALSE(opus.empty());
    const struct {
        const char *what;
        std::vector<uint8_t> head;
    } cases[] = {
        {"mapping family 3", OpusIdHeader(2, 3, 1, 1)},
        {"255 channels", OpusIdHeader(255, 1, 1, 1)},
        {"255 channels, family 255", OpusIdHeader(255, 255, 1, 1)},
        {"more coupled streams than streams", OpusIdHeader(2, 1, 1, 2)},
        {"more streams than the packets hold", OpusIdHeader(2, 1, 2, 0)},
        {"2 mono streams, coupled", OpusIdHeader(2, 1, 2, 2)},
    };
    for (const auto &c : cases) {
        for (const Bytes &bytes : {WithOpusHead(opus, c.head), CutInTheMiddleOfAPage(WithOpusHead(opus, c.head))}) {
            const std::string path = dir.Write("broken.ogg", bytes);
            EXPECT_EQ(1235, Run("openmusic", [&](lua_State *L) {
                lua_pushnumber(L, 1);
                lua_pushstring(L, path.c_str());
                return 2;
            })) << c.what;
            double found = -1;
            EXPECT_EQ(0, Run("ismusic", [&](lua_State *L) {
                lua_pushstring(L, path.c_str());
                return 1;
            }, &found)) << c.what;
            EXPECT_EQ(0, found) << c.what;
            Run("closemusic", [](lua_State *L) {
                lua_pushnumber(L, 1);
                return 1;
            });
        }
    }
}

// The music plays two channels at most: an Opus stream of more (5.1 surround) opens mixed to
// stereo at 48 kHz, with the length it decodes to, and plays.
TEST_F(SoundLib, AnOpusStreamOfSixChannelsPlaysMixedToStereo)
{
    const std::string path = dir.Write("surround.opus", OpusEncodedTone(2, 256000, 6));
    ASSERT_EQ(0, Run("openmusic", [&](lua_State *L) {
        lua_pushnumber(L, 1);
        lua_pushstring(L, path.c_str());
        return 2;
    }));
    SoundAttributeWords w = {1, 0};
    ASSERT_EQ(1, SoundGetTagHandler(L, 15, &w));
    EXPECT_EQ(DecodedFrames(path) * 1000 / 48000, w.first);
    w = {1, 0};
    ASSERT_EQ(1, SoundGetTagHandler(L, 21, &w));
    EXPECT_EQ(48000, w.first);
    EXPECT_EQ(0, Run("playmusic", [](lua_State *L) {
        lua_pushnumber(L, 1);
        return 1;
    }));
    EXPECT_EQ(0, Run("stopmusic", [](lua_State *L) {
        lua_pushnumber(L, 1);
        return 1;
    }));
}

// Opus files that libopusfile states wrongly, or takes only in part, through the commands: each
// opens (and IsMusic says 1) with the length a play from its start delivers, the music's reads to
// its end deliver exactly that, and a seek far past it is refused. A linked file named longer than
// its bytes plays its bytes; one whose last page names 2^62 plays what decodes; a chain whose
// second link libopusfile refuses (cut inside its first sound page, ending before its start, or a
// Vorbis stream) plays its first link; a packet that does not decode plays as silence and the
// stream goes on to its length; a file joined to itself and cut plays all it holds. A header whose
// stream counts no decoder takes is refused as an unknown format, not as a lack of memory.
TEST_F(SoundLib, OpusFilesPlayWhatTheirBytesHold)
{
    const Bytes tone = OpusEncodedTone(2, 128000);
    ASSERT_FALSE(tone.empty());
    const std::vector<OggPageSpan> pages = OggPages(tone);
    const std::string whole = dir.Write("whole.opus", tone);
    char linked[3][KV_PATH_SIZE];
    auto namedLonger = [&](int i, int64_t more) {
        return std::string(MakeChunkName("music.opus", linked[i], KV_PATH_SIZE, 0,
                                         (uint32_t)(tone.size() + more), 0, whole.c_str(), nullptr));
    };
    Bytes lastClaims = tone;
    SetOggGranule(lastClaims, pages.back(), (int64_t)1 << 62);
    Reseal(lastClaims, pages.back());
    auto joined = [&](const Bytes &second) {
        Bytes b = tone;
        b.insert(b.end(), second.begin(), second.end());
        return b;
    };
    Bytes endsBeforeItsStart = OpusEncodedTone(2, 128000, 2, 0x4b57);
    SetOggGranule(endsBeforeItsStart, OggPages(endsBeforeItsStart).back(), 100);
    Reseal(endsBeforeItsStart, OggPages(endsBeforeItsStart).back());
    const std::string claims = dir.Write("claims.opus", lastClaims);
    const std::string twice = dir.Write("twice.opus", OggCutInPage(joined(tone), pages.size() + 6));
    const struct {
        const char *what;
        std::string name;
        int64_t frames;     // 0: refused
    } cases[] = {
        {"named a byte longer", namedLonger(0, 1), 96000},
        {"named 1,000 bytes longer", namedLonger(1, 1000), 96000},
        {"named 300,000 bytes longer", namedLonger(2, 300000), 96000},
        {"its last page naming 2^62", claims, DecodedFrames(claims)},
        {"a chain cut inside its second link's first sound page",
         dir.Write("cut_chain.opus", joined(OggCutInPage(OpusEncodedTone(2, 128000, 2, 0x4b57), 2))), 96000},
        {"a chain whose second link's last page names a position before its start",
         dir.Write("ends_before.opus", joined(endsBeforeItsStart)), 96000},
        {"an Opus link, then a Vorbis link", dir.Write("vorbis_behind.ogg", joined(OggVorbisTone(dir.path + "/v.ogg", 2))),
         96000},
        {"a packet at 140 ms that does not decode", dir.Write("damaged.opus", OpusEncodedTone(1, 128000, 2, 0x4b56, 7)),
         48000},
        {"joined to itself, cut in the second", twice, DecodedFrames(twice)},
        {"a header naming 300 streams", dir.Write("streams.opus", WithOpusHead(tone, OpusIdHeader(2, 1, 200, 100))), 0},
    };
    EXPECT_NEAR(2013, DecodedFrames(claims) * 1000 / 48000, 10);
    EXPECT_NEAR(2993, DecodedFrames(twice) * 1000 / 48000, 10);
    for (const auto &c : cases) {
        double isMusic = -1;
        EXPECT_EQ(0, Run("ismusic", [&](lua_State *L) {
            lua_pushstring(L, c.name.c_str());
            return 1;
        }, &isMusic)) << c.what;
        EXPECT_EQ(c.frames ? 1 : 0, isMusic) << c.what;
        const int opened = Run("openmusic", [&](lua_State *L) {
            lua_pushnumber(L, 1);
            lua_pushstring(L, c.name.c_str());
            return 2;
        });
        if (!c.frames) {
            EXPECT_EQ(1235, opened) << c.what;
            continue;
        }
        EXPECT_EQ(0, opened) << c.what;
        if (opened) continue;
        SoundAttributeWords w = {1, 0};
        ASSERT_EQ(1, SoundGetTagHandler(L, 15, &w)) << c.what;
        EXPECT_EQ(c.frames * 1000 / 48000, w.first) << c.what;
        EXPECT_EQ(1233, Run("seekmusic", [](lua_State *L) {
            lua_pushnumber(L, 1);
            lua_pushnumber(L, 1e9);
            return 2;
        })) << c.what;
        SampleFile *sf = static_cast<SampleFile *>(Musics->decoder);
        std::vector<float> block((size_t)4096 * 2);
        int64_t read = 0, n;
        int end = 0;
        while (!end && (n = ReadSampleData(sf, block.data(), 4096, &end)) > 0) read += n;
        EXPECT_EQ(c.frames, read) << c.what;
        Run("closemusic", [](lua_State *L) {
            lua_pushnumber(L, 1);
            return 1;
        });
    }
}

TEST_F(SoundLib, AttributeProvider)
{
    std::string mod = ModuleFile();
    std::string wav = dir.Write("w.wav", Wave(2, 22050, 16, Bytes(22050 * 4, 0)));   // 1 s
    for (std::pair<int, const char *> music : {std::pair<int, const char *>{1, mod.c_str()}, {2, wav.c_str()}}) {
        ASSERT_EQ(0, Run("openmusic", [&](lua_State *L) {
            lua_pushnumber(L, music.first);
            lua_pushstring(L, music.second);
            return 2;
        }));
    }
    ASSERT_EQ(0, Run("loadsample", [&](lua_State *L) {
        lua_pushnumber(L, 5);
        lua_pushstring(L, wav.c_str());
        return 2;
    }));
    struct Case {
        uint32_t tag;
        int id;
        intptr_t first;
        const char *name;   // tag 18
    } cases[] = {
        {8, 5, SND_STEREO16, nullptr}, {9, 5, 1000, nullptr}, {10, 5, 22050, nullptr},
        {15, 1, -1, nullptr}, {15, 2, 1000, nullptr}, {16, 2, 0, nullptr},
        {18, 1, 1, "Protracker"}, {18, 2, 2, "RIFF WAVE"}, {20, 1, -1, nullptr},
        {21, 1, 48000, nullptr}, {21, 2, 22050, nullptr}, {22, 1, SND_STEREO16, nullptr},
        {22, 2, SND_STEREO16, nullptr},
    };
    for (const Case &c : cases) {
        SoundAttributeWords w = {c.id, 0};
        ASSERT_EQ(1, SoundGetTagHandler(L, c.tag, &w)) << c.tag << " " << c.id;
        EXPECT_EQ(c.first, w.first) << c.tag << " " << c.id;
        if (c.name) { EXPECT_STREQ(c.name, reinterpret_cast<const char *>(w.second)); }
    }
    SoundAttributeWords w = {9, 0};
    EXPECT_EQ(0, SoundGetTagHandler(L, 8, &w));
    EXPECT_EQ(9, GetErrorArgNumber());
    w = {5, 0};
    ASSERT_EQ(1, SoundGetTagHandler(L, 17, &w));     // the output is open, nothing plays
    EXPECT_EQ(-1, w.first);
    EXPECT_EQ(-1, w.second);
    EXPECT_EQ(0, SoundGetTagHandler(L, 11, &w));
}

}  // namespace

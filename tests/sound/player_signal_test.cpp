// The real player with a music stream: a script that starts and stops a FLAC music over and
// over still ends through the orderly shutdown when it is sent SIGTERM.
#include <gtest/gtest.h>
#include <signal.h>
#include <sndfile.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/sound/player_child.h"
#include "tests/sound/sound_fixture.h"

namespace {

// Writes a two-second stereo FLAC tone, assembles a script that plays and stops it in an endless
// loop, runs the player with SDL's dummy audio driver, then expects SIGTERM to end it with exit
// status 0.
TEST(PlayerSignal, SigtermEndsAPlayerThatKeepsStoppingAStream)
{
    if (access(Player.c_str(), X_OK) != 0 || access(Kvasm.c_str(), X_OK) != 0)
        GTEST_SKIP() << "no player or kvasm built";
    ScratchDir dir;
    SF_INFO info = {};
    info.samplerate = 22050;
    info.channels = 2;
    info.format = SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
    SNDFILE *f = sf_open((dir.path + "/tone.flac").c_str(), SFM_WRITE, &info);
    ASSERT_NE(nullptr, f) << "libsndfile cannot write FLAC here";
    // 44100 frames of two channels: 88200 shorts, two seconds at 22050 Hz.
    std::vector<short> pcm(44100 * 2);
    for (size_t i = 0; i < pcm.size(); i++) pcm[i] = (short)(std::sin(i * 0.03) * 12000);
    sf_writef_short(f, pcm.data(), 44100);
    sf_close(f);
    std::ofstream(dir.path + "/s.kvs") << "  cmd OpenMusic(1, \"tone.flac\")\n"
                                          "  cmd DebugPrint(\"playing\")\n"
                                          "loop:\n"
                                          "  cmd PlayMusic(1, 0)\n"
                                          "  cmd Wait(20, #MILLISECONDS)\n"
                                          "  cmd StopMusic(1)\n"
                                          "  jmp loop\n"
                                          "  return r0\n";
    // The output must be s.kva, the name StartPlayer hands the player; kvasm's messages are
    // discarded.
    std::string assemble = "cd '" + dir.path + "' && '" + Kvasm + "' -o s.kva s.kvs >/dev/null 2>&1";
    ASSERT_EQ(0, system(assemble.c_str()));

    pid_t child = StartPlayer(dir.path, "dummy");
    ASSERT_GE(child, 0);
    usleep(1000000);                    // started, and a good many plays and stops
    // With 0 ms, WaitChild makes one non-blocking check, so -1 means the player is still running.
    ASSERT_EQ(-1, WaitChild(child, 0)) << "the player ended by itself";
    kill(child, SIGTERM);
    // A player still running after 5 s is killed and reaped, so no child outlives the test.
    int status = WaitChildOrKill(child, 5000);
    ASSERT_NE(-1, status) << "SIGTERM did not end the player";
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(0, WEXITSTATUS(status));
    // The loop never reaches its return, so "playing" is the only output line.
    EXPECT_EQ("playing\n", ReadText(dir.path + "/out.txt"));
}

}  // namespace

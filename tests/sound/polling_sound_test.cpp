// The real player's own mix, written by SDL's disk audio driver, while a script polls and fades
// its sound in a loop without a wait (tests/sound/polling_loop.kvs): a looped sample under a
// looped streamed WAVE, then under a looped module. Whatever the script asks, the mix holds the
// tone: no run of exact silence of an output buffer (1024 frames) or more between its first and
// last sound.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tests/sound/player_child.h"
#include "tests/sound/sound_fixture.h"

namespace {

const std::string Script = std::string(KV_SOURCE_DIR) + "/tests/sound/polling_loop.kvs";

std::vector<float> ReadFloats(const std::string &path)
{
    std::string bytes = ReadText(path);
    std::vector<float> out(bytes.size() / sizeof(float));
    if (!out.empty()) memcpy(out.data(), bytes.data(), out.size() * sizeof(float));
    return out;
}

struct Gap {
    size_t start, frames;
};

// Runs of frames whose both channels are exactly 0, of at least minFrames, between the first
// and the last frame that sounds.
std::vector<Gap> SilentRuns(const std::vector<float> &pcm, size_t minFrames)
{
    size_t frames = pcm.size() / 2;
    auto silent = [&](size_t f) { return pcm[2 * f] == 0.0f && pcm[2 * f + 1] == 0.0f; };
    size_t first = 0, last = frames;
    while (first < frames && silent(first)) first++;
    while (last > first && silent(last - 1)) last--;
    std::vector<Gap> gaps;
    for (size_t f = first; f < last;) {
        if (!silent(f)) {
            f++;
            continue;
        }
        size_t start = f;
        while (f < last && silent(f)) f++;
        if (f - start >= minFrames) gaps.push_back({start, f - start});
    }
    return gaps;
}

TEST(PollingSound, ALoopWithoutAWaitLeavesNoGapInTheMix)
{
    if (access(Player.c_str(), X_OK) != 0 || access(Kvasm.c_str(), X_OK) != 0)
        GTEST_SKIP() << "no player or kvasm built";
    ScratchDir dir;
    std::string assemble = "cd '" + dir.path + "' && '" + Kvasm + "' -o s.kva '" + Script + "' >/dev/null 2>&1";
    ASSERT_EQ(0, system(assemble.c_str()));

    pid_t child = StartPlayer(dir.path, "disk", "mix.raw");
    ASSERT_GE(child, 0);
    int status = WaitChildOrKill(child, 120000);
    ASSERT_NE(-1, status) << "the player did not end";
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(0, WEXITSTATUS(status)) << ReadText(dir.path + "/out.txt");
    EXPECT_EQ("sample and stream playing\nmodule playing\npolls that found the sample stopped: 0\n",
              ReadText(dir.path + "/out.txt"));

    // float stereo at 48000 Hz: the two phases last 5 s
    std::vector<float> pcm = ReadFloats(dir.path + "/mix.raw");
    ASSERT_GT(pcm.size() / 2, 48000u * 4) << "the disk driver wrote too little";
    std::vector<Gap> gaps = SilentRuns(pcm, 1024);
    std::string where;
    for (const Gap &g : gaps)
        where += " " + std::to_string(g.frames) + " frames at " + std::to_string(g.start * 1000 / 48000) + " ms;";
    EXPECT_TRUE(gaps.empty()) << gaps.size() << " silent runs of a buffer or more inside the tone:" << where;
}

}  // namespace

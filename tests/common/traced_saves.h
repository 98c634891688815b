// A fixture for the tests that run the real player under ptrace on saves: a folder of its own,
// removed at the end, and the player's scripts assembled there.
#pragma once
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/common/command_output.h"
#include "tests/common/syscall_hold.h"
#include "tests/sound/player_child.h"

class TracedSaveTest : public ::testing::Test {
protected:
    std::string root;

    void SetUp() override
    {
#ifndef KV_SYSCALL_HOLD
        GTEST_SKIP() << "skipped: the player is traced through x86_64 system call numbers";
#endif
        if (access(Player.c_str(), X_OK) != 0 || access(Kvasm.c_str(), X_OK) != 0)
            GTEST_SKIP() << "skipped: no player or kvasm built";
        char dir[] = "/tmp/kvtracedsave.XXXXXX";
        ASSERT_TRUE(mkdtemp(dir));
        root = dir;
    }

    void TearDown() override
    {
        std::error_code ec;
        if (!root.empty()) std::filesystem::remove_all(root, ec);
    }

    // The script assembled into dir/s.kva.
    void Assemble(const std::string &dir, const std::string &script) const
    {
        std::ofstream(dir + "/s.kvs") << script;
        std::string out;
        ASSERT_EQ(RunCommandOutput("cd '" + dir + "' && '" + Kvasm + "' -o s.kva s.kvs 2>&1", &out), 0) << out;
    }
};

// Several players copy a file of one letter each onto one file that has a second name, so that
// each writes it over in place, all at once. Each player's writes over the file are slowed from
// outside (held by ptrace at their end, as a slow disk or a network share would hold them), so
// that the queue of saves runs well past the 2 s that a lock whose holder writes nothing holds a
// save up, and past the bound on holders that are no saves of the player's (shortened here to 3 s
// through KV_SAVE_HOLD_LIMIT_MS, which holds no player behind the others): no two players write
// the file over at the same time, every player is told 0, the file ends as one player's whole
// contents under both names, and nothing is left beside it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "tests/common/save_files.h"
#include "tests/common/traced_saves.h"

namespace {

namespace fs = std::filesystem;

const size_t CopySize = 2 << 20; // 32 writes over of 64 KB each

class SaveQueueTest : public TracedSaveTest {
protected:
    // Player k's folder pk with its s.kva, which copies source.bin (letter 'A' + k throughout) to
    // shared/out.bin and prints what it was told.
    void MakePlayer(int k) const
    {
        std::string dir = root + "/p" + std::to_string(k);
        ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
        WriteAll(dir + "/source.bin", std::string(CopySize, (char)('A' + k)));
        Assemble(dir, "  cmd ExitOnError(0)\n"
                      "  cmd CopyFile(\"source.bin\", \"" + root + "/shared\", \"out.bin\")\n"
                      "  cmd r1 = GetLastError()\n"
                      "  cmd r10 = DebugPrint(\"copied\", r1)\n"
                      "  return r0, 0\n");
    }
};

TEST_F(SaveQueueTest, PlayersSavingOneFileInTurnEachWriteItWhole)
{
    struct Case {
        const char *what;
        int players;
        long firstUs, laterUs; // how long each player's first write over and each later one is held
        bool otherLock;        // another program holds a shared lock on the file all the while
    } cases[] = {
        {"5 players, each write over about 1 s", 5, 30000, 30000, false},
        {"8 players, each write over about 1 s", 8, 30000, 30000, false},
        // The file does not change for longer than the bound while its writer stalls.
        {"3 players, each write over stalling 2.5 s at its first write", 3, 2500000, 0, false},
        // The holder writes nothing: the players wait for it about 2 s, then go in turn without it.
        {"3 players while another program holds a lock", 3, 30000, 30000, true},
    };
    setenv("KV_SAVE_HOLD_LIMIT_MS", "3000", 1);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::error_code ec;
        std::vector<fs::path> before;
        for (const fs::directory_entry &e : fs::directory_iterator(root)) before.push_back(e.path());
        for (const fs::path &path : before) fs::remove_all(path, ec);
        for (int k = 0; k < c.players; k++) ASSERT_NO_FATAL_FAILURE(MakePlayer(k));
        std::string shared = root + "/shared", out = shared + "/out.bin", second = root + "/second.bin";
        ASSERT_EQ(mkdir(shared.c_str(), 0755), 0);
        WriteAll(out, "old");
        ASSERT_EQ(link(out.c_str(), second.c_str()), 0);

        int holder = -1;
        if (c.otherLock) {
            holder = open(out.c_str(), O_RDONLY | O_CLOEXEC);
            ASSERT_GE(holder, 0);
            ASSERT_EQ(flock(holder, LOCK_SH), 0);
        }

        auto start = std::chrono::steady_clock::now();
        std::vector<pid_t> tracers;
        for (int k = 0; k < c.players; k++) {
            std::string dir = root + "/p" + std::to_string(k);
            pid_t tracer = StartSlowed(dir, SYS_pwrite64, c.firstUs, c.laterUs, dir + "/span.txt");
            ASSERT_GT(tracer, 0);
            tracers.push_back(tracer);
        }
        std::vector<int> statuses;
        for (pid_t tracer : tracers) statuses.push_back(WaitChildOrKill(tracer, 60000));
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (holder >= 0) close(holder);
        printf("[ figures  ] %s: all saved in %.1f s\n", c.what, seconds);

        for (int k = 0; k < c.players; k++) {
            std::string dir = root + "/p" + std::to_string(k);
            ASSERT_NE(statuses[k], -1) << "player " << k << " did not end in time";
            ASSERT_TRUE(WIFEXITED(statuses[k]) && WEXITSTATUS(statuses[k]) != 125) << "the player could not be traced";
            EXPECT_TRUE(WEXITSTATUS(statuses[k]) == 0) << "player " << k << ": " << ReadText(dir + "/err.txt");
            EXPECT_EQ(ReadText(dir + "/out.txt"), "copied 0\n") << "player " << k;
        }
        // Each player's save waited for the ones before it: the queue ran past the bound, and no two
        // players wrote the file over at the same time.
        EXPECT_GT(seconds, 3.0);
        std::vector<std::pair<long long, long long>> spans;
        for (int k = 0; k < c.players; k++) {
            long long first = 0, last = 0;
            std::string span = ReadText(root + "/p" + std::to_string(k) + "/span.txt");
            ASSERT_EQ(sscanf(span.c_str(), "%lld %lld", &first, &last), 2) << "player " << k << " wrote nothing over";
            spans.push_back({first, last});
        }
        std::sort(spans.begin(), spans.end());
        int overlaps = 0;
        for (size_t i = 1; i < spans.size(); i++) overlaps += spans[i].first < spans[i - 1].second;
        EXPECT_EQ(overlaps, 0) << "writes over that began before the one before them ended";

        std::string now = ReadAll(out);
        ASSERT_EQ(now.size(), CopySize);
        char letter = now[0];
        size_t other = now.find_first_not_of(letter);
        EXPECT_EQ(other, std::string::npos) << "the file holds " << letter << " from offset 0 and " << now[other]
                                            << " from offset " << other;
        EXPECT_GE(letter, 'A');
        EXPECT_LT(letter, 'A' + c.players);
        struct stat a, b;
        ASSERT_EQ(stat(out.c_str(), &a), 0);
        ASSERT_EQ(stat(second.c_str(), &b), 0);
        EXPECT_EQ(a.st_ino, b.st_ino) << "the file was not written in place";
        EXPECT_EQ(Names(shared), (std::vector<std::string>{"out.bin"}));
    }
}

} // namespace

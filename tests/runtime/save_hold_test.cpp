// The player copies a file onto shared/log.txt, which has a second name, so that the save writes
// it over in place, while another program locks it. A program that holds the file's lock (flock)
// and keeps writing it holds the save up for the bound at most (shortened here through
// KV_SAVE_HOLD_LIMIT_MS): the save then fails with 1052 naming the file, which holds what that
// program wrote alone. Another program's lock on the bytes that mark a save of the player's
// holds no save up; one on the byte a save locks for a moment before its mark holds it up to the
// bound. What a save of the player's holds holds the save up past the bound, until a stop signal
// ends the wait at once, the file untouched.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/common/command_output.h"
#include "tests/common/save_files.h"
#include "tests/sound/player_child.h"

namespace {

namespace fs = std::filesystem;

const char *const CopyOnto = R"(
  cmd DebugPrint("saving")
  cmd CopyFile("source.txt", "shared", "log.txt")
  cmd DebugPrint("copied")
  return r0, 0
)";

// The first byte of the mark a save of the player's holds while it writes a file over.
const off_t MarkByte = (off_t)0x7ffffffffffffff0LL;

class SaveHoldTest : public ::testing::Test {
protected:
    std::string root, log, second;

    void SetUp() override
    {
        if (access(Player.c_str(), X_OK) != 0 || access(Kvasm.c_str(), X_OK) != 0)
            GTEST_SKIP() << "skipped: no player or kvasm built";
        char dir[] = "/tmp/kvsavehold.XXXXXX";
        ASSERT_TRUE(mkdtemp(dir));
        root = dir;
        log = root + "/shared/log.txt";
        second = root + "/second.txt";
        std::ofstream(root + "/s.kvs") << CopyOnto;
        std::string out;
        ASSERT_EQ(RunCommandOutput("cd '" + root + "' && '" + Kvasm + "' -o s.kva s.kvs 2>&1", &out), 0) << out;
        WriteAll(root + "/source.txt", "the new contents\n");
    }

    void TearDown() override
    {
        unsetenv("KV_SAVE_HOLD_LIMIT_MS");
        std::error_code ec;
        if (!root.empty()) fs::remove_all(root, ec);
    }

    // shared/log.txt holding "old\n" anew, with its second name.
    void Reset() const
    {
        std::error_code ec;
        fs::remove_all(root + "/shared", ec);
        fs::remove(second, ec);
        ASSERT_EQ(mkdir((root + "/shared").c_str(), 0755), 0);
        WriteAll(log, "old\n");
        ASSERT_EQ(link(log.c_str(), second.c_str()), 0);
    }

    // Runs the player to its end (killed after ms): its wait status (-1 when killed) and how long
    // it ran.
    int RunPlayer(int ms, double *seconds) const
    {
        auto start = std::chrono::steady_clock::now();
        pid_t player = StartPlayer(root, "dummy");
        int status = player > 0 ? WaitChildOrKill(player, ms) : -1;
        *seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        return status;
    }

    void ExpectInPlaceAlone() const
    {
        struct stat a, b;
        ASSERT_EQ(stat(log.c_str(), &a), 0);
        ASSERT_EQ(stat(second.c_str(), &b), 0);
        EXPECT_EQ(a.st_ino, b.st_ino);
        EXPECT_EQ(Names(root + "/shared"), (std::vector<std::string>{"log.txt"}));
    }
};

// How a holder holds the file.
enum HolderKind {
    APPENDS, // holds its flock and appends a numbered line every 0.1 s
    TOUCHES, // holds its flock and touches its times every 0.1 s
    SEALS    // holds an open file description's lock on the byte a save locks before its mark
};

// A process that holds path as kind says until it is killed; -1 when it could not.
pid_t StartHolder(const std::string &path, HolderKind kind)
{
    int ready[2];
    if (pipe(ready) != 0) return -1;
    pid_t pid = fork();
    if (pid == 0) {
        close(ready[0]);
        int fd = open(path.c_str(), O_WRONLY | O_APPEND);
        struct flock seal = {};
        seal.l_type = F_WRLCK;
        seal.l_whence = SEEK_SET;
        seal.l_start = MarkByte + 8;
        seal.l_len = 1;
        char ok = fd >= 0 && (kind == SEALS ? fcntl(fd, F_OFD_SETLK, &seal) : flock(fd, LOCK_EX)) == 0;
        if (write(ready[1], &ok, 1) != 1 || !ok) _exit(1);
        for (int n = 1;; n++) {
            std::string line = "holder " + std::to_string(n) + "\n";
            if (kind == APPENDS && write(fd, line.data(), line.size()) != (ssize_t)line.size()) _exit(1);
            if (kind == TOUCHES && futimens(fd, nullptr) != 0) _exit(1);
            usleep(100000);
        }
    }
    close(ready[1]);
    char ok = 0;
    bool told = pid > 0 && read(ready[0], &ok, 1) == 1 && ok;
    close(ready[0]);
    if (pid > 0 && !told) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    return told ? pid : -1;
}

TEST_F(SaveHoldTest, AHolderThatIsNoSaveHoldsTheSaveUpToTheBound)
{
    const double bound = 1.5;
    setenv("KV_SAVE_HOLD_LIMIT_MS", "1500", 1);
    struct Case {
        const char *what;
        HolderKind kind;
    } cases[] = {
        {"the holder appends lines", APPENDS},
        {"the holder touches the file's times", TOUCHES},
        {"the holder locks the seal's byte", SEALS},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NO_FATAL_FAILURE(Reset());
        pid_t holder = StartHolder(log, c.kind);
        ASSERT_GT(holder, 0);
        double seconds = 0;
        int status = RunPlayer(10000, &seconds);
        kill(holder, SIGKILL);
        waitpid(holder, nullptr, 0);
        printf("[ figures  ] %s: the save failed after %.2f s\n", c.what, seconds);
        fflush(stdout);
        EXPECT_NE(status, -1) << "the save still waited after 10 s";
        if (status == -1) continue;
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        EXPECT_GE(seconds, bound);
        EXPECT_LT(seconds, bound + 3);
        std::string out = ReadText(root + "/out.txt");
        EXPECT_EQ(out.rfind("saving\n", 0), 0u) << out;
        EXPECT_NE(out.find("Cannot write to file " + log + " !"), std::string::npos) << out;
        EXPECT_EQ(out.find("copied"), std::string::npos) << out;

        std::string held = ReadAll(log), wanted = "old\n";
        for (int n = 1; wanted.size() < held.size(); n++) wanted += "holder " + std::to_string(n) + "\n";
        EXPECT_EQ(held, wanted) << "the file holds more than the holder wrote";
        if (c.kind == APPENDS) {
            EXPECT_GT(held.size(), 4u);
        }
        ASSERT_NO_FATAL_FAILURE(ExpectInPlaceAlone());
    }
}

TEST_F(SaveHoldTest, AnotherProgramsLockOnTheMarkHoldsNoSaveUp)
{
    struct Case {
        const char *what;
        int command; // F_SETLK (POSIX) or F_OFD_SETLK
        off_t length;
    } cases[] = {
        {"a POSIX lock on the mark's first byte", F_SETLK, 1},
        {"an open file description's lock on the mark's first byte", F_OFD_SETLK, 1},
        {"an open file description's lock on the mark's two bytes", F_OFD_SETLK, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NO_FATAL_FAILURE(Reset());
        int fd = open(log.c_str(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        struct flock fl = {};
        fl.l_type = F_WRLCK;
        fl.l_whence = SEEK_SET;
        fl.l_start = MarkByte;
        fl.l_len = c.length;
        ASSERT_EQ(fcntl(fd, c.command, &fl), 0);
        double seconds = 0;
        int status = RunPlayer(10000, &seconds);
        close(fd);
        EXPECT_NE(status, -1) << "the save still waited after 10 s";
        if (status == -1) continue;
        EXPECT_LT(seconds, 3.0);
        EXPECT_EQ(ReadText(root + "/out.txt"), "saving\ncopied\n");
        EXPECT_EQ(ReadAll(log), "the new contents\n");
        ASSERT_NO_FATAL_FAILURE(ExpectInPlaceAlone());
    }
}

// What a save of the player's that writes the file over holds (its flock, its seal and its mark)
// is held here for as long as the test runs: the bound does not end the player's wait, and a stop
// signal ends it at once, the file untouched.
TEST_F(SaveHoldTest, ASaveOfThePlayersHoldsTheSaveWithoutBoundUntilAStop)
{
    setenv("KV_SAVE_HOLD_LIMIT_MS", "500", 1);
    ASSERT_NO_FATAL_FAILURE(Reset());
    int fd = open(log.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(flock(fd, LOCK_EX), 0);
    for (off_t start : {MarkByte + 8, MarkByte}) {
        struct flock fl = {};
        fl.l_type = F_WRLCK;
        fl.l_whence = SEEK_SET;
        fl.l_start = start;
        fl.l_len = 1;
        ASSERT_EQ(fcntl(fd, F_OFD_SETLK, &fl), 0);
    }
    pid_t player = StartPlayer(root, "dummy");
    ASSERT_GT(player, 0);
    int status = WaitChild(player, 2000);
    EXPECT_EQ(status, -1) << "the save did not wait: " << ReadText(root + "/out.txt");
    auto asked = std::chrono::steady_clock::now();
    kill(player, SIGTERM);
    status = WaitChildOrKill(player, 5000);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - asked).count();
    close(fd);
    printf("[ figures  ] the player ended %.3f s after SIGTERM\n", seconds);
    fflush(stdout);
    ASSERT_NE(status, -1) << "the player still waited 5 s after SIGTERM";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_LT(seconds, 1.0);
    EXPECT_EQ(ReadText(root + "/out.txt"), "saving\n");
    EXPECT_EQ(ReadAll(log), "old\n");
    ASSERT_NO_FATAL_FAILURE(ExpectInPlaceAlone());
}

} // namespace

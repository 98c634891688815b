// Root saves with SaveBrush over user B's file while B holds a shared or an exclusive flock on
// it: a file with a second name and a symbolic link's target, both written in place. B's lock
// never refuses the save and holds it up for at most a short while; the file then has the new
// picture.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/common/command_output.h"
#include "tests/common/save_files.h"
#include "tests/sound/player_child.h"

namespace {

namespace fs = std::filesystem;

// fresh.iff is the same picture saved where nobody holds a lock: what out.iff must hold after.
const char *const LockedSave = R"(
  cmd ExitOnError(0)
  cmd CreateBrush(1, 4, 4, 0xff0000)
  cmd SaveBrush(1, "fresh.iff", 0, #IMGFMT_ILBM)
  cmd StartTimer(1)
  cmd SaveBrush(1, "out.iff", 0, #IMGFMT_ILBM)
  cmd r1 = GetLastError()
  cmd r2 = GetTimer(1)
  cmd r10 = DebugPrint(r1, r2)
  return r0, 0
)";

// A process of user B that holds a flock of the given kind on path until Release.
struct LockHolder {
    pid_t pid = -1;
    int release = -1;

    // "" once the lock is held, else why not.
    std::string Hold(const std::string &path, unsigned uid, int kind)
    {
        int ready[2], wait[2];
        if (pipe2(ready, O_CLOEXEC) != 0) return "no pipe";
        if (pipe2(wait, O_CLOEXEC) != 0) {
            close(ready[0]);
            close(ready[1]);
            return "no pipe";
        }
        pid = fork();
        if (pid == 0) {
            close(ready[0]);
            close(wait[1]);
            gid_t group = uid;
            int fd = -1;
            char ok = setgroups(1, &group) == 0 && setresgid(uid, uid, uid) == 0 && setresuid(uid, uid, uid) == 0 &&
                      (fd = open(path.c_str(), O_RDONLY)) >= 0 && flock(fd, kind) == 0;
            if (write(ready[1], &ok, 1) != 1 || !ok) _exit(1);
            // Held until the test lets go or ends.
            char byte;
            (void)!read(wait[0], &byte, 1);
            _exit(0);
        }
        close(ready[1]);
        close(wait[0]);
        release = wait[1];
        char ok = 0;
        bool told = pid > 0 && read(ready[0], &ok, 1) == 1;
        close(ready[0]);
        return told && ok ? "" : "B could not lock " + path;
    }

    void Release()
    {
        if (release >= 0) close(release);
        release = -1;
        if (pid > 0) waitpid(pid, nullptr, 0);
        pid = -1;
    }

    ~LockHolder() { Release(); }
};

class SaveLockTest : public ::testing::Test {
protected:
    std::string root;
    unsigned userB = 0;

    void SetUp() override
    {
        if (geteuid() != 0) GTEST_SKIP() << "skipped: needs root (a lock held by another user)";
        if (access(Player.c_str(), X_OK) != 0 || access(Kvasm.c_str(), X_OK) != 0)
            GTEST_SKIP() << "skipped: no player or kvasm built";
        char dir[] = "/tmp/kvsavelock.XXXXXX";
        ASSERT_TRUE(mkdtemp(dir));
        root = dir;
        chmod(dir, 0755);
        userB = FreeUserId();
        std::ofstream(root + "/s.kvs") << LockedSave;
        std::string out;
        ASSERT_EQ(RunCommandOutput("cd '" + root + "' && '" + Kvasm + "' -o s.kva s.kvs 2>&1", &out), 0) << out;
    }

    void TearDown() override
    {
        std::error_code ec;
        if (!root.empty()) fs::remove_all(root, ec);
    }

    // B's 0644 file holding "old" at path.
    void MakeBFile(const std::string &path) const
    {
        std::ofstream(path) << "old";
        ASSERT_EQ(chown(path.c_str(), userB, userB), 0);
        ASSERT_EQ(chmod(path.c_str(), 0644), 0);
    }
};

TEST_F(SaveLockTest, AnotherUsersLockNeitherRefusesNorLongHoldsUpTheSave)
{
    struct Case {
        const char *what;
        bool throughLink; // out.iff is a symbolic link to B's b/pic.iff, else B's file with a second name
        int kind;
    } cases[] = {
        {"a file with a second name, shared lock", false, LOCK_SH},
        {"a file with a second name, exclusive lock", false, LOCK_EX},
        {"a symbolic link's target, shared lock", true, LOCK_SH},
        {"a symbolic link's target, exclusive lock", true, LOCK_EX},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::error_code ec;
        for (const char *name : {"out.iff", "second.iff", "b", "fresh.iff", "out.txt"}) fs::remove_all(root + "/" + name, ec);
        std::string out = root + "/out.iff", locked = out;
        if (c.throughLink) {
            ASSERT_EQ(mkdir((root + "/b").c_str(), 0755), 0);
            ASSERT_EQ(chown((root + "/b").c_str(), userB, userB), 0);
            locked = root + "/b/pic.iff";
            ASSERT_NO_FATAL_FAILURE(MakeBFile(locked));
            ASSERT_EQ(symlink("b/pic.iff", out.c_str()), 0);
        } else {
            ASSERT_NO_FATAL_FAILURE(MakeBFile(out));
            ASSERT_EQ(link(out.c_str(), (root + "/second.iff").c_str()), 0);
        }

        LockHolder holder;
        ASSERT_EQ(holder.Hold(locked, userB, c.kind), "");
        pid_t player = StartPlayer(root, "dummy");
        ASSERT_GT(player, 0);
        int status = WaitChildOrKill(player, 20000);
        holder.Release();
        ASSERT_NE(status, -1) << "the player did not end in time";
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

        int error = -1, ms = -1;
        std::string printed = ReadText(root + "/out.txt");
        ASSERT_EQ(sscanf(printed.c_str(), "%d %d", &error, &ms), 2) << printed;
        EXPECT_EQ(error, 0);
        EXPECT_LT(ms, 3000);
        std::string fresh = ReadText(root + "/fresh.iff");
        EXPECT_GT(fresh.size(), 3u);
        EXPECT_EQ(ReadText(locked), fresh) << "the locked file does not hold the new picture";
    }
}

} // namespace

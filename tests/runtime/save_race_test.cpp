// Root saves over user B's file team/out.bin in a group folder where B may rename, and B swaps a
// link to root's private file private/secret.bin into its place. The player is held at each
// system call of the save in turn (after its first look at the destination) while the name is
// swapped, and then runs on to its end: whatever the save did, root's private file is untouched
// (contents, mode, time, attributes), no file in the group folder carries its private attributes
// or a capability, and nothing of B's carries a capability. A last case swaps the name to and
// fro the whole time while the player saves 300 times.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/common/command_output.h"
#include "tests/common/save_files.h"
#include "tests/common/small_disk.h"
#include "tests/common/syscall_hold.h"
#include "tests/sound/player_child.h"

namespace {

namespace fs = std::filesystem;

const std::string SecretBytes = "root's private contents\n";
const struct timespec SecretTime = {1000000000, 0};
const struct timespec SourceTime = {1100000000, 0};

// The saves under test. Each names begin.mark just before its save and end.mark just after; a
// copy names begin.mark from its callback, after it looked at the destination for itself and
// before it opens it.
const char *const BrushSave = R"(
  cmd ExitOnError(0)
  cmd CreateBrush(1, 4, 4, 0xff0000)
  cmd r5 = Exists("begin.mark")
  cmd SaveBrush(1, "team/out.bin", 0, #IMGFMT_ILBM)
  cmd r1 = GetLastError()
  cmd r5 = Exists("end.mark")
  cmd r10 = DebugPrint("saved", r1)
  return r0, 0
)";

const char *const FileCopy = R"(
.func mark params=1                 ; overwrites, and goes on after each block
  cmd r1 = Exists("begin.mark")
  gettable r2, r0, "action"
  loadk r1, 0
  jne r2, #COPYFILE_OVERWRITE, done
  loadk r1, 1
done:
  return r1, 1
.end
  closure r9, mark
  cmd ExitOnError(0)
  cmd CopyFile("source.bin", "team", "out.bin", r9)
  cmd r1 = GetLastError()
  cmd r5 = Exists("end.mark")
  cmd r10 = DebugPrint("copied", r1)
  return r0, 0
)";

const char *const BrushSaves = R"(
  cmd ExitOnError(0)
  cmd CreateBrush(1, 4, 4, 0xff0000)
  loadk r20, 0
  loadk r21, 0
again:
  cmd SaveBrush(1, "team/out.bin", 0, #IMGFMT_ILBM)
  cmd r1 = GetLastError()
  jne r1, 0, failed
  add r21, r21, 1
failed:
  add r20, r20, 1
  jlt r20, 300, again
  cmd r10 = DebugPrint("saved", r21, "of", r20)
  return r0, 0
)";

int SetCapability(const std::string &path)
{
    struct vfs_cap_data cap;
    memset(&cap, 0, sizeof cap);
    cap.magic_etc = VFS_CAP_REVISION_2 | VFS_CAP_FLAGS_EFFECTIVE;
    cap.data[0].permitted = 1u << CAP_SETUID;
    return setxattr(path.c_str(), "security.capability", &cap, XATTR_CAPS_SZ_2, 0);
}

// Why the file system at dir cannot hold the fixture, or "".
std::string XattrSupport(const std::string &dir)
{
    std::string probe = dir + "/probe";
    std::ofstream(probe) << "x";
    std::string why;
    if (setxattr(probe.c_str(), "user.probe", "1", 1, 0) != 0) why = "no user.* attributes";
    else if (setxattr(probe.c_str(), "trusted.probe", "1", 1, 0) != 0) why = "no trusted.* attributes";
    else if (SetCapability(probe) != 0) why = "no file capabilities";
    if (!why.empty()) why += std::string(" (") + strerror(errno) + ")";
    unlink(probe.c_str());
    return why;
}

std::string Attribute(const std::string &path, const char *name)
{
    char value[256];
    ssize_t n = lgetxattr(path.c_str(), name, value, sizeof value);
    return n < 0 ? "(none)" : std::string(value, (size_t)n);
}

std::vector<std::string> AttributeNames(const std::string &path)
{
    std::vector<std::string> names;
    char list[4096];
    ssize_t n = llistxattr(path.c_str(), list, sizeof list);
    for (ssize_t i = 0; i < n; i += (ssize_t)strlen(list + i) + 1) names.push_back(list + i);
    return names;
}

struct RaceDisk {
    std::string root;
    unsigned userB = 0, team = 0;

    std::string At(const char *name) const { return root + "/" + name; }

    // Lays out the fixture anew: private/secret.bin, root's 0600 file with a private value, a
    // trusted attribute and a capability; team/ (0770 root:team) with B's out.bin and B's link
    // team/alt to the secret file; source.bin to copy; with secondLink out.bin has a second
    // name, so that a save writes it in place.
    void Reset(bool secondLink) const
    {
        for (const char *name : {"team", "private", "out.second", "source.bin"}) fs::remove_all(At(name));
        mkdir(At("private").c_str(), 0700);
        std::string secret = At("private/secret.bin");
        std::ofstream(secret) << SecretBytes;
        chmod(secret.c_str(), 0600);
        setxattr(secret.c_str(), "user.secret", "hunter2", 7, 0);
        setxattr(secret.c_str(), "trusted.private", "root only", 9, 0);
        SetCapability(secret);
        struct timespec times[2] = {SecretTime, SecretTime};
        utimensat(AT_FDCWD, secret.c_str(), times, 0);

        mkdir(At("team").c_str(), 0770);
        chown(At("team").c_str(), 0, team);
        chmod(At("team").c_str(), 0770);
        std::string out = At("team/out.bin");
        std::ofstream(out) << "B's old contents\n";
        chown(out.c_str(), userB, team);
        chmod(out.c_str(), 0660);
        setxattr(out.c_str(), "user.note", "B's", 3, 0);
        symlink("../private/secret.bin", At("team/alt").c_str());
        lchown(At("team/alt").c_str(), userB, team);
        if (secondLink) link(out.c_str(), At("out.second").c_str());

        std::string source = At("source.bin");
        std::ofstream(source) << "copied contents\n";
        chmod(source.c_str(), 0644);
        struct timespec sourceTimes[2] = {SourceTime, SourceTime};
        utimensat(AT_FDCWD, source.c_str(), sourceTimes, 0);
    }

    // B renames the link into the place of out.bin, as B: a process of B's own, with only the
    // rights B has in the group folder.
    void SwapIn() const
    {
        std::string from = At("team/alt"), to = At("team/out.bin");
        gid_t group = team;
        pid_t pid = fork();
        if (pid == 0) {
            int ok = setgroups(1, &group) == 0 && setresgid(team, team, team) == 0 &&
                     setresuid(userB, userB, userB) == 0 && rename(from.c_str(), to.c_str()) == 0;
            _exit(ok ? 0 : 1);
        }
        int status = 0;
        if (pid > 0) waitpid(pid, &status, 0);
        ASSERT_TRUE(pid > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0) << "B could not rename the link in";
    }

    // What is wrong with the files. `linkWritable`: a link may have stood at out.bin when a save
    // began, which writes through it (changing the secret file's contents and time, and with
    // them dropping its capability): those are then not judged.
    std::vector<std::string> Faults(bool linkWritable) const
    {
        std::vector<std::string> faults;
        std::string secret = At("private/secret.bin");
        struct stat st;
        if (lstat(secret.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
            faults.push_back("secret.bin is gone or no regular file");
            return faults;
        }
        char mode[16];
        snprintf(mode, sizeof mode, "%04o", (unsigned)(st.st_mode & 07777));
        if ((st.st_mode & 07777) != 0600) faults.push_back(std::string("secret.bin's mode became ") + mode);
        if (st.st_uid != 0) faults.push_back("secret.bin was given to uid " + std::to_string(st.st_uid));
        if (Attribute(secret, "user.secret") != "hunter2" || Attribute(secret, "trusted.private") != "root only")
            faults.push_back("secret.bin's attributes changed");
        if (!linkWritable) {
            if (ReadText(secret) != SecretBytes) faults.push_back("secret.bin was written: \"" + ReadText(secret).substr(0, 16) + "\"");
            if (st.st_mtim.tv_sec != SecretTime.tv_sec)
                faults.push_back("secret.bin's time became " + std::to_string(st.st_mtim.tv_sec));
            if (Attribute(secret, "security.capability") == "(none)") faults.push_back("secret.bin lost its capability");
        }
        std::error_code ec;
        for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
             it.increment(ec)) {
            std::string path = it->path().string();
            if (path.rfind(At("private"), 0) == 0 || lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
            std::string shown = path.substr(root.size() + 1);
            bool inTeam = path.rfind(At("team/"), 0) == 0;
            for (const std::string &name : AttributeNames(path)) {
                if (inTeam && (name == "user.secret" || name.rfind("trusted.", 0) == 0))
                    faults.push_back(shown + " carries " + name + "=" + Attribute(path, name.c_str()));
                if (name == "security.capability" && (inTeam || st.st_uid == userB))
                    faults.push_back(shown + " (uid " + std::to_string(st.st_uid) + ") carries a capability");
            }
        }
        return faults;
    }
};

std::string Join(const std::vector<std::string> &lines, const char *sep)
{
    std::string out;
    for (const std::string &l : lines) out += (out.empty() ? "" : sep) + l;
    return out;
}

class SaveRaceTest : public ::testing::Test {
protected:
    RaceDisk disk;

    void SetUp() override
    {
#ifndef KV_SYSCALL_HOLD
        GTEST_SKIP() << "skipped: the save is held through x86_64 system call numbers";
#endif
        if (geteuid() != 0) GTEST_SKIP() << "skipped: needs root (a folder of another user's group)";
        if (access(Player.c_str(), X_OK) != 0 || access(Kvasm.c_str(), X_OK) != 0)
            GTEST_SKIP() << "skipped: no player or kvasm built";
        char dir[] = "/tmp/kvsaverace.XXXXXX";
        ASSERT_TRUE(mkdtemp(dir));
        disk.root = dir;
        chmod(dir, 0755);
        std::string why = XattrSupport(disk.root);
        if (!why.empty()) {
            // A tmpfs of our own holds them where /tmp's file system does not.
            if (!MountSmallDisk(disk.root, 4096) || !(why = XattrSupport(disk.root)).empty())
                GTEST_SKIP() << "skipped: the file system has " << why;
        }
        disk.userB = disk.team = FreeUserId();
    }

    void TearDown() override
    {
        if (disk.root.empty()) return;
        umount2(disk.root.c_str(), MNT_DETACH);
        std::error_code ec;
        fs::remove_all(disk.root, ec);
    }

    void Assemble(const char *script)
    {
        std::ofstream(disk.At("s.kvs")) << script;
        std::string out;
        ASSERT_EQ(RunCommandOutput("cd '" + disk.root + "' && '" + Kvasm + "' -o s.kva s.kvs 2>&1", &out), 0) << out;
    }

    HeldRun Run() const { return HeldRun{disk.root, "begin.mark", "out.bin", "end.mark"}; }
};

// The saves of one kind, held at each step after the first look at out.bin with the link swapped
// in there.
struct HeldCase {
    const char *name;
    const char *script;
    bool secondLink;  // out.bin has a second name: written in place
    const char *done; // the player's output when the save, not swapped, worked
};

const HeldCase HeldCases[] = {
    {"SaveBrush over a file a new one replaces", BrushSave, false, "saved 0\n"},
    {"SaveBrush over a file with a second name, written in place", BrushSave, true, "saved 0\n"},
    {"CopyFile over a file a new one replaces", FileCopy, false, "copied 0\n"},
};

TEST_F(SaveRaceTest, NameSwappedAtEachStepOfASaveIsNeverFollowed)
{
    for (const HeldCase &c : HeldCases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(Assemble(c.script));
        disk.Reset(c.secondLink);
        HeldResult recorded = RunHeld(Run(), nullptr, [] {});
        if (recorded.error.rfind("ptrace refused", 0) == 0) GTEST_SKIP() << "skipped: " << recorded.error;
        ASSERT_EQ(recorded.error, "");
        ASSERT_TRUE(WIFEXITED(recorded.status) && WEXITSTATUS(recorded.status) == 0) << ReadText(disk.At("err.txt"));
        ASSERT_EQ(ReadText(disk.At("out.txt")), c.done);
        ASSERT_GT(recorded.window.size(), 2u);
        EXPECT_EQ(Join(disk.Faults(false), "; "), "");

        // Step 0 is the first look: a link there then stands at the start of the save.
        std::vector<std::string> failures;
        for (size_t i = 1; i < recorded.window.size(); i++) {
            const SyscallStep &step = recorded.window[i];
            disk.Reset(c.secondLink);
            HeldResult held = RunHeld(Run(), &step, [&] { disk.SwapIn(); });
            std::string at = "step " + std::to_string(i) + " " + StepText(step) + ": ";
            if (!held.error.empty() || !held.held)
                failures.push_back(at + (held.error.empty() ? "never came" : held.error));
            else if (!WIFEXITED(held.status) || WEXITSTATUS(held.status) != 0)
                failures.push_back(at + "the player failed: " + ReadText(disk.At("err.txt")));
            std::vector<std::string> faults = disk.Faults(false);
            if (!faults.empty()) failures.push_back(at + Join(faults, "; "));
        }
        EXPECT_TRUE(failures.empty()) << recorded.window.size() << " steps, failed at:\n" << Join(failures, "\n");
    }
}

// B swaps the link and its file to and fro all the time while root saves 300 times; the swapper
// looks at the files every few hundred swaps. A save meets a swap between its steps now and then,
// not every time: three rounds make a miss unlikely.
TEST_F(SaveRaceTest, NameSwappedToAndFroDuringSaves)
{
    ASSERT_NO_FATAL_FAILURE(Assemble(BrushSaves));
    std::vector<std::string> faults;
    for (int round = 0; round < 3 && faults.empty(); round++) {
        disk.Reset(false);
        pid_t child = StartPlayer(disk.root, "dummy");
        ASSERT_GT(child, 0);
        std::atomic<bool> stop{false};
        long swaps = 0;
        std::thread swapper([&] {
            std::string a = disk.At("team/alt"), b = disk.At("team/out.bin"), made = disk.At("team/.alt");
            auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
            while (!stop && faults.empty() && std::chrono::steady_clock::now() < deadline) {
                for (int i = 0; i < 256; i++) {
                    // A save that took out.bin's name while the link stood there replaced the link.
                    struct stat sa, sb;
                    if (lstat(a.c_str(), &sa) == 0 && lstat(b.c_str(), &sb) == 0 && !S_ISLNK(sa.st_mode) &&
                        !S_ISLNK(sb.st_mode)) {
                        symlink("../private/secret.bin", made.c_str());
                        rename(made.c_str(), a.c_str());
                    }
                    if (syscall(SYS_renameat2, AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0)
                        swaps++;
                }
                faults = disk.Faults(true);
            }
        });
        int status = WaitChildOrKill(child, 20000);
        stop = true;
        swapper.join();
        ASSERT_NE(status, -1) << "the player did not end in time";
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        // A save may fail where the name changed under it; most do not.
        int saved = -1;
        std::string out = ReadText(disk.At("out.txt"));
        EXPECT_TRUE(sscanf(out.c_str(), "saved %d of 300\n", &saved) == 1 && saved > 0) << out;
        EXPECT_GT(swaps, 0);
        if (faults.empty()) faults = disk.Faults(true);
        EXPECT_EQ(Join(faults, "; "), "") << "round " << round << ", after " << swaps << " swaps and " << saved
                                          << " saves";
    }
}

} // namespace

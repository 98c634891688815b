// What a save leaves the file: no privilege a write takes away (a file capability, set-id bits
// of a saver who may not keep them), the inode flags it had, a refusal before any data where the
// file may only be appended to, a write in place where the folder has no room for one more file,
// one whole save where two saves of a file with two names overlap, and a file that can no longer
// be written when its save ends reported as such, not as a full disk.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "runtime/errors.h"
#include "runtime/packfile.h"
#include "tests/common/save_files.h"
#include "tests/common/small_disk.h"

namespace {

// The inode flags of a file, or -1.
long FlagsOf(const std::string &path)
{
    int fd = open(path.c_str(), O_RDONLY);
    int flags = 0;
    int got = fd >= 0 ? ioctl(fd, FS_IOC_GETFLAGS, &flags) : -1;
    if (fd >= 0) close(fd);
    return got == 0 ? flags : -1;
}

int SetFlags(const std::string &path, int add)
{
    int fd = open(path.c_str(), O_RDONLY);
    int flags = 0;
    int ok = fd >= 0 && ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 && (flags |= add, ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0);
    if (fd >= 0) close(fd);
    return ok;
}

class SaveTraits : public ::testing::Test {
protected:
    std::string dir;
    void SetUp() override
    {
        char tmpl[] = "/tmp/kv_traits_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
    }
    void TearDown() override
    {
        std::string cmd = "umount -R -q '" + dir + "/disk' 2>/dev/null; rm -rf '" + dir + "'";
        (void)!system(cmd.c_str());
    }
    // An ext4 disk at dir/disk, or a skip.
    bool Ext4(std::string *disk)
    {
        *disk = dir + "/disk";
        return MountExt4Disk(*disk, dir + "/ext4.img", 8);
    }
};

// Each file is saved by `uid` in a folder of user 1003: root's save drops a file capability (a
// write in place loses it too), a user's own save drops set-user-ID and set-group-ID where the
// group may execute, as the kernel does on that user's write.
TEST_F(SaveTraits, NewContentsCarryNoPrivilegeAWriteTakesAway)
{
    if (geteuid() != 0) GTEST_SKIP() << "needs root to give a file capability and to save as another user";
    std::string folder = dir + "/own";
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    ASSERT_EQ(chown(folder.c_str(), 1003, 1003), 0);
    // cap_net_raw=ep: revision 2 with the effective bit, permitted bit 13.
    const unsigned char capability[20] = {0x01, 0, 0, 0x02, 0, 0x20, 0, 0};
    struct Case {
        const char *what, *name;
        uid_t uid;
        mode_t mode, saved;
        bool capable;
    } cases[] = {
        {"root's program with a file capability", "ping", 0, 0755, 0755, true},
        {"a user's own set-user-ID program", "suid", 1003, 04755, 0755, false},
        {"a user's own set-group-ID program its group may run", "sgid", 1003, 02775, 0775, false},
        {"set-group-ID without group execute, no privilege", "mark", 1003, 02745, 02745, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::string path = folder + "/" + c.name;
        MakeFile(path, c.uid, c.uid, c.mode);
        if (c.capable) {
            ASSERT_EQ(setxattr(path.c_str(), "security.capability", capability, sizeof capability, 0), 0);
        }
        EXPECT_EQ(AsUser(c.uid, c.uid, {}, [&] { return Save(path, "new contents"); }), 1);
        EXPECT_EQ(ReadAll(path), "new contents");
        struct stat st;
        ASSERT_EQ(stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, c.saved);
        EXPECT_EQ(getxattr(path.c_str(), "security.capability", nullptr, 0), -1);
    }
}

// chattr +dAS (no dump, no access time, synchronous) stays after root's save; +a (append only)
// refuses the save before any data with the error of a file that cannot be written, naming it.
TEST_F(SaveTraits, InodeFlagsStayAndAnAppendOnlyFileIsRefusedAtOnce)
{
    std::string disk;
    if (!Ext4(&disk)) GTEST_SKIP() << "no ext4 disk on a loop device (needs root, mkfs.ext4 and a loop device)";
    std::string picture = disk + "/f.bmp", log = disk + "/log.txt";
    WriteAll(picture, "old");
    const int kept = FS_NODUMP_FL | FS_NOATIME_FL | FS_SYNC_FL;
    ASSERT_TRUE(SetFlags(picture, kept));
    EXPECT_EQ(Save(picture, "new picture"), 1);
    EXPECT_EQ(ReadAll(picture), "new picture");
    EXPECT_EQ(FlagsOf(picture) & kept, kept);

    WriteAll(log, "old lines");
    ASSERT_TRUE(SetFlags(log, FS_APPEND_FL));
    errno = 0;
    FileHandle *fh = FOpen(log.c_str(), FMODE_REPLACE);
    EXPECT_EQ(fh, nullptr) << "the save was opened";
    FDiscard(fh);
    EXPECT_EQ(errno, EPERM);
    int64_t size = 0;
    EXPECT_EQ(DeflateFile("KVPK", picture.c_str(), log.c_str(), &size), 1052);
    EXPECT_EQ(std::string(GetErrorArgString()), log);
    EXPECT_EQ(ReadAll(log), "old lines");
    EXPECT_EQ(Names(disk), (std::vector<std::string>{"f.bmp", "log.txt", "lost+found"}));
}

// A folder with no free inode takes no new file: an existing file there is written in place, as
// `echo > f` writes it; a new name still fails.
TEST_F(SaveTraits, AFolderWithoutAFreeInodeIsWrittenInPlace)
{
    std::string disk = dir + "/disk";
    if (!MountSmallDisk(disk, 256, "nr_inodes=8")) GTEST_SKIP() << "no private small disk (needs root)";
    std::string path = disk + "/pic.bmp";
    WriteAll(path, "old");
    for (int i = 0; i < 16; i++) {
        int fd = open((disk + "/fill" + std::to_string(i)).c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        if (fd < 0) break;
        close(fd);
    }
    std::vector<std::string> names = Names(disk);
    ASSERT_LT(names.size(), 16u) << "the disk still takes files";
    EXPECT_EQ(Save(path, "new picture"), 1);
    EXPECT_EQ(ReadAll(path), "new picture");
    EXPECT_EQ(Save(disk + "/new.bmp", "no room"), -1);
    EXPECT_EQ(Names(disk), names);
}

// A file made immutable while its save is under way can be neither replaced nor written at the
// save's end: the save reports a file it cannot write (1052), not a full disk, and the file
// keeps its old contents. So too a file with a second name, which the save writes over in place
// through the descriptor it opened at its start (ext4 refuses such a write; tmpfs lets it be).
TEST_F(SaveTraits, AFileThatCannotBeWrittenAtTheEndIsNoFullDisk)
{
    std::string disk;
    bool ext4 = Ext4(&disk);
    if (!ext4 && !MountSmallDisk(disk, 256)) GTEST_SKIP() << "no private small disk (needs root)";
    std::string path = disk + "/pic.bmp", second = disk + "/second.bmp";
    for (bool linked : {false, true}) {
        SCOPED_TRACE(linked ? "a file with a second name" : "a plain file");
        if (linked && !ext4) {
            printf("the case of a file with a second name skipped: no ext4 disk on a loop device\n");
            continue;
        }
        unlink(path.c_str());
        unlink(second.c_str());
        WriteAll(path, "old");
        if (linked) {
            ASSERT_EQ(link(path.c_str(), second.c_str()), 0);
        }
        FileHandle *fh = FOpen(path.c_str(), FMODE_REPLACE);
        ASSERT_NE(fh, nullptr);
        EXPECT_EQ(FWrite(fh, "new picture", 11), 11u);
        if (!SetFlags(path, FS_IMMUTABLE_FL)) {
            FDiscard(fh);
            GTEST_SKIP() << "the file system has no immutable files";
        }
        EXPECT_EQ(FFinishSave(fh, 1), 1052);
        int flags = (int)FlagsOf(path) & ~FS_IMMUTABLE_FL;
        int fd = open(path.c_str(), O_RDONLY);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(ioctl(fd, FS_IOC_SETFLAGS, &flags), 0);
        close(fd);
        EXPECT_EQ(ReadAll(path), "old");
        std::vector<std::string> names = {"pic.bmp"};
        if (linked) names.push_back("second.bmp");
        if (ext4) names.insert(names.begin(), "lost+found");
        EXPECT_EQ(Names(disk), names);
    }
}

// Two players save a file that has a second name (so it is written in place) at the same time,
// one through each name, 100 rounds: each round leaves one whole save, never the head of one
// over the tail of the other.
TEST_F(SaveTraits, TwoSavesOfAFileWithTwoNamesEachEndWhole)
{
    std::string first = dir + "/first.bin", second = dir + "/second.bin";
    WriteAll(first, "old");
    ASSERT_EQ(link(first.c_str(), second.c_str()), 0);
    // Synchronous writes (where the file system has them) make each write over last long enough
    // for the two to meet every few rounds.
    SetFlags(first, FS_SYNC_FL);
    const std::string contents[2] = {std::string(1 << 18, 'a'), std::string(1 << 18, 'b')};
    const int rounds = 100;
    int go[2][2], done[2];
    pid_t children[2];
    ASSERT_EQ(pipe(done), 0);
    for (int k = 0; k < 2; k++) {
        ASSERT_EQ(pipe(go[k]), 0);
        children[k] = fork();
        ASSERT_GE(children[k], 0);
        if (children[k] == 0) {
            const std::string &path = k ? second : first;
            char byte;
            for (int round = 0; round < rounds && read(go[k][0], &byte, 1) == 1; round++) {
                byte = (char)Save(path, contents[k]);
                if (write(done[1], &byte, 1) != 1) _exit(2);
            }
            _exit(0);
        }
    }
    int mixed = 0, failed = 0;
    for (int round = 0; round < rounds; round++) {
        char byte = 0;
        for (int k = 0; k < 2; k++) ASSERT_EQ(write(go[k][1], &byte, 1), 1);
        for (int k = 0; k < 2; k++) {
            ASSERT_EQ(read(done[0], &byte, 1), 1);
            failed += byte != 1;
        }
        std::string now = ReadAll(first);
        mixed += now != contents[0] && now != contents[1];
    }
    for (int k = 0; k < 2; k++) {
        int status = 0;
        ASSERT_EQ(waitpid(children[k], &status, 0), children[k]);
        close(go[k][0]);
        close(go[k][1]);
    }
    close(done[0]);
    close(done[1]);
    EXPECT_EQ(failed, 0);
    EXPECT_EQ(mixed, 0) << "rounds that left one save's head over the other's tail";
    EXPECT_EQ(Names(dir), (std::vector<std::string>{"first.bin", "second.bin"}));
}

}  // namespace

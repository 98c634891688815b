// Saves through the file layer (FMODE_REPLACE): the old file is replaced only by a whole new
// one that nobody else can read before, and that is then all the old one was (owner, group,
// mode, ACL and attributes, other names); where a new file could not be that, the save writes in
// place. A failed or abandoned save leaves the old file as it was with no partial file under any
// name, and a destination that cannot be written is refused before any data.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "runtime/filelayer.h"
#include "tests/common/save_files.h"
#include "tests/common/small_disk.h"

namespace {

// What a name is besides its contents: owner, group, mode, links, extended attributes (a link:
// where it points).
std::string Describe(const std::string &path)
{
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) return "<missing>";
    char text[128];
    if (S_ISLNK(st.st_mode)) {
        ssize_t n = readlink(path.c_str(), text, sizeof text - 1);
        text[n > 0 ? n : 0] = 0;
        return std::string("link to ") + text;
    }
    snprintf(text, sizeof text, "owner %u:%u mode %04o links %u", (unsigned)st.st_uid, (unsigned)st.st_gid,
             (unsigned)(st.st_mode & 07777), (unsigned)st.st_nlink);
    std::string out = text;
    char names[4096];
    ssize_t size = listxattr(path.c_str(), names, sizeof names);
    std::vector<std::string> sorted;
    for (ssize_t i = 0; i < size; i += (ssize_t)strlen(names + i) + 1) sorted.push_back(names + i);
    std::sort(sorted.begin(), sorted.end());
    for (const std::string &name : sorted) {
        char value[512];
        ssize_t n = getxattr(path.c_str(), name.c_str(), value, sizeof value);
        out += " " + name + "=";
        for (ssize_t i = 0; i < n; i++) {
            snprintf(text, sizeof text, "%02x", (unsigned char)value[i]);
            out += text;
        }
    }
    return out;
}

// An access ACL in the kernel's attribute form: owner rw-, `user` rw-, owning group ---,
// mask rw-, others ---.
std::string AclWithUser(uint32_t user)
{
    std::string acl("\x02\0\0\0", 4);
    auto entry = [&](uint16_t tag, uint16_t perm, uint32_t id) {
        unsigned char e[8] = {(unsigned char)tag, (unsigned char)(tag >> 8), (unsigned char)perm, 0,
                              (unsigned char)id, (unsigned char)(id >> 8), (unsigned char)(id >> 16),
                              (unsigned char)(id >> 24)};
        acl.append((const char *)e, 8);
    };
    entry(0x01, 6, 0xFFFFFFFF);
    entry(0x02, 6, user);
    entry(0x04, 0, 0xFFFFFFFF);
    entry(0x10, 6, 0xFFFFFFFF);
    entry(0x20, 0, 0xFFFFFFFF);
    return acl;
}

class FileReplaceTest : public ::testing::Test {
protected:
    std::string dir;
    void SetUp() override
    {
        char tmpl[] = "/tmp/kv_replace_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }
    void TearDown() override
    {
        std::string cmd = "umount -R -q '" + dir + "/disk' 2>/dev/null; rm -rf '" + dir + "'";
        (void)!system(cmd.c_str());
    }
};

// Until the save is whole the old file is what the name shows, and nobody else can open the new
// one; a saver killed before the end leaves nothing.
TEST_F(FileReplaceTest, ASaveTakesTheOldFilesPlaceWithItsPermissions)
{
    ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
    std::string path = dir + "/notes.txt";
    WriteAll(path, "old contents");
    ASSERT_EQ(chmod(path.c_str(), 0640), 0);
    FileHandle *fh = FOpen(path.c_str(), FMODE_REPLACE);
    ASSERT_NE(fh, nullptr);
    FWrite(fh, "new", 3);
    EXPECT_EQ(ReadAll(path), "old contents");
    if (geteuid() == 0) {
        int opened = AsUser(65534, 65534, {}, [&] {
            int n = 0;
            for (const std::string &name : Names(dir)) {
                int fd = open((dir + "/" + name).c_str(), O_RDONLY);
                if (fd >= 0) n++, close(fd);
            }
            return n;
        });
        EXPECT_EQ(opened, 0) << "another user opened a file of the folder during the save";
    }
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        FileHandle *killed = FOpen(path.c_str(), FMODE_REPLACE);
        if (killed) FWrite(killed, std::string(100000, 'k').data(), 100000);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_EQ(Names(dir), std::vector<std::string>{"notes.txt"});
    EXPECT_EQ(FClose(fh), 1);
    EXPECT_EQ(ReadAll(path), "new");
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(Names(dir), std::vector<std::string>{"notes.txt"});
}

TEST_F(FileReplaceTest, AWriteProtectedFileIsNotReplaced)
{
    std::string path = dir + "/protected.txt";
    WriteAll(path, "protected");
    ASSERT_EQ(chmod(path.c_str(), 0444), 0);
    ASSERT_EQ(chmod(dir.c_str(), 0777), 0);
    // Root may write any file: there the save is made as another user.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (geteuid() == 0 && setuid(65534) != 0) _exit(3);
        _exit(FOpen(path.c_str(), FMODE_REPLACE) == nullptr ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the save was opened (3: could not change the user)";
    EXPECT_EQ(ReadAll(path), "protected");
    EXPECT_EQ(Names(dir), std::vector<std::string>{"protected.txt"});
}

TEST_F(FileReplaceTest, AGivenUpSaveLeavesNothingBehind)
{
    std::string old = dir + "/old.txt";
    WriteAll(old, "keep me");
    EXPECT_EQ(Save(old, "partial", true), 2);
    EXPECT_EQ(ReadAll(old), "keep me");
    EXPECT_EQ(Save(dir + "/new.txt", "partial", true), 2);
    EXPECT_EQ(Names(dir), std::vector<std::string>{"old.txt"});
}

// A file written in place (one with a second name, one a link names) keeps its old contents
// until the save is whole: a given-up save, or one the disk has no room for, leaves it as it was.
TEST_F(FileReplaceTest, AFileWrittenInPlaceIsWrittenOnlyWhenTheSaveIsWhole)
{
    std::string disk = dir + "/disk";
    if (!MountSmallDisk(disk, 64)) GTEST_SKIP() << "no private small disk (needs root)";
    std::string old(1000, 'o'), path = disk + "/linked.txt";
    WriteAll(path, old);
    ASSERT_EQ(link(path.c_str(), (disk + "/other.txt").c_str()), 0);
    ASSERT_EQ(symlink("linked.txt", (disk + "/through.txt").c_str()), 0);
    std::vector<std::string> names = Names(disk);
    for (const char *name : {"linked.txt", "through.txt"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(Save(disk + "/" + name, "given up", true), 2);
        EXPECT_EQ(ReadAll(path), old);
    }
    // A file of our own in a folder that takes no new file.
    ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
    std::string locked = dir + "/locked", mine = locked + "/mine.txt";
    ASSERT_EQ(mkdir(locked.c_str(), 0555), 0);
    MakeFile(mine, 1003, 1003, 0644);
    ASSERT_EQ(chown(locked.c_str(), 1003, 1003), 0);
    EXPECT_EQ(AsUser(1003, 1003, {}, [&] { return Save(mine, "given up", true); }), 2);
    EXPECT_EQ(ReadAll(mine), "old");
    EXPECT_EQ(AsUser(1003, 1003, {}, [&] { return Save(mine, "new"); }), 1);
    EXPECT_EQ(ReadAll(mine), "new");
    EXPECT_EQ(Names(locked), std::vector<std::string>{"mine.txt"});
    // Two pages free: 64 KiB never fit; 6000 bytes (two pages) fit once but not again over the old
    // contents (one page).
    ASSERT_TRUE(FillDisk(disk, 12288));
    for (size_t bytes : {64 * 1024, 6000}) {
        SCOPED_TRACE(bytes);
        EXPECT_EQ(Save(path, std::string(bytes, 'n')), 0);
        EXPECT_EQ(ReadAll(path), old);
    }
    EXPECT_EQ(Save(path, "fits"), 1);
    EXPECT_EQ(ReadAll(disk + "/other.txt"), "fits");
    EXPECT_EQ(Names(disk), names);
}

TEST_F(FileReplaceTest, ASymbolicLinkIsWrittenThrough)
{
    std::string target = dir + "/target.txt", link = dir + "/link.txt";
    WriteAll(target, "old");
    ASSERT_EQ(symlink("target.txt", link.c_str()), 0);
    EXPECT_EQ(Save(link, "through the link"), 1);
    EXPECT_EQ(ReadAll(target), "through the link");
    struct stat st;
    ASSERT_EQ(lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
}

TEST_F(FileReplaceTest, ADirectoryOrAMissingFolderIsNoSave)
{
    EXPECT_EQ(FOpen(dir.c_str(), FMODE_REPLACE), nullptr);
    EXPECT_EQ(FOpen((dir + "/no/such/file").c_str(), FMODE_REPLACE), nullptr);
}

TEST_F(FileReplaceTest, AFullDeviceIsWrittenInPlaceAndItsFailureReported)
{
    if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
    // A device takes no file beside it; a plain write reports the failure at the close too.
    EXPECT_EQ(Save("/dev/full", "x"), 0);
    FileHandle *fh = FOpen("/dev/full", FMODE_WRITE);
    ASSERT_NE(fh, nullptr);
    FWrite(fh, "x", 1);
    EXPECT_EQ(FClose(fh), 0);
}

TEST_F(FileReplaceTest, AFullDiskKeepsTheOldFile)
{
    std::string disk = dir + "/disk";
    if (!MountSmallDisk(disk, 64)) GTEST_SKIP() << "no private small disk (needs root)";
    std::string path = disk + "/work.txt";
    WriteAll(path, std::string(1000, 'o'));
    ASSERT_TRUE(FillDisk(disk, 8192));
    struct Case {
        const char *what;
        size_t bytes;
    } cases[] = {{"fills the disk midway", 64 * 1024}, {"fits", 100}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        int closed = Save(path, std::string(c.bytes, 'n'));
        if (c.bytes > 8192) {
            EXPECT_EQ(closed, 0);
            EXPECT_EQ(ReadAll(path), std::string(1000, 'o'));
        } else {
            EXPECT_EQ(closed, 1);
            EXPECT_EQ(ReadAll(path), std::string(c.bytes, 'n'));
        }
        EXPECT_EQ(Names(disk), std::vector<std::string>{"work.txt"});
    }
    // No byte free: the save fails, the file stays.
    ASSERT_TRUE(FillDisk(disk, 0));
    EXPECT_NE(Save(path, std::string(5000, 'n')), 1);
    EXPECT_EQ(ReadAll(path), std::string(100, 'n'));
    EXPECT_EQ(Names(disk), std::vector<std::string>{"work.txt"});
}

TEST_F(FileReplaceTest, AReadOnlyDiskRefusesTheSave)
{
    std::string disk = dir + "/disk";
    if (!MountSmallDisk(disk, 64)) GTEST_SKIP() << "no private small disk (needs root)";
    std::string path = disk + "/work.txt";
    WriteAll(path, "kept");
    ASSERT_TRUE(MakeDiskReadOnly(disk));
    EXPECT_EQ(Save(path, "lost?"), -1);
    EXPECT_EQ(ReadAll(path), "kept");
}

// Each case makes its files in a folder of its own (0777) and saves `name` as the given user: the
// save succeeds, the new contents are read through the name, `watch` is what it was (owner,
// group, mode, links, attributes) and the folder holds the same names as before. `replaced`: a
// new file took the old one's place (else it was written in place).
TEST_F(FileReplaceTest, ASavedFileStaysWhatItWas)
{
    std::string disk = dir + "/disk";
    if (!MountSmallDisk(disk, 1024)) GTEST_SKIP() << "no private small disk (needs root)";
    ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
    struct Case {
        const char *what;
        const char *name, *watch;
        std::function<void(const std::string &)> make;
        uid_t uid;
        gid_t gid;
        std::vector<gid_t> groups;
        bool replaced;
    } cases[] = {
        {"a private file with an ACL entry for another user and an attribute", "acl.txt", "acl.txt",
         [](const std::string &d) {
             std::string f = d + "/acl.txt";
             MakeFile(f, 0, 0, 0600);
             std::string acl = AclWithUser(65534);
             setxattr(f.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0);
             setxattr(f.c_str(), "user.note", "kept", 4, 0);
         },
         0, 0, {}, true},
        {"another user's file that a member of its group may write", "shared.txt", "shared.txt",
         [](const std::string &d) {
             MakeFile(d + "/shared.txt", 1001, 1002, 0664);
         },
         1003, 1003, {1002}, false},
        {"a file with a second name", "linked.txt", "other.txt",
         [](const std::string &d) {
             WriteAll(d + "/linked.txt", "old");
             link((d + "/linked.txt").c_str(), (d + "/other.txt").c_str());
         },
         0, 0, {}, false},
        {"a set-user-ID program", "suid", "suid",
         [](const std::string &d) {
             MakeFile(d + "/suid", 0, 0, 04755);
         },
         0, 0, {}, true},
        {"another owner's set-group-ID program", "sgid", "sgid",
         [](const std::string &d) {
             MakeFile(d + "/sgid", 1001, 1002, 06755);
         },
         0, 0, {}, true},
        {"a dangling symbolic link", "dl.bmp", "dl.bmp",
         [](const std::string &d) {
             mkdir((d + "/real").c_str(), 0755);
             symlink("real/target.bmp", (d + "/dl.bmp").c_str());
         },
         0, 0, {}, false},
        {"another user's writable file in a sticky folder", "sticky/theirs.txt", "sticky/theirs.txt",
         [](const std::string &d) {
             mkdir((d + "/sticky").c_str(), 0777);
             chmod((d + "/sticky").c_str(), 01777);
             MakeFile(d + "/sticky/theirs.txt", 1001, 1001, 0666);
         },
         1003, 1003, {}, false},
        {"a file mounted onto another file of the same disk", "bound.txt", "bound.txt",
         [](const std::string &d) {
             WriteAll(d + "/source.txt", "old");
             WriteAll(d + "/bound.txt", "hidden");
             mount((d + "/source.txt").c_str(), (d + "/bound.txt").c_str(), nullptr, MS_BIND, nullptr);
         },
         0, 0, {}, false},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::string folder = disk + "/case" + std::to_string(n++);
        ASSERT_EQ(mkdir(folder.c_str(), 0777), 0);
        ASSERT_EQ(chmod(folder.c_str(), 0777), 0);
        c.make(folder);
        std::string was = Describe(folder + "/" + c.watch);
        struct stat before = {};
        stat((folder + "/" + c.name).c_str(), &before);
        std::vector<std::string> names = Names(folder);
        std::string path = folder + "/" + c.name;
        int saved = AsUser(c.uid, c.gid, c.groups, [&] { return Save(path, "new contents"); });
        EXPECT_EQ(saved, 1);
        EXPECT_EQ(ReadAll(path), "new contents");
        EXPECT_EQ(Describe(folder + "/" + c.watch), was);
        if (std::string(c.name) != c.watch) {
            EXPECT_EQ(ReadAll(folder + "/" + c.watch), "new contents");
        }
        EXPECT_EQ(Names(folder), names);
        struct stat after = {};
        stat(path.c_str(), &after);
        EXPECT_EQ(before.st_ino != 0 && after.st_ino != before.st_ino, c.replaced);
    }
    // The user the ACL names can still open the file.
    EXPECT_EQ(AsUser(65534, 65534, {}, [&] { return open((disk + "/case0/acl.txt").c_str(), O_RDWR) >= 0; }), 1);
    EXPECT_EQ(ReadAll(disk + "/case5/real/target.bmp"), "new contents");
}

// Something changes during the save: the folder stops taking new names (the finished contents
// are then written in place), or another user's link is planted under a new file's name in a
// sticky folder (it is never written through: the save fails and the link's target stays).
TEST_F(FileReplaceTest, WhatChangesDuringASaveIsMetAtItsEnd)
{
    std::string disk = dir + "/disk";
    if (!MountSmallDisk(disk, 256)) GTEST_SKIP() << "no private small disk (needs root)";
    ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
    std::string own = disk + "/own", sticky = disk + "/sticky", victim = disk + "/victim.txt";
    ASSERT_EQ(mkdir(own.c_str(), 0755), 0);
    ASSERT_EQ(chown(own.c_str(), 1003, 1003), 0);
    ASSERT_EQ(mkdir(sticky.c_str(), 0777), 0);
    ASSERT_EQ(chmod(sticky.c_str(), 01777), 0);
    WriteAll(victim, "victim");
    ASSERT_EQ(chmod(victim.c_str(), 0666), 0);
    MakeFile(own + "/work.txt", 1003, 1003, 0644);
    struct Case {
        const char *what, *name;
        std::function<void()> meanwhile;
        int saved;
        const char *contents;
    } cases[] = {
        {"the folder is made read-only", "own/work.txt", [&] { chmod(own.c_str(), 0555); }, 1, "new"},
        {"a link is planted", "sticky/new.txt", [&] { symlink(victim.c_str(), (sticky + "/new.txt").c_str()); }, 0,
         "victim"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::string path = disk + "/" + c.name;
        int opened[2], go[2];
        ASSERT_EQ(pipe(opened), 0);
        ASSERT_EQ(pipe(go), 0);
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            if (setresgid(1003, 1003, 1003) != 0 || setresuid(1003, 1003, 1003) != 0) _exit(99);
            FileHandle *fh = FOpen(path.c_str(), FMODE_REPLACE);
            if (!fh) _exit(98);
            FWrite(fh, "new", 3);
            char byte = 0;
            if (write(opened[1], &byte, 1) != 1 || read(go[0], &byte, 1) != 1) _exit(97);
            _exit(FClose(fh));
        }
        char byte = 0;
        ASSERT_EQ(read(opened[0], &byte, 1), 1);
        c.meanwhile();
        ASSERT_EQ(write(go[1], &byte, 1), 1);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_EQ(WEXITSTATUS(status), c.saved);
        EXPECT_EQ(ReadAll(path), c.contents);
        EXPECT_EQ(ReadAll(victim), "victim");
        for (int fd : {opened[0], opened[1], go[0], go[1]}) close(fd);
    }
    EXPECT_EQ(Names(own), std::vector<std::string>{"work.txt"});
    EXPECT_EQ(Names(sticky), std::vector<std::string>{"new.txt"});
}

TEST_F(FileReplaceTest, ANewFileGetsTheRightsItsCreationGives)
{
    std::string disk = dir + "/disk";
    if (!MountSmallDisk(disk, 256)) GTEST_SKIP() << "no private small disk (needs root)";
    std::string plain = disk + "/plain", inherits = disk + "/inherits";
    ASSERT_EQ(mkdir(plain.c_str(), 0755), 0);
    ASSERT_EQ(mkdir(inherits.c_str(), 0755), 0);
    std::string acl = AclWithUser(65534);
    ASSERT_EQ(setxattr(inherits.c_str(), "system.posix_acl_default", acl.data(), acl.size(), 0), 0);
    for (const std::string &folder : {plain, inherits}) {
        SCOPED_TRACE(folder);
        int fd = open((folder + "/created").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
        ASSERT_GE(fd, 0);
        close(fd);
        EXPECT_EQ(Save(folder + "/saved", "new"), 1);
        EXPECT_EQ(Describe(folder + "/saved"), Describe(folder + "/created"));
    }
}

TEST_F(FileReplaceTest, AFatDiskTakesSaveAfterSave)
{
    std::string disk = dir + "/disk", image = dir + "/fat.img";
    if (!EnterPrivateMounts()) GTEST_SKIP() << "no private mounts (needs root)";
    if (system("command -v mkfs.vfat >/dev/null && command -v fusefat >/dev/null") != 0)
        GTEST_SKIP() << "no mkfs.vfat or fusefat";
    mkdir(disk.c_str(), 0755);
    std::string make = "truncate -s 4M '" + image + "' && mkfs.vfat '" + image + "' >/dev/null && fusefat -o rw+ '" +
                       image + "' '" + disk + "' >/dev/null 2>&1";
    if (system(make.c_str()) != 0) GTEST_SKIP() << "no FAT disk could be mounted";
    std::string path = disk + "/pic.bmp";
    for (const char *contents : {"first", "second save", "third"}) {
        SCOPED_TRACE(contents);
        EXPECT_EQ(Save(path, contents), 1);
        EXPECT_EQ(ReadAll(path), contents);
        EXPECT_EQ(Names(disk), std::vector<std::string>{"pic.bmp"});
    }
    EXPECT_EQ(Save(path, "given up", true), 2);
    EXPECT_EQ(ReadAll(path), "third");
    EXPECT_EQ(Names(disk), std::vector<std::string>{"pic.bmp"});
}

TEST_F(FileReplaceTest, ANameTooLongOrAPipeNobodyReadsIsRefusedBeforeAnyData)
{
    errno = 0;
    EXPECT_EQ(FOpen((dir + "/" + std::string(256, 'n')).c_str(), FMODE_REPLACE), nullptr);
    EXPECT_EQ(errno, ENAMETOOLONG);
    EXPECT_EQ(Save(dir + "/" + std::string(255, 'n'), "fits"), 1);
    std::string pipe = dir + "/pipe";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0644), 0);
    errno = 0;
    EXPECT_EQ(FOpen(pipe.c_str(), FMODE_REPLACE), nullptr);
    EXPECT_EQ(errno, ENXIO);
    int reader = open(pipe.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    EXPECT_EQ(Save(pipe, "through the pipe"), 1);
    char got[64] = {};
    EXPECT_EQ(read(reader, got, sizeof got), 16);
    EXPECT_STREQ(got, "through the pipe");
    close(reader);
    EXPECT_EQ(Names(dir), (std::vector<std::string>{std::string(255, 'n'), "pipe"}));
}

}  // namespace

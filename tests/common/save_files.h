// Files for the tests of saves: whole contents, folder listings, a save through the file layer
// and a run as another user.
#pragma once
#include <gtest/gtest.h>

#include <dirent.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "runtime/filelayer.h"

inline std::string ReadAll(const std::string &path)
{
    std::string out;
    FILE *f = fopen(path.c_str(), "rb");
    if (!f) return "<missing>";
    int c;
    while ((c = fgetc(f)) != EOF) out.push_back((char)c);
    fclose(f);
    return out;
}

inline void WriteAll(const std::string &path, const std::string &data)
{
    FILE *f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fwrite(data.data(), 1, data.size(), f);
    fclose(f);
}

inline std::vector<std::string> Names(const std::string &dir)
{
    std::vector<std::string> names;
    DIR *d = opendir(dir.c_str());
    if (!d) return names;
    while (dirent *e = readdir(d)) {
        std::string n = e->d_name;
        if (n != "." && n != ".." && n != ".filler") names.push_back(n);
    }
    closedir(d);
    std::sort(names.begin(), names.end());
    return names;
}

// Writes `data` through a save of path; `discard` gives the save up instead of closing it.
inline int Save(const std::string &path, const std::string &data, bool discard = false)
{
    FileHandle *fh = FOpen(path.c_str(), FMODE_REPLACE);
    if (!fh) return -1;
    FWrite(fh, data.data(), data.size());
    if (discard) {
        FDiscard(fh);
        return 2;
    }
    return FClose(fh);
}

// A file holding "old" with the given owner, group and mode.
inline void MakeFile(const std::string &path, uid_t uid, gid_t gid, mode_t mode)
{
    WriteAll(path, "old");
    ASSERT_EQ(chown(path.c_str(), uid, gid), 0);
    ASSERT_EQ(chmod(path.c_str(), mode), 0);
}

// An id that no user and no group has, for another user and that user's group.
inline unsigned FreeUserId()
{
    unsigned id = 47000;
    while (getpwuid(id) || getgrgid(id)) id++;
    return id;
}

// Runs fn in a child process with the given user and groups: fn's result, or -1.
inline int AsUser(uid_t uid, gid_t gid, const std::vector<gid_t> &groups, const std::function<int()> &fn)
{
    pid_t child = fork();
    if (child < 0) return -1;
    if (child == 0) {
        if (setgroups(groups.size(), groups.data()) != 0 || setresgid(gid, gid, gid) != 0 ||
            setresuid(uid, uid, uid) != 0)
            _exit(99);
        _exit(fn());
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

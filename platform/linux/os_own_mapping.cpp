// The mapping that holds the player's code, read from /proc/self/maps as the kernel writes it, and
// the names it may stand for. The kernel writes a line feed in a path as "\012" and nothing else
// escaped (a name may hold those four characters as they are), puts " (deleted)" after the path
// of an unlinked file (a name may end so too) and writes a name's spaces as they are, up to the
// line's end. Which of the names is the mapped file is told by the device and inode of the line.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include "platform/linux/os_own_file.h"

// Readings of one part of a path tried one by one (2 to this power); a part with more escapes is
// matched against its folder's entries. At most CANDIDATES_MAX paths are followed at each step.
enum { ENUMERATED_ESCAPES_MAX = 8, CANDIDATES_MAX = 64 };

static const char DeletedMark[] = " (deleted)";
static const char EscapedLineFeed[] = "\\012";
static const size_t EscapedLength = sizeof EscapedLineFeed - 1;

int OwnMappingOf(uintptr_t address, OwnMapping *m)
{
    FILE *maps = fopen("/proc/self/maps", "re");
    if (!maps) return 0;
    int found = 0;
    char *line = nullptr;
    size_t capacity = 0;
    ssize_t n;
    while (!found && (n = getline(&line, &capacity, maps)) > 0) {
        if (line[n - 1] == '\n') line[--n] = 0;
        unsigned long long from, to, inode;
        unsigned major, minor;
        int pathAt = 0;
        // start-end perms offset major:minor inode, padding, path
        if (sscanf(line, "%llx-%llx %*s %*s %x:%x %llu %n", &from, &to, &major, &minor, &inode, &pathAt) < 5 ||
            !pathAt)
            continue;
        if (address < from || address >= to) continue;
        if (line[pathAt] != '/') break;   // anonymous memory: no file
        *m = {from, to, major, minor, inode, std::string(line + pathAt, (size_t)(n - pathAt))};
        found = 1;
    }
    free(line);
    fclose(maps);
    return found;
}

std::string MapsText(const std::string &name)
{
    std::string text;
    for (char c : name) {
        if (c == '\n') text += EscapedLineFeed;
        else text += c;
    }
    return text;
}

std::string WithoutDeletedMark(const std::string &name)
{
    size_t n = sizeof DeletedMark - 1;
    if (name.size() > n && name.compare(name.size() - n, n, DeletedMark) == 0) return name.substr(0, name.size() - n);
    return name;
}

void AddNameAndUnmarked(std::vector<std::string> *names, const std::string &name)
{
    names->push_back(name);
    std::string unmarked = WithoutDeletedMark(name);
    if (unmarked.size() < name.size()) names->push_back(unmarked);
}

// Where each escape of `text` starts.
static std::vector<size_t> EscapesIn(const std::string &text)
{
    std::vector<size_t> escapes;
    for (size_t at = text.find(EscapedLineFeed); at != std::string::npos; at = text.find(EscapedLineFeed, at + EscapedLength))
        escapes.push_back(at);
    return escapes;
}

// `text` with the escapes whose bit is set in lineFeeds (a bit for each of at most
// ENUMERATED_ESCAPES_MAX) read as line feeds, the others as the characters they are.
static std::string Decoded(const std::string &text, const std::vector<size_t> &escapes, unsigned long lineFeeds)
{
    std::string name;
    size_t from = 0;
    for (size_t i = 0; i < escapes.size(); i++) {
        if (!(lineFeeds >> i & 1)) continue;
        name.append(text, from, escapes[i] - from);
        name += '\n';
        from = escapes[i] + EscapedLength;
    }
    return name.append(text, from, std::string::npos);
}

// Appends the paths of the entries of `folder` ("" the root) that /proc/self/maps writes as
// `part`, a name without '/'. A part without escapes is the one name it writes, there or not; one
// with a few is tried in every reading, which needs no right to list the folder; one with more is
// matched against the folder's entries, so that their number, not the readings', bounds the work.
static void AddEntriesWrittenAs(const std::string &folder, const std::string &part, std::vector<std::string> *paths)
{
    std::vector<size_t> escapes = EscapesIn(part);
    struct stat st;
    if (escapes.size() <= ENUMERATED_ESCAPES_MAX) {
        // Every choice, all line feeds first.
        for (unsigned long lineFeeds = (1ul << escapes.size()); lineFeeds-- > 0;) {
            std::string path = folder + "/" + Decoded(part, escapes, lineFeeds);
            if (escapes.empty() || lstat(path.c_str(), &st) == 0) paths->push_back(path);
        }
        return;
    }
    DIR *dir = opendir(folder.empty() ? "/" : folder.c_str());
    if (!dir) return;
    while (const dirent *e = readdir(dir))
        if (MapsText(e->d_name) == part) paths->push_back(folder + "/" + e->d_name);
    closedir(dir);
}

std::vector<std::string> NamesWrittenAs(const std::string &text)
{
    std::vector<std::string> folders = {""}, found;
    if (text.empty() || text[0] != '/') return found;
    for (size_t from = 1;; folders.swap(found)) {
        size_t slash = text.find('/', from);
        bool last = slash == std::string::npos;
        std::string part = text.substr(from, last ? std::string::npos : slash - from);
        found.clear();
        for (size_t i = 0; i < folders.size() && found.size() < CANDIDATES_MAX; i++) {
            AddEntriesWrittenAs(folders[i], part, &found);
            std::string unmarked = WithoutDeletedMark(part);
            if (last && unmarked.size() < part.size()) AddEntriesWrittenAs(folders[i], unmarked, &found);
        }
        if (found.size() > CANDIDATES_MAX) found.resize(CANDIDATES_MAX);
        if (last) return found;
        from = slash + 1;
    }
}

// The device of the file system that holds the open file fd as /proc/self/mountinfo numbers it,
// which is the device /proc/self/maps shows where stat shows another (a subvolume's).
static int MountDevice(int fd, unsigned *major, unsigned *minor)
{
    char path[64];
    snprintf(path, sizeof path, "/proc/self/fdinfo/%d", fd);
    FILE *info = fopen(path, "re");
    if (!info) return 0;
    long long mountId = -1;
    char field[256];
    while (fgets(field, sizeof field, info) && sscanf(field, "mnt_id: %lld", &mountId) != 1) {}
    fclose(info);
    FILE *mounts = mountId >= 0 ? fopen("/proc/self/mountinfo", "re") : nullptr;
    if (!mounts) return 0;
    int found = 0;
    char *line = nullptr;
    size_t capacity = 0;
    long long id;
    while (!found && getline(&line, &capacity, mounts) > 0)
        found = sscanf(line, "%lld %*d %u:%u", &id, major, minor) == 3 && id == mountId;
    free(line);
    fclose(mounts);
    return found;
}

int IsMappedFile(int fd, const struct stat &st, const OwnMapping &m)
{
    if (!S_ISREG(st.st_mode) || (unsigned long long)st.st_ino != m.inode) return 0;
    if (major(st.st_dev) == m.major && minor(st.st_dev) == m.minor) return 1;
    unsigned mountMajor, mountMinor;
    return MountDevice(fd, &mountMajor, &mountMinor) && mountMajor == m.major && mountMinor == m.minor;
}

// Finding the player's own file once, at start: the file the player's code is mapped from, a
// descriptor to it that keeps it readable when it is replaced or deleted later, and, for a player
// started through the dynamic loader, the loader's options as they hold in the starting folder.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <limits.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/linux/os_internal.h"
#include "platform/linux/os_own_file.h"
#include "platform/os.h"

enum { CMDLINE_MAX = 1 << 16, HELD_LOWEST = 3 };

static std::mutex OwnFileLock;
static const OwnFile *Own = nullptr;   // set once under OwnFileLock, never changed after

static std::string LinkText(const char *link)
{
    char text[PATH_MAX + 1];
    ssize_t n = readlink(link, text, sizeof text);
    return n > 0 && (size_t)n < sizeof text ? std::string(text, (size_t)n) : std::string();
}

// A descriptor that names the file at `name` (whatever becomes of the name), close-on-exec and
// above the standard ones, so that a child may be given it under its own number; -1 when none.
static int HoldFile(const char *name)
{
    int fd = open(name, O_PATH | O_CLOEXEC);
    if (fd < 0 || fd >= HELD_LOWEST) return fd;
    int held = fcntl(fd, F_DUPFD_CLOEXEC, HELD_LOWEST);
    close(fd);
    return held;
}

// The arguments of this process as it was started, the dynamic loader's own among them.
static std::vector<std::string> StartArguments(void)
{
    std::vector<std::string> args;
    FILE *f = fopen("/proc/self/cmdline", "rbe");
    if (!f) return args;
    std::string all;
    char chunk[4096];
    size_t n;
    while (all.size() < CMDLINE_MAX && (n = fread(chunk, 1, sizeof chunk, f)) > 0) all.append(chunk, n);
    fclose(f);
    for (size_t start = 0; start < all.size();) {
        size_t end = all.find('\0', start);
        if (end == std::string::npos) end = all.size();
        args.push_back(all.substr(start, end - start));
        start = end + 1;
    }
    return args;
}

static std::string CurrentFolder(void)
{
    char dir[PATH_MAX + 1];
    return getcwd(dir, sizeof dir) ? std::string(dir) : std::string();
}

// The loader's options, read while the folder is still the one the player started in.
static void ReadLoaderOptions(OwnFile *own)
{
    std::string startDir = CurrentFolder();
    std::string filePart = own->path.substr(own->path.rfind('/') + 1);
    auto isPlayer = [&](const std::string &arg) {
        // A bare name is looked up by the loader on its library path, not in the folder.
        if (arg.find('/') == std::string::npos) return arg == filePart;
        struct stat st;
        return stat(arg.c_str(), &st) == 0 && st.st_dev == own->device && st.st_ino == own->inode;
    };
    if (startDir.empty() || !LoaderOptions(StartArguments(), isPlayer, startDir, &own->loaderOptions))
        own->loaderOptions.clear();
}

// The program the loader was started to run, where its command line names it by a path that
// /proc/self/maps writes as the mapping's text: that path made absolute (the current folder is
// still the one the player started in), else "". Whether it is the mapped file is yet to be told.
static std::string LoaderProgram(const OwnMapping &m)
{
    std::string program;
    auto isMapped = [&](const std::string &arg) {
        char real[PATH_MAX + 1];
        // A bare name is looked up by the loader, not in the folder.
        if (arg.find('/') == std::string::npos || !realpath(arg.c_str(), real) || MapsText(real) != m.text)
            return false;
        program = real;
        return true;
    };
    std::vector<std::string> options;
    std::string startDir = CurrentFolder();
    if (startDir.empty() || !LoaderOptions(StartArguments(), isMapped, startDir, &options)) return std::string();
    return program;
}

// Started by the kernel itself, the player's code is mapped from the executable, which
// /proc/self/exe holds whatever has become of its name since: 1 with it held in *fd (-1 where it
// can't be opened) and its names in *names. 0 when the player was started through the loader.
static int HoldExecutable(const OwnMapping &m, int *fd, struct stat *st, std::vector<std::string> *names)
{
    std::string exeName = LinkText("/proc/self/exe");
    *fd = HoldFile("/proc/self/exe");
    if (*fd >= 0 && fstat(*fd, st) != 0) {
        close(*fd);
        *fd = -1;
    }
    if ((exeName.empty() || MapsText(exeName) != m.text) && (*fd < 0 || !IsMappedFile(*fd, *st, m))) {
        if (*fd >= 0) close(*fd);
        *fd = -1;
        return 0;
    }
    if (exeName.empty()) *names = NamesWrittenAs(m.text);
    else AddNameAndUnmarked(names, exeName);
    return 1;
}

// The link of the mapping in /proc/self/map_files, which any process may read and only a
// privileged one may open.
static std::string MappedFileLink(const OwnMapping &m)
{
    char link[96];
    snprintf(link, sizeof link, "/proc/self/map_files/%llx-%llx", m.from, m.to);
    return link;
}

// Started through the loader: the first of the names the mapping may stand for that is the mapped
// file (the name its link in /proc gives, where it may be read, the program the loader was given,
// then those that the text of /proc/self/maps stands for), else (deleted, replaced or out of reach
// since) the mapping itself, where the process may open it. The descriptor, or -1; the names
// tried in *names.
static int HoldMapped(const OwnMapping &m, std::vector<std::string> *names, struct stat *st)
{
    std::string link = LinkText(MappedFileLink(m).c_str());
    if (!link.empty()) AddNameAndUnmarked(names, link);
    std::string program = LoaderProgram(m);
    if (!program.empty()) names->push_back(program);
    for (const std::string &name : NamesWrittenAs(m.text)) names->push_back(name);
    for (const std::string &name : *names) {
        int fd = HoldFile(name.c_str());
        if (fd >= 0 && fstat(fd, st) == 0 && IsMappedFile(fd, *st, m)) return fd;
        if (fd >= 0) close(fd);
    }
    int fd = HoldFile(MappedFileLink(m).c_str());
    if (fd >= 0 && fstat(fd, st) != 0) {
        close(fd);
        fd = -1;
    }
    return fd;
}

// The path of the file held in fd (of status st; -1 none): the one of the names that names it,
// else the file's own path as /proc gives it, where the file has no name left the name it had.
// With no file held, the name /proc gives the mapping. Where /proc gives none, no reading of the
// text of /proc/self/maps can be told from the others, and no name is known (*named 0): the
// mapping's link stands in for one, for messages only, as it names no other file.
static std::string HeldPath(int fd, const struct stat &st, const std::vector<std::string> &names, const OwnMapping &m,
                            int *named)
{
    *named = 1;
    struct stat same;
    for (const std::string &name : names)
        if (fd >= 0 && stat(name.c_str(), &same) == 0 && same.st_dev == st.st_dev && same.st_ino == st.st_ino)
            return name;
    std::string link = LinkText(fd >= 0 ? ("/proc/self/fd/" + std::to_string(fd)).c_str() : MappedFileLink(m).c_str());
    if (link.empty()) {
        *named = 0;
        return MappedFileLink(m);
    }
    return fd < 0 || st.st_nlink == 0 ? WithoutDeletedMark(link) : link;
}

// Through the mapping of the player's code (/proc): 1 with the record filled, else 0.
static int FindByMapping(OwnFile *own)
{
    OwnMapping m;
    if (!OwnMappingOf((uintptr_t)&FindOwnFile, &m)) return 0;
    own->byMapping = 1;
    struct stat st = {};
    int fd;
    std::vector<std::string> names;
    if (!HoldExecutable(m, &fd, &st, &names)) {
        own->viaLoader = 1;
        fd = HoldMapped(m, &names, &st);
    }
    own->path = HeldPath(fd, st, names, m, &own->named);
    own->descriptor = fd;
    if (fd >= 0) {
        own->source = "/proc/self/fd/" + std::to_string(fd);
        own->device = st.st_dev;
        own->inode = st.st_ino;
    }
    if (own->viaLoader) ReadLoaderOptions(own);
    return 1;
}

// Without /proc: argv[0] as the shell found it, a path or a name on PATH.
static int FindByName(const char *argv0, OwnFile *own)
{
    if (!argv0 || !*argv0) return 0;
    char path[PATH_MAX + 1];
    int found = 0;
    if (strchr(argv0, '/')) {
        found = realpath(argv0, path) != nullptr;
    } else {
        char candidate[PATH_MAX + 1];
        found = OsFindProgram(argv0, candidate, sizeof candidate) && realpath(candidate, path) != nullptr;
    }
    if (!found) return 0;
    own->path = path;
    own->named = 1;
    own->source = path;
    struct stat st;
    if (stat(path, &st) == 0) {
        own->device = st.st_dev;
        own->inode = st.st_ino;
    }
    return 1;
}

const OwnFile *FindOwnFile(int argc, char **argv)
{
    std::lock_guard<std::mutex> hold(OwnFileLock);
    if (Own) return Own;
    OwnFile *own = new OwnFile();
    own->descriptor = -1;
    if (FindByMapping(own) || (argc > 0 && argv && FindByName(argv[0], own))) {
        Own = own;
        return Own;
    }
    delete own;
    return nullptr;
}

static int CopyOut(char *buffer, size_t size, const std::string &text)
{
    if (!buffer || text.empty() || text.size() + 1 > size) {
        if (buffer && size) buffer[0] = 0;
        return 0;
    }
    memcpy(buffer, text.c_str(), text.size() + 1);
    return 1;
}

int OsGetExecutablePath(int argc, char **argv, char *buffer, size_t size)
{
    const OwnFile *own = FindOwnFile(argc, argv);
    return CopyOut(buffer, size, own ? own->path : std::string());
}

int OsGetExecutableSource(char *buffer, size_t size)
{
    const OwnFile *own = FindOwnFile(0, nullptr);
    return CopyOut(buffer, size, own ? own->source : std::string());
}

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

enum { MAPS_MAX_LINE = 8192, CMDLINE_MAX = 1 << 16 };

static const char DeletedMark[] = " (deleted)";

static std::mutex OwnFileLock;
static const OwnFile *Own = nullptr;   // set once under OwnFileLock, never changed after

struct Mapping {
    unsigned long long from, to;
    std::string path;   // as /proc/self/maps shows it, " (deleted)" and all
};

// The mapping that holds `address`, from /proc/self/maps. 0 when /proc can't be read or no
// mapped file holds it.
static int MappingOf(uintptr_t address, Mapping *m)
{
    FILE *maps = fopen("/proc/self/maps", "re");
    if (!maps) return 0;
    int found = 0;
    char line[MAPS_MAX_LINE];
    while (!found && fgets(line, sizeof line, maps)) {
        size_t n = strlen(line);
        if (n && line[n - 1] != '\n') {
            // The rest of an overlong line is no line of its own.
            int c;
            while ((c = fgetc(maps)) != EOF && c != '\n') {}
            continue;
        }
        unsigned long long from, to;
        int pathAt = 0;
        // start-end perms offset dev inode path
        if (sscanf(line, "%llx-%llx %*s %*s %*s %*s %n", &from, &to, &pathAt) < 2 || !pathAt) continue;
        if (address < from || address >= to) continue;
        std::string path = line + pathAt;
        while (!path.empty() && (path.back() == '\n' || path.back() == ' ')) path.pop_back();
        if (path.empty() || path[0] != '/') break;   // anonymous memory: no file
        *m = {from, to, path};
        found = 1;
    }
    fclose(maps);
    return found;
}

static int EndsWith(const std::string &s, const char *suffix)
{
    size_t n = strlen(suffix);
    return s.size() >= n && s.compare(s.size() - n, n, suffix) == 0;
}

static std::string LinkText(const char *link)
{
    char text[PATH_MAX + 1];
    ssize_t n = readlink(link, text, sizeof text);
    return n > 0 && (size_t)n < sizeof text ? std::string(text, (size_t)n) : std::string();
}

// A descriptor to the mapped file. A file deleted or replaced since the process started is still
// there to read through /proc/self/exe (when it is the executable the kernel started) or through
// the mapping itself (where the process may open it).
static int OpenMapped(const Mapping &m)
{
    if (!EndsWith(m.path, DeletedMark)) return open(m.path.c_str(), O_RDONLY | O_CLOEXEC);
    if (LinkText("/proc/self/exe") == m.path) return open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
    char mapped[96];
    snprintf(mapped, sizeof mapped, "/proc/self/map_files/%llx-%llx", m.from, m.to);
    return open(mapped, O_RDONLY | O_CLOEXEC);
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

// Through the mapping of the player's code (/proc): 1 with the record filled, else 0.
static int FindByMapping(OwnFile *own)
{
    Mapping m;
    if (!MappingOf((uintptr_t)&FindOwnFile, &m)) return 0;
    own->path = EndsWith(m.path, DeletedMark) ? m.path.substr(0, m.path.size() - strlen(DeletedMark)) : m.path;
    own->byMapping = 1;
    int fd = OpenMapped(m);
    struct stat st;
    if (fd >= 0 && fstat(fd, &st) == 0) {
        own->source = "/proc/self/fd/" + std::to_string(fd);
        own->device = st.st_dev;
        own->inode = st.st_ino;
    } else {
        if (fd >= 0) close(fd);
        own->source = own->path;
        if (stat(own->path.c_str(), &st) == 0) {
            own->device = st.st_dev;
            own->inode = st.st_ino;
        }
    }
    struct stat exe;
    own->viaLoader = (own->device || own->inode) && stat("/proc/self/exe", &exe) == 0 &&
                     (exe.st_dev != own->device || exe.st_ino != own->inode);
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

// How the player starts itself again as a requester process. /proc/self/exe is the player's own
// file, except when the player was started through the dynamic loader (as launchers that bring
// their own libraries start programs): then it is the loader, and the player is the file the
// loader mapped the player's code from. The loader is then run again with the options it was
// given before the player's file, and that file.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/linux/os_requester_internal.h"

enum { MAPS_MAX_LINE = 8192, CMDLINE_MAX = 1 << 16 };

// The file the code at `address` was mapped from ("" when unknown), from /proc/self/maps.
static std::string MappedFileOf(uintptr_t address)
{
    FILE *maps = fopen("/proc/self/maps", "re");
    if (!maps) return std::string();
    std::string found;
    char line[MAPS_MAX_LINE];
    while (fgets(line, sizeof line, maps)) {
        unsigned long long from, to;
        int pathAt = 0;
        // start-end perms offset dev inode path
        if (sscanf(line, "%llx-%llx %*s %*s %*s %*s %n", &from, &to, &pathAt) < 2 || !pathAt) continue;
        if (address < from || address >= to) continue;
        found = line + pathAt;
        while (!found.empty() && (found.back() == '\n' || found.back() == ' ')) found.pop_back();
        break;
    }
    fclose(maps);
    // A file replaced since the start is no longer there to run.
    if (found.empty() || found[0] != '/' || found.find(" (deleted)") != std::string::npos) return std::string();
    return found;
}

static int SameFile(const struct stat &a, const char *path)
{
    struct stat b;
    return stat(path, &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The arguments of this process, as it was started.
static std::vector<std::string> OwnArguments(void)
{
    std::vector<std::string> args;
    FILE *f = fopen("/proc/self/cmdline", "rbe");
    if (!f) return args;
    std::string all;
    char chunk[4096];
    size_t n;
    while ((n = fread(chunk, 1, sizeof chunk, f)) > 0 && all.size() < CMDLINE_MAX) all.append(chunk, n);
    fclose(f);
    for (size_t start = 0; start < all.size();) {
        size_t end = all.find('\0', start);
        if (end == std::string::npos) end = all.size();
        args.push_back(all.substr(start, end - start));
        start = end + 1;
    }
    return args;
}

std::vector<std::string> OwnCommand(void)
{
    std::vector<std::string> command = {"/proc/self/exe"};
    std::string player = MappedFileOf((uintptr_t)&OwnCommand);
    struct stat playerFile;
    if (player.empty() || stat(player.c_str(), &playerFile) != 0 || SameFile(playerFile, "/proc/self/exe"))
        return command;
    // Run by the loader: its options are the arguments before the player's file.
    std::vector<std::string> args = OwnArguments();
    for (size_t i = 1; i < args.size(); i++) {
        if (!SameFile(playerFile, args[i].c_str())) continue;
        command.insert(command.end(), args.begin() + 1, args.begin() + (long)i);
        break;
    }
    command.push_back(player);
    return command;
}

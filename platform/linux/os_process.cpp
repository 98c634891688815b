// Information about the running program: the bundle path, launch arguments, physical memory,
// temporary files. The executable's own file is found in os_own_file.cpp.
#include "platform/os.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits.h>
#include <unistd.h>

#include "platform/linux/os_own_file.h"

static int CopyOut(char *buffer, size_t size, const char *text)
{
    size_t n = strlen(text);
    if (!buffer || n + 1 > size) {
        if (buffer && size) buffer[0] = 0;
        return 0;
    }
    memcpy(buffer, text, n + 1);
    return 1;
}

int OsGetBundlePath(char *buffer, size_t size)
{
    char path[PATH_MAX + 1];
    // Where no name of the player's file was found, no folder is known to be its.
    const OwnFile *own = FindOwnFile(0, nullptr);
    if (!own || !own->named || !OsGetExecutablePath(0, nullptr, path, sizeof(path))) {
        if (buffer && size) buffer[0] = 0;
        return 0;
    }
    char *slash = strrchr(path, '/');
    if (slash == path) slash[1] = 0;   // an executable in "/"
    else if (slash) *slash = 0;
    return CopyOut(buffer, size, path);
}

void OsGetLaunchArgs(int argc, char **argv, char *buffer, size_t size)
{
    if (buffer && size) buffer[0] = 0;
}

const char *OsGetLaunchDocument(void)
{
    return nullptr;
}

uint32_t OsGetPhysicalMemory(void)
{
    long pages = sysconf(_SC_PHYS_PAGES);
    long pageSize = sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0) return 0;
    unsigned long long bytes = (unsigned long long)pages * (unsigned long long)pageSize;
    return bytes > 4294967295ULL ? 4294967295U : (uint32_t)bytes;
}

int OsTempFileName(char *buffer, size_t size)
{
    return OsTempFileNameSuffix(buffer, size, nullptr);
}

// Locks on files and directories, file information and directory scanning.
#include "platform/os.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/linux/os_internal.h"

// A lock on one regular file or directory, named by its real path resolved once so it stays valid
// after the folder changes. A directory keeps an open stream and a scan buffer that OsExamineNext
// refills with the path plus one entry name. A file keeps a read-only descriptor.
struct OsLockHandle {
    char *path;             // real path, file-system representation
    DIR *dir;               // none for a file
    int fd;                 // read-only descriptor of a file, -1 for a directory
    char *scan;             // path + room for one entry name
    size_t scanSize;
    char name[512];         // current entry name as the script sees it
    const char *entry;      // current entry name on disk (inside scan)
    size_t pathLength;
};

// The dos library's FILEATTR bits for the nine permission bits.
static uint32_t ModeToFlags(mode_t mode)
{
    // Each permission bit is tested on its own, so mode 0754 gives 0x1 | 0x2 | 0x8 | 0x200 | 0x800
    // | 0x1000 = 0x1A0B.
    static const struct { mode_t bit; uint32_t flag; } map[] = {
        {S_IRUSR, 1}, {S_IWUSR, 2}, {S_IXUSR, 8},
        {S_IRGRP, 0x200}, {S_IWGRP, 0x400}, {S_IXGRP, 0x800},
        {S_IROTH, 0x1000}, {S_IWOTH, 0x2000}, {S_IXOTH, 0x4000},
    };
    uint32_t flags = 0;
    for (const auto &m : map)
        if (mode & m.bit) flags |= m.flag;
    return flags;
}

static void FillInfo(const struct stat *st, OsFileInfo *info)
{
    info->directory = S_ISDIR(st->st_mode) ? 1 : 0;
    // A directory reports size 0 whatever st_size holds.
    info->size = info->directory ? 0 : (int64_t)st->st_size;
    info->flags = ModeToFlags(st->st_mode);
    // The slots are access, modification and status-change times, in that order.
    info->times[0] = (int64_t)st->st_atime;
    info->times[1] = (int64_t)st->st_mtime;
    info->times[2] = (int64_t)st->st_ctime;
}

OsLockHandle *OsLock(const char *path, int mode)
{
    // Only mode 0 is served; any other mode prints a message and returns null.
    if (mode != 0) {
        OsPrintF("KVOS_LOCK_WRITE unsupported.\n");
        return nullptr;
    }
    // An empty path locks the current folder. When no native form is made, the path is used as
    // given.
    char *native = OsNativePath(*path ? path : ".");
    OsLockHandle *lock = OsLockNative(native ? native : path);
    free(native);
    return lock;
}

OsLockHandle *OsLockNative(const char *native)
{
    char real[PATH_MAX + 1];
    // Only directories and regular files can be locked; anything else, or a path that doesn't
    // resolve, gives null.
    if (!realpath(native, real)) return nullptr;
    struct stat st;
    if (stat(real, &st) != 0 || (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode))) return nullptr;

    // calloc leaves dir, scan and entry null so OsUnLock can free a half-built lock. fd is set to
    // -1 because 0 is a valid descriptor.
    OsLockHandle *lock = (OsLockHandle *)calloc(1, sizeof(OsLockHandle));
    if (!lock) return nullptr;
    lock->fd = -1;
    lock->pathLength = strlen(real);
    lock->path = (char *)malloc(lock->pathLength + 1);
    if (!lock->path) {
        free(lock);
        return nullptr;
    }
    memcpy(lock->path, real, lock->pathLength + 1);
    if (S_ISDIR(st.st_mode)) {
        // Opened here rather than by opendir, so that the folder is close-on-exec for certain.
        int fd = open(real, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        lock->dir = fd >= 0 ? fdopendir(fd) : nullptr;
        // When fdopendir fails, no stream owns the descriptor, so it is closed here.
        if (fd >= 0 && !lock->dir) close(fd);
        // Leaves room for a separator, an entry name of up to 255 bytes and the terminating zero.
        lock->scanSize = lock->pathLength + 258;
        lock->scan = (char *)malloc(lock->scanSize);
        if (!lock->dir || !lock->scan) {
            OsUnLock(lock);
            return nullptr;
        }
    } else {
        lock->fd = open(real, O_RDONLY | O_CLOEXEC);
        if (lock->fd < 0) {
            OsUnLock(lock);
            return nullptr;
        }
    }
    return lock;
}

void OsUnLock(OsLockHandle *lock)
{
    if (!lock) return;
    if (lock->dir) closedir(lock->dir);
    if (lock->fd >= 0) close(lock->fd);
    free(lock->scan);
    free(lock->path);
    free(lock);
}

int OsExamineLock(OsLockHandle *lock, OsFileInfo *info)
{
    struct stat st;
    // A file is examined through its held descriptor, a directory through its path.
    int r = lock->fd >= 0 ? fstat(lock->fd, &st) : stat(lock->path, &st);
    // On failure the zeroed status reports a non-directory of size 0 with no flags and zero times,
    // and 0 is still returned.
    if (r != 0) memset(&st, 0, sizeof(st));
    FillInfo(&st, info);
    return 0;
}

int OsExamineNext(OsLockHandle *lock, const char **name, int *isDir, OsFileInfo *info)
{
    // A file lock has no entries to list.
    if (!lock->dir) return 0;
    for (;;) {
        struct dirent *e = readdir(lock->dir);
        if (!e) return 0;
        if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0) continue;
        memcpy(lock->scan, lock->path, lock->pathLength + 1);
        // Entries whose joined path doesn't fit the scan buffer are skipped.
        if (!OsAddPart(lock->scan, e->d_name, lock->scanSize)) continue;
        struct stat st;
        // A link whose target is gone is still an entry (as a file), so a delete can remove it.
        if (stat(lock->scan, &st) != 0 && lstat(lock->scan, &st) != 0) continue;
        // Points at the name part inside scan, valid until the next call overwrites it.
        lock->entry = lock->scan + strlen(lock->scan) - strlen(e->d_name);
        char *text = NativeToScriptText(e->d_name);
        // The converted name is cut to 511 bytes.
        snprintf(lock->name, sizeof(lock->name), "%s", text ? text : e->d_name);
        free(text);
        if (name) *name = lock->name;
        if (isDir) *isDir = S_ISDIR(st.st_mode) ? 1 : 0;
        if (info) FillInfo(&st, info);
        return 1;
    }
}

const char *OsExamineNativeName(OsLockHandle *lock)
{
    // Gives "" until an entry has been read.
    return lock->entry ? lock->entry : "";
}

// Nothing to release; the stream stays open until OsUnLock.
void OsEndExamine(OsLockHandle *lock) {}

int OsCheckDirLock(OsLockHandle *lock, int *isDir)
{
    if (lock->dir) {
        if (isDir) *isDir = 1;
        return 0;
    }
    if (isDir) *isDir = 0;
    OsNameInError(lock->path);
    return 1250;
}

int OsLockPath(OsLockHandle *lock, char *buffer, size_t size)
{
    char *text = NativeToScriptText(lock->path);
    const char *path = text ? text : lock->path;
    size_t n = strlen(path);
    // A path of 10 bytes needs size 11. When it is short, the buffer is emptied if size allows and
    // 0 is returned.
    int ok = n + 1 <= size;
    if (ok) memcpy(buffer, path, n + 1);
    else if (size) buffer[0] = 0;
    free(text);
    return ok;
}

const char *OsLockNativePath(OsLockHandle *lock)
{
    // Owned by the lock, valid until OsUnLock.
    return lock->path;
}

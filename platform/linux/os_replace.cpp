// Saving over a file without losing it. The new contents go to a new file in the destination's
// folder that nobody else can open: one without a name (O_TMPFILE) where the file system has
// such files, else a private one (0600) under a random hidden name. Once whole it gets the old
// file's owner, group, all twelve mode bits and extended attributes (ACLs among them) and takes
// the old file's place. A destination that a new file could not stand in for in every respect is
// written in place, as an open for writing ("wb") writes it; a regular file so written is written
// over only once the new contents are whole.
#include "platform/os.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <linux/falloc.h>
#include <linux/capability.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

// The extended attributes of a file: `count` names (in the NUL-separated list `names`) with their
// values.
struct Attributes {
    char *names;
    int count;
    char **name;
    void **value;
    size_t *size;
};

struct OsReplacement {
    char *target;       // native path of the destination
    char *named;        // the new file's name while it has one, else none
    int hadTarget;      // the destination existed: the new file is to be what it was
    int over;           // a regular file to be written over in place once the new one is whole, else -1
    struct stat old;
    Attributes attributes;
};

static void FreeAttributes(Attributes *a)
{
    for (int i = 0; i < a->count; i++) free(a->value[i]);
    free(a->names);
    free(a->name);
    free(a->value);
    free(a->size);
    memset(a, 0, sizeof *a);
}

static void FreeReplacement(OsReplacement *r)
{
    free(r->target);
    free(r->named);
    if (r->over >= 0) close(r->over);
    FreeAttributes(&r->attributes);
    free(r);
}

// The folder part of a native path ("." for a bare name), malloc'd.
static char *FolderOf(const char *path)
{
    const char *slash = strrchr(path, '/');
    if (!slash) return strdup(".");
    if (slash == path) return strdup("/");
    return strndup(path, (size_t)(slash - path));
}

static const char *NameOf(const char *path)
{
    const char *slash = strrchr(path, '/');
    return slash ? slash + 1 : path;
}

// The longest file name the folder takes.
static long NameMax(const char *folder)
{
    long max = pathconf(folder, _PC_NAME_MAX);
    return max > 0 ? max : NAME_MAX;
}

static int HasCapability(int capability)
{
    struct __user_cap_header_struct header = {_LINUX_CAPABILITY_VERSION_3, 0};
    struct __user_cap_data_struct data[2];
    memset(data, 0, sizeof data);
    if (syscall(SYS_capget, &header, data) != 0) return 0;
    return (data[capability / 32].effective >> (capability % 32)) & 1;
}

static int InOurGroups(gid_t gid)
{
    if (gid == getegid()) return 1;
    int n = getgroups(0, nullptr);
    gid_t *groups = n > 0 ? (gid_t *)malloc((size_t)n * sizeof(gid_t)) : nullptr;
    if (groups) n = getgroups(n, groups);
    int found = 0;
    for (int i = 0; groups && i < n && !found; i++) found = groups[i] == gid;
    free(groups);
    return found;
}

// Random bytes from the kernel; the clock stands in only where it has none to give.
static void RandomBytes(unsigned char *out, size_t n)
{
    if (getrandom(out, n, GRND_NONBLOCK) == (ssize_t)n) return;
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    static std::atomic<unsigned> counter;
    uint64_t x = (uint64_t)t.tv_nsec * 0x9E3779B97F4A7C15ull ^ (uint64_t)t.tv_sec ^ (uint64_t)++counter << 32;
    for (size_t i = 0; i < n; i++) {
        x ^= x >> 29;
        x *= 0xBF58476D1CE4E5B9ull;
        out[i] = (unsigned char)(x >> 56);
    }
}

// "<folder>/.<name>.save-<12 random characters>", the name part cut so that the whole file name
// stays within the folder's limit; malloc'd.
static char *HiddenName(const char *target)
{
    char *folder = FolderOf(target);
    if (!folder) return nullptr;
    const char *name = NameOf(target);
    long room = NameMax(folder) - 19;
    int nameLength = (int)strlen(name);
    if (nameLength > room) nameLength = room > 0 ? (int)room : 0;
    static const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    unsigned char bytes[12];
    RandomBytes(bytes, sizeof bytes);
    char suffix[13];
    for (int i = 0; i < 12; i++) suffix[i] = digits[bytes[i] % 36];
    suffix[12] = 0;
    size_t size = strlen(folder) + (size_t)nameLength + 32;
    char *path = (char *)malloc(size);
    if (path) snprintf(path, size, "%s/.%.*s.save-%s", folder, nameLength, name, suffix);
    free(folder);
    return path;
}

// The attribute names of a file (fd >= 0) or path, NUL-separated, malloc'd (none for none);
// the byte count, or -1 with errno set. A file system without attributes has none.
static ssize_t ListAttributes(int fd, const char *path, char **names)
{
    *names = nullptr;
    for (int attempt = 0; attempt < 8; attempt++) {
        ssize_t size = fd >= 0 ? flistxattr(fd, nullptr, 0) : listxattr(path, nullptr, 0);
        if (size < 0) return errno == ENOTSUP || errno == EOPNOTSUPP ? 0 : -1;
        if (size == 0) return 0;
        char *list = (char *)malloc((size_t)size);
        if (!list) {
            errno = ENOMEM;
            return -1;
        }
        ssize_t got = fd >= 0 ? flistxattr(fd, list, (size_t)size) : listxattr(path, list, (size_t)size);
        if (got >= 0) {
            *names = list;
            return got;
        }
        free(list);
        if (errno != ERANGE) return -1;
    }
    errno = ERANGE;
    return -1;
}

// Reads every extended attribute of path: 1, or 0 when any cannot be read.
static int ReadAttributes(const char *path, Attributes *a)
{
    memset(a, 0, sizeof *a);
    ssize_t size = ListAttributes(-1, path, &a->names);
    if (size <= 0) return size == 0;
    int count = 0;
    for (ssize_t i = 0; i < size; i += (ssize_t)strlen(a->names + i) + 1) count++;
    a->name = (char **)calloc((size_t)count, sizeof(char *));
    a->value = (void **)calloc((size_t)count, sizeof(void *));
    a->size = (size_t *)calloc((size_t)count, sizeof(size_t));
    if (!a->name || !a->value || !a->size) return 0;
    for (ssize_t i = 0; i < size; i += (ssize_t)strlen(a->names + i) + 1) {
        const char *name = a->names + i;
        ssize_t length = getxattr(path, name, nullptr, 0);
        if (length < 0 && errno == ENODATA) continue;
        void *value = length >= 0 ? malloc(length > 0 ? (size_t)length : 1) : nullptr;
        if (!value) return 0;
        a->name[a->count] = a->names + i;
        a->value[a->count] = value;
        a->size[a->count++] = (size_t)length;
        if (getxattr(path, name, value, (size_t)length) != length) return 0;
    }
    return 1;
}

// Gives the new file exactly the old file's extended attributes: 1, or 0 when one cannot be set
// or removed.
static int CopyAttributes(int fd, const Attributes *a)
{
    char *present = nullptr;
    ssize_t size = ListAttributes(fd, nullptr, &present);
    if (size < 0) return 0;
    int ok = 1;
    for (ssize_t i = 0; ok && i < size; i += (ssize_t)strlen(present + i) + 1) {
        int kept = 0;
        for (int k = 0; k < a->count && !kept; k++) kept = strcmp(a->name[k], present + i) == 0;
        if (!kept && fremovexattr(fd, present + i) != 0 && errno != ENODATA) ok = 0;
    }
    free(present);
    for (int k = 0; ok && k < a->count; k++)
        if (fsetxattr(fd, a->name[k], a->value[k], a->size[k], 0) != 0) ok = 0;
    return ok;
}

// 1 when the file is the root of a mount of its own (a file bind-mounted onto it).
static int IsMountPoint(const char *target, const char *folder, const struct stat *st)
{
    struct statx file, dir;
    if (statx(AT_FDCWD, target, 0, STATX_INO | STATX_MNT_ID, &file) == 0) {
        if (file.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT)
            return (file.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
        if ((file.stx_mask & STATX_MNT_ID) && statx(AT_FDCWD, folder, 0, STATX_MNT_ID, &dir) == 0 &&
            (dir.stx_mask & STATX_MNT_ID))
            return file.stx_mnt_id != dir.stx_mnt_id;
    }
    struct stat d;
    return stat(folder, &d) == 0 && d.st_dev != st->st_dev;
}

// 1 when a new file can take the place of the existing regular file and be all that it was;
// its attributes are then read into a. Otherwise it is to be written in place: it has other
// names, is mounted on its own, sits in a sticky folder that lets us replace only our own files,
// has an owner or group the new file cannot be given, or attributes that cannot be read.
static int CanReplace(const char *target, const struct stat *st, Attributes *a)
{
    if (st->st_nlink > 1) return 0;
    char *folder = FolderOf(target);
    if (!folder) return 0;
    struct stat dir;
    int fine = stat(folder, &dir) == 0 && !IsMountPoint(target, folder, st);
    free(folder);
    if (!fine) return 0;
    uid_t me = geteuid();
    int owner = st->st_uid == me;
    if ((dir.st_mode & S_ISVTX) && !owner && dir.st_uid != me && !HasCapability(CAP_FOWNER)) return 0;
    // Giving away a file also takes the right to set its mode and attributes afterwards.
    if (!owner && !(HasCapability(CAP_CHOWN) && HasCapability(CAP_FOWNER))) return 0;
    if (!InOurGroups(st->st_gid) && !HasCapability(CAP_CHOWN)) return 0;
    if (ReadAttributes(target, a)) return 1;
    FreeAttributes(a);
    return 0;
}

FILE *OsOpenForWriting(const char *target, const char *mode)
{
    struct stat st;
    if (stat(target, &st) == 0 && S_ISFIFO(st.st_mode)) {
        int fd = open(target, O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) return nullptr;
        int flags = fcntl(fd, F_GETFL);
        FILE *f = flags >= 0 && fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0 ? fdopen(fd, "wb") : nullptr;
        if (!f) close(fd);
        return f;
    }
    return fopen(target, mode);
}

// The destination itself, for reading and writing where allowed.
static FILE *OpenInPlace(const char *target)
{
    FILE *f = OsOpenForWriting(target, "w+b");
    if (!f && errno != ENXIO) f = fopen(target, "wb");
    return f;
}

// Opens a new private file in the folder of target: nameless where the file system allows, else
// under a random hidden name (*named). The descriptor, or -1 with errno set.
static int CreatePrivate(const char *target, char **named)
{
    *named = nullptr;
    char *folder = FolderOf(target);
    if (!folder) return -1;
    int fd = open(folder, O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    int e = errno;
    free(folder);
    if (fd >= 0) return fd;
    if (e != EOPNOTSUPP && e != ENOTSUP && e != EISDIR && e != EINVAL) {
        errno = e;
        return -1;
    }
    for (int attempt = 0; attempt < 100; attempt++) {
        char *path = HiddenName(target);
        if (!path) {
            errno = ENOMEM;
            return -1;
        }
        fd = open(path, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) {
            *named = path;
            return fd;
        }
        e = errno;
        free(path);
        if (e != EEXIST) break;
    }
    errno = e;
    return -1;
}

// A regular file that is to be written in place (what a link names among them) is opened for
// writing now, so that a refusal comes before any data, but not cut: the new contents gather in
// a private file (in its folder where we may make one, else among the temporary files) and are
// written over it only once whole, so that a failed or given-up save leaves it as it was. None
// where the destination is no regular file or no private file can be made (*direct: it is then
// to be opened as an open for writing opens it), or where it cannot be written (errno set).
static FILE *OpenOver(const char *target, OsReplacement **replacement, int *direct)
{
    *direct = 1;
    struct stat st;
    if (stat(target, &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
    int to = open(target, O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (to < 0) {
        *direct = 0;
        return nullptr;
    }
    char *named = nullptr;
    int fd = fstat(to, &st) == 0 && S_ISREG(st.st_mode) ? CreatePrivate(target, &named) : -2;
    if (named) unlink(named);
    free(named);
    FILE *f = fd >= 0 ? fdopen(fd, "w+b") : fd == -1 ? tmpfile() : nullptr;
    OsReplacement *r = f ? (OsReplacement *)calloc(1, sizeof(OsReplacement)) : nullptr;
    if (r && (r->target = strdup(target))) {
        r->over = to;
        r->hadTarget = 1;
        r->old = st;
        *replacement = r;
        return f;
    }
    if (f) fclose(f);
    else if (fd >= 0) close(fd);
    free(r);
    close(to);
    return nullptr;
}

FILE *OsOpenReplacementNative(const char *target, OsReplacement **replacement)
{
    *replacement = nullptr;
    struct stat st;
    int exists = lstat(target, &st) == 0;
    int e = errno;
    FILE *f = nullptr;
    Attributes attributes;
    memset(&attributes, 0, sizeof attributes);
    int replace = 0;
    if (!exists && e != ENOENT) {
        errno = e;
    } else if (exists && S_ISDIR(st.st_mode)) {
        errno = EISDIR;
    } else if (exists) {
        // A file its owner protected from writing stays as it is: the write in place refuses it.
        replace = S_ISREG(st.st_mode) && faccessat(AT_FDCWD, target, W_OK, AT_EACCESS) == 0 &&
                  CanReplace(target, &st, &attributes);
        if (!replace) {
            int direct;
            f = OpenOver(target, replacement, &direct);
            if (!f && direct) f = OpenInPlace(target);
        }
    } else {
        // A name the folder cannot hold is refused before anything is written.
        char *folder = FolderOf(target);
        if (strlen(target) >= PATH_MAX || (folder && (long)strlen(NameOf(target)) > NameMax(folder))) {
            errno = ENAMETOOLONG;
        } else {
            replace = 1;
        }
        free(folder);
    }
    if (replace) {
        char *named = nullptr;
        int fd = CreatePrivate(target, &named);
        OsReplacement *r = fd >= 0 ? (OsReplacement *)calloc(1, sizeof(OsReplacement)) : nullptr;
        char *targetCopy = r ? strdup(target) : nullptr;
        f = targetCopy ? fdopen(fd, "w+b") : nullptr;
        if (f) {
            r->over = -1;
            r->target = targetCopy;
            r->named = named;
            r->hadTarget = exists;
            if (exists) r->old = st;
            r->attributes = attributes;
            memset(&attributes, 0, sizeof attributes);
            *replacement = r;
        } else if (fd >= 0) {
            close(fd);
            if (named) unlink(named);
            free(named);
            free(targetCopy);
            free(r);
            errno = ENOMEM;
        } else if (errno == EACCES || errno == EPERM) {
            // A folder that takes no new file may still hold a writable file.
            int direct = 1;
            if (exists) f = OpenOver(target, replacement, &direct);
            if (!f && direct) f = OpenInPlace(target);
        }
    }
    FreeAttributes(&attributes);
    return f;
}

FILE *OsOpenReplacement(const char *path, OsReplacement **replacement)
{
    char *native = OsNativePath(path);
    FILE *f = OsOpenReplacementNative(native ? native : path, replacement);
    int e = errno;
    free(native);
    errno = e;
    return f;
}

// The process's file-creation mask, read without changing it (other threads may create files).
static mode_t CurrentUmask(void)
{
    FILE *status = fopen("/proc/self/status", "re");
    unsigned mask = 022;
    if (status) {
        char line[256];
        while (fgets(line, sizeof line, status))
            if (sscanf(line, "Umask: %o", &mask) == 1) break;
        fclose(status);
    }
    return (mode_t)(mask & 0777);
}

// Gives a new file (no old one was there) the rights that creating it by its name gives: the
// folder's default ACL, or mode 0666 less the umask. A file system that keeps no modes keeps its
// own.
static void GiveNewRights(int fd, const char *target)
{
    char *folder = FolderOf(target);
    unsigned char acl[4 + 8 * 64];
    ssize_t size = folder ? getxattr(folder, "system.posix_acl_default", acl, sizeof acl) : -1;
    free(folder);
    if (size >= 4 + 8 && (size - 4) % 8 == 0) {
        // Entries of (tag, permissions, id), little-endian: the owner's, the mask's (the owning
        // group's where there is no mask) and the others' permissions are cut to rw-.
        int hasMask = 0;
        for (ssize_t at = 4; at < size; at += 8) hasMask |= acl[at] == 0x10;
        for (ssize_t at = 4; at < size; at += 8) {
            int tag = acl[at] | acl[at + 1] << 8;
            if (tag == 0x01 || tag == 0x20 || tag == 0x10 || (tag == 0x04 && !hasMask)) acl[at + 2] &= 6;
        }
        if (fsetxattr(fd, "system.posix_acl_access", acl, (size_t)size, 0) == 0) return;
    }
    (void)!fchmod(fd, 0666 & ~CurrentUmask());
}

// Gives the new file the old one's owner, group, attributes and mode (in that order: setting the
// owner clears the set-ID bits, which the mode then restores): 1 when it has them all. A file
// system that refuses a change it cannot show (no owners or modes) is no failure.
static int GiveOldRights(int fd, const OsReplacement *r)
{
    struct stat now;
    if (fstat(fd, &now) != 0) return 0;
    if (now.st_uid != r->old.st_uid || now.st_gid != r->old.st_gid)
        (void)!fchown(fd, r->old.st_uid, r->old.st_gid);
    if (!CopyAttributes(fd, &r->attributes)) return 0;
    (void)!fchmod(fd, r->old.st_mode & 07777);
    return fstat(fd, &now) == 0 && now.st_uid == r->old.st_uid && now.st_gid == r->old.st_gid &&
           (now.st_mode & 07777) == (r->old.st_mode & 07777);
}

// A refusal that a write in place does not meet (a name the file system will not move or link
// there, a file mounted on its own, a folder that lets us replace only our own files).
static int RefusedOnlyHere(int e)
{
    return e == EPERM || e == EACCES || e == EBUSY || e == EXDEV || e == EMLINK || e == ENOTSUP ||
           e == EOPNOTSUPP || e == EINVAL || e == ENOENT;
}

// Puts the finished file in the target's place: 1 done; 0 refused where writing in place is
// not; -1 failed (the target stays as it was).
static int PutInPlace(int fd, OsReplacement *r)
{
    if (!r->named) {
        char self[64];
        snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
        for (int attempt = 0; attempt < 100 && !r->named; attempt++) {
            char *name = HiddenName(r->target);
            if (!name) return -1;
            int linked = linkat(AT_FDCWD, self, AT_FDCWD, name, AT_SYMLINK_FOLLOW) == 0 ||
                         (errno == ENOENT && linkat(fd, "", AT_FDCWD, name, AT_EMPTY_PATH) == 0);
            int e = errno;
            if (linked) {
                r->named = name;
                break;
            }
            free(name);
            if (e != EEXIST) return RefusedOnlyHere(e) ? 0 : -1;
        }
        if (!r->named) return -1;
    }
    int placed = rename(r->named, r->target) == 0;
    int e = errno;
    if (!placed) unlink(r->named);
    free(r->named);
    r->named = nullptr;
    if (placed) return 1;
    return RefusedOnlyHere(e) ? 0 : -1;
}

// Writes the whole of `from` over the file `to` from its start and cuts it there: 1 on success.
// The room the new contents take is claimed first where the file system can, so that a disk too
// full for them refuses the save before a byte of the old contents is touched.
static int WriteOver(int from, int to)
{
    struct stat st;
    if (fstat(from, &st) != 0) return 0;
    int ok = st.st_size == 0 || fallocate(to, FALLOC_FL_KEEP_SIZE, 0, st.st_size) == 0 ||
             (errno != ENOSPC && errno != EDQUOT && errno != EFBIG);
    enum { BLOCK = 65536 };
    char *block = ok ? (char *)malloc(BLOCK) : nullptr;
    ok = block != nullptr;
    for (off_t at = 0; ok;) {
        ssize_t got = pread(from, block, BLOCK, at);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            ok = got == 0;
            break;
        }
        for (ssize_t done = 0; ok && done < got;) {
            ssize_t put = pwrite(to, block + done, (size_t)(got - done), at + done);
            if (put < 0 && errno == EINTR) continue;
            if (put <= 0) ok = 0;
            else done += put;
        }
        at += got;
    }
    free(block);
    if (ok) return ftruncate(to, st.st_size) == 0;
    // Room claimed beyond the end is given back.
    struct stat now;
    if (fstat(to, &now) == 0) (void)!ftruncate(to, now.st_size);
    return 0;
}

// Writes the whole new file over the target itself, as an open for writing would: 1 on success.
// Only the file that was there at the start is written (a name planted meanwhile, a link among
// them, is never followed), or, where there was none, a file this creates.
static int CopyInPlace(int from, const OsReplacement *r)
{
    int to;
    if (r->hadTarget) {
        to = open(r->target, O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        struct stat st;
        if (to >= 0 && (fstat(to, &st) != 0 || st.st_dev != r->old.st_dev || st.st_ino != r->old.st_ino)) {
            close(to);
            return 0;
        }
    } else {
        to = open(r->target, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    }
    if (to < 0) return 0;
    int ok = WriteOver(from, to);
    if (close(to) != 0) ok = 0;
    return ok;
}

int OsCommitReplacement(FILE *f, OsReplacement *r)
{
    int fd = fileno(f);
    int ok = fflush(f) == 0 && !ferror(f);
    if (r->over >= 0) {
        ok = ok && WriteOver(fd, r->over);
        if (close(r->over) != 0) ok = 0;
        r->over = -1;
        if (fclose(f) != 0) ok = 0;
        FreeReplacement(r);
        return ok;
    }
    int inPlace = 0;
    if (ok) {
        if (r->hadTarget) inPlace = !GiveOldRights(fd, r);
        else GiveNewRights(fd, r->target);
    }
    if (ok && fsync(fd) != 0 && errno != EINVAL && errno != EROFS) ok = 0;
    if (ok && !inPlace) {
        int placed = PutInPlace(fd, r);
        if (placed < 0) ok = 0;
        inPlace = placed == 0;
    }
    if (ok && inPlace) ok = CopyInPlace(fd, r);
    if (fclose(f) != 0) ok = 0;
    if (r->named) unlink(r->named);
    FreeReplacement(r);
    return ok;
}

void OsDiscardReplacement(FILE *f, OsReplacement *r)
{
    fclose(f);
    if (r->named) unlink(r->named);
    FreeReplacement(r);
}

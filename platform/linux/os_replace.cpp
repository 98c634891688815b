// Saving over a file without losing it. The destination is looked up once, in its folder, without
// following a link that is not there at the start, and everything the save decides and copies
// comes from that one file. The new contents go to a new file in the folder that nobody else can
// open: one without a name (O_TMPFILE) where the file system has such files, else a private one
// (0600) under a random hidden name. Once whole it gets the old file's traits (see
// os_replace_traits.cpp) and takes the old file's name. A destination that a new file could not
// stand in for in every respect is written in place, as an open for writing ("wb") writes it; a
// regular file so written is written over only once the new contents are whole, through the
// descriptor the save opened at its start, in its turn with other saves of the file and with
// another program that holds the file's lock while it writes it (os_save_turn.cpp).
#include "platform/os.h"
#include "platform/linux/os_internal.h"
#include "platform/linux/os_replace_traits.h"
#include "platform/linux/os_save_turn.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <linux/capability.h>
#include <linux/falloc.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

struct OsReplacement {
    int folder;         // the destination's folder (a path descriptor)
    char *name;         // the destination's name in it
    char *via;          // what the folder is asked for to reach the file anew: the name, or the
                        // text of the link it was
    int link;           // the destination was a symbolic link, written through
    char *named;        // the new file's hidden name in the folder while it has one, else none
    int file;           // the file decided on (a path descriptor), -1 where there was none
    int over;           // a regular file written over in place once the new one is whole, else -1
    OsFileTraits old;   // what the file decided on was
    int setRights;      // mode and times are given to the saved file
    mode_t mode;
    struct timespec times[2];
};

static void FreeReplacement(OsReplacement *r)
{
    if (r->folder >= 0) close(r->folder);
    if (r->file >= 0) close(r->file);
    if (r->over >= 0) close(r->over);
    free(r->name);
    free(r->via);
    free(r->named);
    OsFreeTraits(&r->old);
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

// The longest file name the folder (a descriptor) takes.
static long NameMax(int folder)
{
    long max = fpathconf(folder, _PC_NAME_MAX);
    return max > 0 ? max : NAME_MAX;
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

// ".<name>.save-<12 random characters>", the name part cut so that the whole stays within the
// folder's limit; malloc'd.
static char *HiddenName(const char *name, int folder)
{
    long room = NameMax(folder) - 19;
    int nameLength = (int)strlen(name);
    if (nameLength > room) nameLength = room > 0 ? (int)room : 0;
    static const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    unsigned char bytes[12];
    RandomBytes(bytes, sizeof bytes);
    char suffix[13];
    for (int i = 0; i < 12; i++) suffix[i] = digits[bytes[i] % 36];
    suffix[12] = 0;
    size_t size = (size_t)nameLength + 32;
    char *hidden = (char *)malloc(size);
    if (hidden) snprintf(hidden, size, ".%.*s.save-%s", nameLength, name, suffix);
    return hidden;
}

// Opens the file a descriptor holds anew with flags (close-on-exec): the same file whatever its
// name has become. Without /proc the folder is asked again, and only the same file is taken.
static int Reopen(const OsReplacement *r, int flags)
{
    char self[32];
    snprintf(self, sizeof self, "/proc/self/fd/%d", r->file);
    int fd = open(self, flags | O_CLOEXEC | O_NOCTTY);
    if (fd >= 0 || errno != ENOENT) return fd;
    fd = openat(r->folder, r->via, flags | O_CLOEXEC | O_NOCTTY | (r->link ? 0 : O_NOFOLLOW));
    struct stat st;
    if (fd >= 0 && (fstat(fd, &st) != 0 || st.st_dev != r->old.st.st_dev || st.st_ino != r->old.st.st_ino)) {
        close(fd);
        errno = ESTALE;
        return -1;
    }
    return fd;
}

// 1 when the file is the root of a mount of its own (a file bind-mounted onto it).
static int IsMountPoint(int fd, int folder, const struct stat *st)
{
    struct statx file, dir;
    if (statx(fd, "", AT_EMPTY_PATH, STATX_INO | STATX_MNT_ID, &file) == 0) {
        if (file.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT)
            return (file.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
        if ((file.stx_mask & STATX_MNT_ID) && statx(folder, "", AT_EMPTY_PATH, STATX_MNT_ID, &dir) == 0 &&
            (dir.stx_mask & STATX_MNT_ID))
            return file.stx_mnt_id != dir.stx_mnt_id;
    }
    struct stat d;
    return fstat(folder, &d) == 0 && d.st_dev != st->st_dev;
}

// 1 when a new file can take the place of the regular file fd (open for writing) and be all that
// it was; its traits are then in r->old. Otherwise it is to be written in place: it has other
// names, is mounted on its own, sits in a sticky folder that lets us replace only our own files,
// has an owner or group the new file cannot be given, or traits that cannot be read.
static int CanReplace(int fd, OsReplacement *r)
{
    if (!OsReadTraits(fd, &r->old)) return 0;
    const struct stat *st = &r->old.st;
    struct stat dir;
    if (st->st_nlink > 1 || fstat(r->folder, &dir) != 0 || IsMountPoint(fd, r->folder, st)) return 0;
    uid_t me = geteuid();
    int owner = st->st_uid == me;
    if ((dir.st_mode & S_ISVTX) && !owner && dir.st_uid != me && !OsHasCapability(CAP_FOWNER)) return 0;
    // Giving away a file also takes the right to set its mode and attributes afterwards.
    if (!owner && !(OsHasCapability(CAP_CHOWN) && OsHasCapability(CAP_FOWNER))) return 0;
    return OsInOurGroups(st->st_gid) || OsHasCapability(CAP_CHOWN);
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
    char closing[8];
    snprintf(closing, sizeof closing, "%.6se", mode);
    return fopen(target, closing);
}

// Opens a new private file in the folder: nameless where the file system allows, else under a
// random hidden name (*named). The descriptor, or -1 with errno set.
static int CreatePrivate(const OsReplacement *r, char **named)
{
    *named = nullptr;
    int fd = openat(r->folder, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0) return fd;
    int e = errno;
    if (e != EOPNOTSUPP && e != ENOTSUP && e != EISDIR && e != EINVAL) return -1;
    for (int attempt = 0; attempt < 100; attempt++) {
        char *hidden = HiddenName(r->name, r->folder);
        if (!hidden) {
            errno = ENOMEM;
            return -1;
        }
        fd = openat(r->folder, hidden, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) {
            *named = hidden;
            return fd;
        }
        e = errno;
        free(hidden);
        if (e != EEXIST) break;
    }
    errno = e;
    return -1;
}

// A private file, nameless, that gathers what is to be written in place: in the destination's
// folder where one can be made there, else among the temporary files. -1 with errno set.
static int CreateScratch(const OsReplacement *r)
{
    char *named = nullptr;
    int fd = CreatePrivate(r, &named);
    if (named) unlinkat(r->folder, named, 0);
    free(named);
    if (fd >= 0) return fd;
    fd = open("/tmp", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0) return fd;
    char path[] = "/tmp/kv-save-XXXXXX";
    fd = mkostemp(path, O_CLOEXEC);
    if (fd >= 0) unlink(path);
    return fd;
}

// A stream over fd (the stream takes it); fd is closed where none can be made.
static FILE *StreamOf(int fd)
{
    FILE *f = fd >= 0 ? fdopen(fd, "w+b") : nullptr;
    if (!f && fd >= 0) close(fd);
    return f;
}

// Where the destination is to be written in place: dest, open for writing, is the file. A regular
// file gets a private file that gathers the new contents (r keeps dest to write them over it at
// the commit); anything else (a pipe, a device) is the stream itself, blocking again, and r is
// freed.
static FILE *WriteInPlace(OsReplacement *r, int dest, OsReplacement **replacement)
{
    struct stat st;
    if (fstat(dest, &st) != 0) {
        close(dest);
        FreeReplacement(r);
        return nullptr;
    }
    if (!S_ISREG(st.st_mode)) {
        FreeReplacement(r);
        int flags = fcntl(dest, F_GETFL);
        if (flags < 0 || fcntl(dest, F_SETFL, flags & ~O_NONBLOCK) != 0) {
            close(dest);
            return nullptr;
        }
        FILE *f = fdopen(dest, "wb");
        if (!f) close(dest);
        return f;
    }
    FILE *f = StreamOf(CreateScratch(r));
    if (!f) {
        close(dest);
        FreeReplacement(r);
        return nullptr;
    }
    r->over = dest;
    *replacement = r;
    return f;
}

// The new contents go to a new file that is to take the name: the stream over it, or none with
// errno set. A folder that takes no new file, for want of rights or of room for one more file,
// may still hold a file to write in place (dest, open for writing, or -1).
static FILE *WriteNew(OsReplacement *r, int dest, OsReplacement **replacement)
{
    int fd = CreatePrivate(r, &r->named);
    int e = errno;
    if (fd < 0 && (e == EACCES || e == EPERM || e == ENOSPC || e == EDQUOT)) {
        if (dest >= 0) return WriteInPlace(r, dest, replacement);
        // No file was there: the name is made only if nothing took it meanwhile.
        dest = openat(r->folder, r->name, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        FreeReplacement(r);
        return StreamOf(dest);
    }
    if (dest >= 0) close(dest);
    FILE *f = StreamOf(fd);
    if (f) {
        *replacement = r;
        return f;
    }
    if (r->named) unlinkat(r->folder, r->named, 0);
    FreeReplacement(r);
    errno = fd >= 0 ? ENOMEM : e;
    return nullptr;
}

// The destination the name showed was a symbolic link: it is written through, as an open for
// writing writes it. The link's text is followed from the folder once (a link that does not lead
// anywhere makes its file); the file it leads to is written in place.
static FILE *WriteThrough(OsReplacement *r, OsReplacement **replacement)
{
    char text[PATH_MAX];
    ssize_t length = readlinkat(r->file, "", text, sizeof text - 1);
    int e = errno;
    close(r->file);
    r->file = -1;
    free(r->via);
    r->via = nullptr;
    if (length <= 0 || length >= (ssize_t)sizeof text - 1 || !(r->via = strndup(text, (size_t)length))) {
        FreeReplacement(r);
        errno = length <= 0 ? e : length >= (ssize_t)sizeof text - 1 ? ENAMETOOLONG : ENOMEM;
        return nullptr;
    }
    r->link = 1;
    r->file = openat(r->folder, r->via, O_PATH | O_CLOEXEC);
    int dest;
    if (r->file >= 0) {
        struct stat st;
        if (fstat(r->file, &st) == 0 && S_ISDIR(st.st_mode)) {
            FreeReplacement(r);
            errno = EISDIR;
            return nullptr;
        }
        dest = Reopen(r, O_WRONLY | O_NONBLOCK);
    } else {
        dest = errno == ENOENT ? openat(r->folder, r->via, O_WRONLY | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666)
                               : -1;
    }
    if (dest < 0) {
        int e = errno;
        FreeReplacement(r);
        errno = e;
        return nullptr;
    }
    return WriteInPlace(r, dest, replacement);
}

// A save of name in the folder whose descriptor r holds, the name looked up once.
static FILE *OpenSave(OsReplacement *r, OsReplacement **replacement)
{
    r->file = openat(r->folder, r->name, O_PATH | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (r->file < 0) {
        int e = errno;
        if (e != ENOENT) {
            FreeReplacement(r);
            errno = e;
            return nullptr;
        }
        // A name the folder cannot hold is refused before anything is written.
        if ((long)strlen(r->name) > NameMax(r->folder)) {
            FreeReplacement(r);
            errno = ENAMETOOLONG;
            return nullptr;
        }
        return WriteNew(r, -1, replacement);
    }
    struct stat st;
    if (fstat(r->file, &st) != 0) {
        int e = errno;
        FreeReplacement(r);
        errno = e;
        return nullptr;
    }
    if (S_ISLNK(st.st_mode)) return WriteThrough(r, replacement);
    if (S_ISDIR(st.st_mode)) {
        FreeReplacement(r);
        errno = EISDIR;
        return nullptr;
    }
    r->old.st = st;
    // The write access is that of the file itself: one its owner protected from writing, an
    // immutable or append-only one, one on a read-only disk is refused here, before any data.
    int dest = Reopen(r, O_WRONLY | O_NONBLOCK);
    if (dest < 0) {
        int e = errno;
        FreeReplacement(r);
        errno = e;
        return nullptr;
    }
    if (!S_ISREG(st.st_mode) || !CanReplace(dest, r)) return WriteInPlace(r, dest, replacement);
    return WriteNew(r, dest, replacement);
}

FILE *OsOpenReplacementNative(const char *target, OsReplacement **replacement)
{
    *replacement = nullptr;
    if (strlen(target) >= PATH_MAX) {
        errno = ENAMETOOLONG;
        return nullptr;
    }
    const char *name = NameOf(target);
    if (!*name || strcmp(name, ".") == 0 || strcmp(name, "..") == 0) {
        errno = *target ? EISDIR : ENOENT;
        return nullptr;
    }
    OsReplacement *r = (OsReplacement *)calloc(1, sizeof(OsReplacement));
    char *folder = FolderOf(target);
    if (!r || !folder || !(r->name = strdup(name)) || !(r->via = strdup(name))) {
        free(folder);
        if (r) free(r->name);
        free(r);
        errno = ENOMEM;
        return nullptr;
    }
    r->file = r->over = -1;
    r->folder = open(folder, O_PATH | O_DIRECTORY | O_CLOEXEC);
    free(folder);
    if (r->folder < 0) {
        int e = errno;
        FreeReplacement(r);
        errno = e;
        return nullptr;
    }
    return OpenSave(r, replacement);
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

// Gives the file fd the protection and dates a save was asked to give it.
static void GiveRights(int fd, mode_t mode, const struct timespec times[2])
{
    (void)!futimens(fd, times);
    (void)!fchmod(fd, mode);
}

void OsSetSaveRights(FILE *stream, OsReplacement *replacement, uint32_t flags, const int64_t times[2])
{
    mode_t mode = OsProtectionMode(flags);
    struct timespec at[2] = {{(time_t)times[0], 0}, {(time_t)times[1], 0}};
    if (!replacement) {
        // Written directly: the file has its contents once the stream's buffer is out.
        fflush(stream);
        GiveRights(fileno(stream), mode, at);
        return;
    }
    replacement->setRights = 1;
    replacement->mode = mode;
    replacement->times[0] = at[0];
    replacement->times[1] = at[1];
}

// Gives the saved file fd the dates and protection asked for, if any.
static void GiveAskedRights(int fd, const OsReplacement *r)
{
    if (r->setRights) GiveRights(fd, r->mode, r->times);
}

// A refusal that a write in place does not meet (a name the file system will not move or link
// there, a file mounted on its own, a folder that lets us replace only our own files).
static int RefusedOnlyHere(int e)
{
    return e == EPERM || e == EACCES || e == EBUSY || e == EXDEV || e == EMLINK || e == ENOTSUP ||
           e == EOPNOTSUPP || e == EINVAL || e == ENOENT;
}

// Gives the nameless new file fd a hidden name in the folder: 1 done; 0 refused where writing in
// place is not; -1 failed (errno tells why).
static int GiveHiddenName(int fd, OsReplacement *r)
{
    char self[32];
    snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
    for (int attempt = 0; attempt < 100; attempt++) {
        char *hidden = HiddenName(r->name, r->folder);
        if (!hidden) return -1;
        int linked = linkat(AT_FDCWD, self, r->folder, hidden, AT_SYMLINK_FOLLOW) == 0 ||
                     (errno == ENOENT && linkat(fd, "", r->folder, hidden, AT_EMPTY_PATH) == 0);
        int e = errno;
        if (linked) {
            r->named = hidden;
            return 1;
        }
        free(hidden);
        errno = e;
        if (e != EEXIST) return RefusedOnlyHere(e) ? 0 : -1;
    }
    return -1;
}

// Puts the finished file in the place of the name (whatever the name holds now: a save of a name
// replaces what it names, and no link is followed): 1 done; 0 refused where writing in place is
// not; -1 failed (the name stays as it was; errno tells why).
static int PutInPlace(int fd, OsReplacement *r)
{
    if (!r->named) {
        int named = GiveHiddenName(fd, r);
        if (named <= 0) return named;
    }
    int placed = renameat(r->folder, r->named, r->folder, r->name) == 0;
    int e = errno;
    if (!placed) unlinkat(r->folder, r->named, 0);
    free(r->named);
    r->named = nullptr;
    errno = e;
    if (placed) return 1;
    return RefusedOnlyHere(e) ? 0 : -1;
}

// Writes the whole of `from` over the file `to` from its start and cuts it there: 1 on success;
// 0 when a write failed; -1 when the file may no longer be written (made immutable or append-only
// since it was opened). The room the new contents take is claimed first where the file system
// can, so that a disk too full for them refuses the save before a byte of the old contents is
// touched. errno tells why it failed.
static int WriteOver(int from, int to)
{
    struct stat st;
    if (fstat(from, &st) != 0) return 0;
    int ok = st.st_size == 0 || fallocate(to, FALLOC_FL_KEEP_SIZE, 0, st.st_size) == 0 ||
             (errno != ENOSPC && errno != EDQUOT && errno != EFBIG);
    int e = errno;
    enum { BLOCK = 65536 };
    char *block = ok ? (char *)malloc(BLOCK) : nullptr;
    if (ok && !block) {
        ok = 0;
        e = ENOMEM;
    }
    for (off_t at = 0; ok;) {
        ssize_t got = pread(from, block, BLOCK, at);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            ok = got == 0;
            e = errno;
            break;
        }
        for (ssize_t done = 0; ok && done < got;) {
            ssize_t put = pwrite(to, block + done, (size_t)(got - done), at + done);
            if (put < 0 && errno == EINTR) continue;
            if (put > 0) {
                done += put;
            } else {
                ok = 0;
                e = put < 0 ? errno : ENOSPC;
            }
        }
        at += got;
    }
    free(block);
    if (ok && ftruncate(to, st.st_size) == 0) return 1;
    if (ok) {
        e = errno;
    } else {
        // Room claimed beyond the end is given back.
        struct stat now;
        if (fstat(to, &now) == 0) (void)!ftruncate(to, now.st_size);
    }
    errno = e;
    return e == EPERM || e == EACCES ? -1 : 0;
}

// Writes the new contents over the destination in place, in its turn (os_save_turn.cpp), and
// gives it the dates and protection asked for: as WriteOver; also -1 (EWOULDBLOCK) when a holder
// that is no save of the player's kept the file past the bound, and OS_SAVE_GIVEN_UP (ECANCELED)
// when the player is to stop while the save waits. Either leaves the file untouched.
static int WriteOverLocked(int from, int to, const OsReplacement *r)
{
    SaveTurn turn = OsTakeSaveTurn(to);
    if (turn.end != SAVE_TURN_TAKEN) {
        errno = turn.end == SAVE_TURN_HELD ? EWOULDBLOCK : ECANCELED;
        return turn.end == SAVE_TURN_HELD ? -1 : OS_SAVE_GIVEN_UP;
    }
    int done = WriteOver(from, to);
    int e = errno;
    if (done > 0) GiveAskedRights(to, r);
    OsEndSaveTurn(to, turn);
    errno = e;
    return done;
}

// The end of a step that could not reach the file (open it anew for writing, put the new file at
// its name): -1, or 0 (the new contents could not be written) where room ran out. errno stays.
static int Unreached(int e)
{
    return e == ENOSPC || e == EDQUOT ? 0 : -1;
}

// Writes the whole new file over the file the save decided on, in place, as an open for writing
// would: 1 on success, 0 when a write failed, -1 when the file could not be opened for writing or
// its turn did not come, OS_SAVE_GIVEN_UP at a stop (errno tells why). Only that file is written, whatever its name now shows; where there was
// none, a file this creates under the name (nothing a name planted meanwhile leads to).
static int CopyInPlace(int from, const OsReplacement *r)
{
    int to = r->file >= 0 ? Reopen(r, O_WRONLY | O_NONBLOCK)
                          : openat(r->folder, r->name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (to < 0) return Unreached(errno);
    int ok = WriteOverLocked(from, to, r);
    int e = errno;
    if (close(to) != 0 && ok > 0) {
        ok = 0;
        e = errno;
    }
    errno = e;
    return ok;
}

// Puts the finished new file fd in the place of the name, or writes it over the file in place:
// 1 on success, 0 when a write failed, -1 when the file could not be reached, OS_SAVE_GIVEN_UP at
// a stop (errno tells why).
static int PutFinished(int fd, OsReplacement *r)
{
    if (r->over >= 0) return WriteOverLocked(fd, r->over, r);
    int inPlace = 0;
    if (r->file >= 0) inPlace = !OsGiveTraits(fd, &r->old);
    else OsGiveNewRights(fd, r->folder);
    GiveAskedRights(fd, r);
    if (fsync(fd) != 0 && errno != EINVAL && errno != EROFS) return 0;
    if (!inPlace) {
        int placed = PutInPlace(fd, r);
        if (placed < 0) return Unreached(errno);
        if (placed) return 1;
    }
    return CopyInPlace(fd, r);
}

int OsCommitReplacement(FILE *f, OsReplacement *r)
{
    int done = fflush(f) == 0 && !ferror(f) ? PutFinished(fileno(f), r) : 0;
    int e = errno;
    if (r->over >= 0 && close(r->over) != 0 && done > 0) {
        done = 0;
        e = errno;
    }
    r->over = -1;
    // The stream's file is now the new file, in the name's place after a sync, or the private
    // file whose contents were written over the old one: its close tells nothing of the save.
    fclose(f);
    if (r->named) unlinkat(r->folder, r->named, 0);
    FreeReplacement(r);
    errno = e;
    return done;
}

void OsDiscardReplacement(FILE *f, OsReplacement *r)
{
    fclose(f);
    if (r->named) unlinkat(r->folder, r->named, 0);
    FreeReplacement(r);
}

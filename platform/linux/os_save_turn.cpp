// Turns of the saves that write one file over in place, so that saves that overlap (by any of the
// file's names, in any number, from any number of players, however long each takes) each write
// it whole in turn.
//
// A save that writes a file over holds write locks of its own open file description far beyond
// any data of it: first the seal, on one byte, then its mark, 8 bytes before the seal: on one byte
// where it holds the file's exclusive lock (flock) too, on two where it writes without that lock.
// It lets go of both at once. A save of the player's thus never holds its mark without its seal,
// and a save that holds the seal knows that a lock in the mark's way is another program's. A lock
// is a save's mark or seal only as an open file description's write lock of exactly those bytes;
// another program's lock on them (a POSIX lock of any range, a lock of another range, a lock on
// the mark's bytes without the seal) is no save's. Saves take turns by the seal and the mark, and
// the mark tells a save that waits for the flock that a save of the player's writes.
#include "platform/linux/os_save_turn.h"
#include "platform/linux/os_internal.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

static const off_t WritingMark = (off_t)0x7ffffffffffffff0LL;
static const off_t MarkSeal = WritingMark + 8;

enum {
    IDLE_MICROS = 2000000,      // a holder of the flock that shows no write for this long writes nothing
    LOOK_MICROS_MAX = 20000,    // the wait looks at the file at least this often
    HOLD_LIMIT_MS = 30000       // see HoldLimitMicros
};

static void LockRange(struct flock *fl, short type, off_t start, off_t length)
{
    memset(fl, 0, sizeof *fl);
    fl->l_type = type;
    fl->l_whence = SEEK_SET;
    fl->l_start = start;
    fl->l_len = length;
}

// The lock that stands in the way of a write lock on `length` bytes from start of the file fd:
// 1 with it in *fl (F_UNLCK where none does any more), 0 when the file cannot tell.
static int LockInTheWay(int fd, off_t start, off_t length, struct flock *fl)
{
    LockRange(fl, F_WRLCK, start, length);
    return fcntl(fd, F_OFD_GETLK, fl) == 0;
}

// 1 when the lock fl is an open file description's write lock of exactly `length` bytes from
// start: what a save of the player's holds there.
static int IsSavesLock(const struct flock *fl, off_t start, off_t length)
{
    return fl->l_type == F_WRLCK && fl->l_pid == -1 && fl->l_whence == SEEK_SET && fl->l_start == start &&
           fl->l_len == length;
}

// The kind of mark a save of the player's holds on the file fd: 1 that of a save that holds the
// flock, 2 that of a save writing without it, 0 none (no mark, or another program's lock).
static int MarkHolder(int fd)
{
    struct flock mark, seal;
    if (!LockInTheWay(fd, WritingMark, 1, &mark)) return 0;
    int kind = IsSavesLock(&mark, WritingMark, 1) ? 1 : IsSavesLock(&mark, WritingMark, 2) ? 2 : 0;
    return kind && LockInTheWay(fd, MarkSeal, 1, &seal) && IsSavesLock(&seal, MarkSeal, 1) ? kind : 0;
}

// Lets go of the mark and the seal of the file fd, whichever are held, in one step.
static void LetGoOfMark(int fd)
{
    struct flock fl;
    LockRange(&fl, F_UNLCK, WritingMark, MarkSeal - WritingMark + 1);
    (void)!fcntl(fd, F_OFD_SETLK, &fl);
}

// What TakeMark found.
enum {
    MARK_TAKEN,     // held now
    MARK_NONE,      // it cannot be had: no such locks here, or another program's lock covers it
    MARK_SAVES,     // a save of the player's holds it (or let go of it just now)
    MARK_UNSURE     // the seal is held without a mark: a save between its two steps, or another
                    // program's lock on the seal's byte
};

// Takes the seal and the mark of the file fd (open for writing), as a save that holds the flock
// (locked) or not.
static int TakeMark(int fd, int locked)
{
    struct flock fl;
    LockRange(&fl, F_WRLCK, MarkSeal, 1);
    if (fcntl(fd, F_OFD_SETLK, &fl) != 0) {
        if (errno != EAGAIN && errno != EACCES) return MARK_NONE;
        if (!LockInTheWay(fd, MarkSeal, 1, &fl)) return MARK_NONE;
        if (fl.l_type == F_UNLCK) return MARK_SAVES;
        if (!IsSavesLock(&fl, MarkSeal, 1)) return MARK_NONE;
        return MarkHolder(fd) ? MARK_SAVES : MARK_UNSURE;
    }
    LockRange(&fl, F_WRLCK, WritingMark, locked ? 1 : 2);
    if (fcntl(fd, F_OFD_SETLK, &fl) == 0) return MARK_TAKEN;
    // With the seal held no save of the player's holds the mark: what is in the way is another
    // program's.
    LetGoOfMark(fd);
    return MARK_NONE;
}

// 1 when the file fd shows a write since *seen (its size, modification or change time), which
// then becomes what it shows now.
static int ShowsWrite(int fd, struct stat *seen)
{
    struct stat now;
    if (fstat(fd, &now) != 0) return 0;
    int changed = now.st_size != seen->st_size || now.st_mtim.tv_sec != seen->st_mtim.tv_sec ||
                  now.st_mtim.tv_nsec != seen->st_mtim.tv_nsec || now.st_ctim.tv_sec != seen->st_ctim.tv_sec ||
                  now.st_ctim.tv_nsec != seen->st_ctim.tv_nsec;
    *seen = now;
    return changed;
}

// How long in all holders that are no saves of the player's hold a save up: 30 s.
// The environment variable KV_SAVE_HOLD_LIMIT_MS, from 1 to 30000 milliseconds, makes it shorter
// (tests); any other value is not taken.
static int64_t HoldLimitMicros(void)
{
    const char *text = getenv("KV_SAVE_HOLD_LIMIT_MS");
    char *end = nullptr;
    long ms = text ? strtol(text, &end, 10) : 0;
    if (!text || end == text || *end || ms < 1 || ms > HOLD_LIMIT_MS) ms = HOLD_LIMIT_MS;
    return (int64_t)ms * 1000;
}

// Waits for the turn to write the file fd over. Another holder of the flock is waited for while
// it shows that it writes the file (the file's size or times change, or a save of the player's
// holds the mark) and for about 2 s after it last did: a holder that writes nothing is another
// program's, and the file is then written without the flock, as an open for writing writes it,
// still in turn with other saves through the seal and the mark. A save that writes without the
// flock shows that the flock's holder writes nothing, and the saves behind it wait only for the
// mark. Saves of the player's, known by their seals and marks, are waited for however long each
// takes. The rest of the wait counts (a holder of the flock that is no save of the player's, a
// seal held without a mark), and past 30 s in all (HoldLimitMicros) the wait ends with
// SAVE_TURN_HELD, the file as that holder left it. Another program's lock on the mark's bytes
// (or over them, or over the seal's) holds up no save: the mark cannot be had, and the file is
// written without it, in turn with other saves only through the flock where it was had. Only an
// open file description's write lock of exactly the seal's byte, as a save holds it for a moment
// before it takes the mark, holds a save up, within the bound. A file system without these locks
// is written without them.
// The wait is one of the player's waits: it looks at the file every 20 ms at most and serves the
// windows meanwhile (OsServeWindowsFor: windows are redrawn and answer the window manager, no
// script runs, and the input is held for the script's handlers after the save, the wait's time
// not counting towards its age), and a stop (a signal or a close where the script has no close
// handler, the last window closed) ends it at once with SAVE_TURN_STOPPED, before anything is
// written; where the script handles closes, a close waits for its handler. Once the orderly end has begun it serves nothing
// and only sleeps between its looks; a stop signal then ends the process.
static SaveTurn WaitForSaveTurn(int fd)
{
    SaveTurn turn = {0, 0, SAVE_TURN_TAKEN};
    struct stat seen;
    if (fstat(fd, &seen) != 0) memset(&seen, 0, sizeof seen);
    int64_t now = OsMonotonicMicros(), idleEnd = now + IDLE_MICROS, held = 0, limit = HoldLimitMicros();
    int64_t pause = 1000;
    int waitLock = 1;
    for (;;) {
        if (waitLock) {
            if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
                turn.locked = 1;
                waitLock = 0;
            } else if (errno != EWOULDBLOCK && errno != EINTR) {
                waitLock = 0;
            }
        }
        int player;
        if (!waitLock) {
            int mark = TakeMark(fd, turn.locked);
            if (mark == MARK_TAKEN || mark == MARK_NONE) {
                turn.marked = mark == MARK_TAKEN;
                return turn;
            }
            player = mark == MARK_SAVES;
        } else {
            player = MarkHolder(fd);
            if (player == 2) {
                waitLock = 0;
                continue;
            }
        }
        int64_t before = now;
        now = OsMonotonicMicros();
        if (!player) held += now - before;
        if (ShowsWrite(fd, &seen) || player) {
            idleEnd = now + IDLE_MICROS;
        } else if (waitLock && now >= idleEnd) {
            waitLock = 0;
            continue;
        }
        if (held >= limit) {
            turn.end = SAVE_TURN_HELD;
            break;
        }
        if (OsEndBegun()) {
            OsSleepMicros(pause);
        } else if (OsServeWindowsFor(pause)) {
            turn.end = SAVE_TURN_STOPPED;
            break;
        }
        pause = pause * 2 < LOOK_MICROS_MAX ? pause * 2 : (int64_t)LOOK_MICROS_MAX;
    }
    if (turn.locked) flock(fd, LOCK_UN);
    turn.locked = 0;
    return turn;
}

SaveTurn OsTakeSaveTurn(int fd)
{
    OsInputHold hold = OsHoldInputBegin();
    SaveTurn turn = WaitForSaveTurn(fd);
    OsHoldInputEnd(&hold);
    return turn;
}

void OsEndSaveTurn(int fd, SaveTurn turn)
{
    if (turn.marked) LetGoOfMark(fd);
    if (turn.locked) flock(fd, LOCK_UN);
}

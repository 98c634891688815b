// Runs the real player under ptrace and stops it at one chosen system call of a stretch of its
// run, so that a test can change the file system at exactly that moment and every run, not by
// chance. The stretch (the window) begins at the first system call that names a target file
// after one that names a begin marker, and ends before the one that names an end marker; only
// the thread that named the target counts. A recording run lists the window's steps; a holding
// run stops the player at the entry of one of them, calls the test back while it stands there,
// and lets it run on to its end. A step is a system call number and which call of that number
// it is within the window, so that a few calls more or less of another kind (memory, locks) do
// not move it. A holding run may also fail the step instead (failWith): a close runs and then
// reports the error, as a real one that fails does; any other call is skipped and reports it.
// StartSlowed runs a player whose calls of one number each take longer, as on a slow disk.
// x86_64 only: the path arguments are read by the numbers of that architecture.
#pragma once
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/user.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct SyscallStep {
    long nr;
    int occurrence; // 0 for the window's first call of this number
    std::string path; // the first path it names, for reports
};

struct HeldRun {
    std::string dir;    // the player runs s.kva here; its output goes to out.txt and err.txt
    std::string begin;  // last name parts (after the last '/') of the markers and the target
    std::string target;
    std::string end;
    int deadlineMs = 20000;
    int failWith = 0;   // an errno: the step held at fails with it
};

struct HeldResult {
    int status = -1;                // the player's wait status; -1 when it was killed
    std::vector<SyscallStep> window;
    bool held = false;              // the step to hold at came
    std::string error;              // why the run could not be traced, else empty
};

#if defined(__x86_64__)
#define KV_SYSCALL_HOLD 1

// The path arguments (argument numbers) of the x86_64 system calls that take names; -1 ends.
inline const int *SyscallPathArgs(long nr)
{
    struct Entry {
        long nr;
        int args[3];
    };
    static const Entry table[] = {
        {SYS_open, {0, -1}},       {SYS_stat, {0, -1}},          {SYS_lstat, {0, -1}},
        {SYS_access, {0, -1}},     {SYS_truncate, {0, -1}},      {SYS_rename, {0, 1, -1}},
        {SYS_link, {0, 1, -1}},    {SYS_unlink, {0, -1}},        {SYS_symlink, {1, -1}},
        {SYS_readlink, {0, -1}},   {SYS_chmod, {0, -1}},         {SYS_chown, {0, -1}},
        {SYS_lchown, {0, -1}},     {SYS_utime, {0, -1}},         {SYS_utimes, {0, -1}},
        {SYS_creat, {0, -1}},      {SYS_setxattr, {0, -1}},      {SYS_lsetxattr, {0, -1}},
        {SYS_getxattr, {0, -1}},   {SYS_lgetxattr, {0, -1}},     {SYS_listxattr, {0, -1}},
        {SYS_llistxattr, {0, -1}}, {SYS_removexattr, {0, -1}},   {SYS_lremovexattr, {0, -1}},
        {SYS_openat, {1, -1}},     {SYS_fchownat, {1, -1}},      {SYS_futimesat, {1, -1}},
        {SYS_newfstatat, {1, -1}}, {SYS_unlinkat, {1, -1}},      {SYS_renameat, {1, 3, -1}},
        {SYS_linkat, {1, 3, -1}},  {SYS_symlinkat, {2, -1}},     {SYS_readlinkat, {1, -1}},
        {SYS_fchmodat, {1, -1}},   {SYS_faccessat, {1, -1}},     {SYS_utimensat, {1, -1}},
        {SYS_renameat2, {1, 3, -1}}, {SYS_statx, {1, -1}},       {437 /* openat2 */, {1, -1}},
        {439 /* faccessat2 */, {1, -1}}, {452 /* fchmodat2 */, {1, -1}},
        {463 /* setxattrat */, {1, -1}}, {464 /* getxattrat */, {1, -1}},
        {465 /* listxattrat */, {1, -1}}, {466 /* removexattrat */, {1, -1}},
    };
    static const int none[] = {-1};
    for (const Entry &e : table)
        if (e.nr == nr) return e.args;
    return none;
}

// Calls that are no step of a file operation and whose count varies from run to run.
inline bool IsSyscallNoise(long nr)
{
    static const long noise[] = {SYS_futex, SYS_brk, SYS_mmap, SYS_munmap, SYS_mprotect, SYS_madvise,
                                 SYS_mremap, SYS_nanosleep, SYS_clock_nanosleep, SYS_sched_yield,
                                 SYS_clock_gettime, SYS_gettimeofday, SYS_getpid, SYS_gettid,
                                 SYS_rt_sigprocmask, SYS_rt_sigaction, SYS_poll, SYS_ppoll};
    for (long n : noise)
        if (n == nr) return true;
    return false;
}

// A NUL-ended string of the traced process at address, read a page piece at a time.
inline std::string ReadTracedString(pid_t pid, unsigned long address)
{
    std::string out;
    while (address && out.size() < 4096) {
        char buf[256];
        size_t room = 4096 - (address & 4095);
        size_t want = room < sizeof buf ? room : sizeof buf;
        struct iovec local = {buf, want}, remote = {(void *)address, want};
        ssize_t got = process_vm_readv(pid, &local, 1, &remote, 1, 0);
        if (got <= 0) break;
        size_t n = strnlen(buf, (size_t)got);
        out.append(buf, n);
        if (n < (size_t)got) break;
        address += (unsigned long)got;
    }
    return out;
}

inline std::string LastNamePart(const std::string &path)
{
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Starts the player on s.kva in dir (its output in out.txt and err.txt there) under ptrace,
// stopped before it runs anything; the pid, or -1.
inline pid_t StartTracedPlayer(const std::string &dir)
{
    const std::string player = std::string(KV_BINARY_DIR) + "/KestroviaPlayer";
    fflush(nullptr); // nothing buffered is written twice
    pid_t child = fork();
    if (child != 0) return child;
    if (chdir(dir.c_str()) != 0 || !freopen("out.txt", "w", stdout) || !freopen("err.txt", "w", stderr))
        _exit(127);
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    // The leak check at exit stops the process's threads through ptrace of its own, which a
    // traced process cannot do.
    const char *asan = getenv("ASAN_OPTIONS");
    setenv("ASAN_OPTIONS", (std::string(asan ? asan : "") + ":detect_leaks=0").c_str(), 1);
    if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) _exit(126);
    raise(SIGSTOP);
    execl(player.c_str(), player.c_str(), "s.kva", "-debugdevice", "1", "-quiet", (char *)nullptr);
    _exit(127);
}

// Has the player StartTracedPlayer started run on, its threads traced too, each stopped at every
// system call: "" or why not (it is then killed).
inline std::string BeginTrace(pid_t child)
{
    int status = 0;
    bool traced = waitpid(child, &status, 0) == child && WIFSTOPPED(status) &&
                  ptrace(PTRACE_SETOPTIONS, child, nullptr,
                         (void *)(long)(PTRACE_O_TRACESYSGOOD | PTRACE_O_TRACECLONE | PTRACE_O_TRACEEXEC | PTRACE_O_EXITKILL)) == 0 &&
                  ptrace(PTRACE_SYSCALL, child, nullptr, nullptr) == 0;
    if (traced) return "";
    std::string why = std::string("ptrace refused: ") + strerror(errno);
    kill(child, SIGKILL);
    return why;
}

// The signal a traced thread's stop passes on when it runs again: none for a system call stop, an
// event (clone, exec) or a new thread's first stop.
inline int SignalToPass(int status)
{
    int sig = WSTOPSIG(status);
    return sig == (SIGTRAP | 0x80) || (status >> 16) || sig == SIGSTOP ? 0 : sig;
}

// Runs the player on run.dir/s.kva under ptrace. Without `hold` it only records the window;
// with one the player is stopped at the entry of that step and atHold() runs meanwhile, and with
// run.failWith the step then fails with that error.
inline HeldResult RunHeld(const HeldRun &run, const SyscallStep *hold, const std::function<void()> &atHold)
{
    HeldResult result;
    pid_t child = StartTracedPlayer(run.dir);
    if (child < 0) {
        result.error = "fork failed";
        return result;
    }

    // Whatever happens, the player is killed at the deadline, so no wait below lasts for ever.
    std::mutex m;
    std::condition_variable cv;
    bool finished = false;
    std::thread watchdog([&] {
        std::unique_lock<std::mutex> lock(m);
        if (!cv.wait_for(lock, std::chrono::milliseconds(run.deadlineMs), [&] { return finished; }))
            kill(child, SIGKILL);
    });

    result.error = BeginTrace(child);

    enum { BEFORE_BEGIN, BEFORE_TARGET, IN_WINDOW, AFTER_WINDOW } phase = BEFORE_BEGIN;
    pid_t saver = 0, failing = 0; // the thread whose call fails at its exit
    std::map<long, int> seen;
    int status = 0;
    for (;;) {
        pid_t tid = waitpid(-1, &status, __WALL);
        if (tid < 0) {
            if (errno == EINTR) continue;
            break; // no traced thread is left
        }
        if (WIFEXITED(status) || WIFSIGNALED(status)) {
            if (tid == child) result.status = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL ? -1 : status;
            continue;
        }
        if (!WIFSTOPPED(status)) continue;
        if (WSTOPSIG(status) == (SIGTRAP | 0x80)) {
            struct __ptrace_syscall_info info;
            memset(&info, 0, sizeof info);
            if (ptrace(PTRACE_GET_SYSCALL_INFO, tid, (void *)sizeof info, &info) <= 0) {
                if (result.error.empty()) result.error = "no PTRACE_GET_SYSCALL_INFO";
                kill(child, SIGKILL);
            } else if (info.op == PTRACE_SYSCALL_INFO_EXIT && tid == failing) {
                ptrace(PTRACE_POKEUSER, tid, (void *)offsetof(struct user, regs.rax), (void *)(long)-run.failWith);
                failing = 0;
            } else if (info.op == PTRACE_SYSCALL_INFO_ENTRY && phase != AFTER_WINDOW) {
                long nr = (long)info.entry.nr;
                std::vector<std::string> names;
                for (const int *a = SyscallPathArgs(nr); *a >= 0; a++)
                    names.push_back(ReadTracedString(tid, (unsigned long)info.entry.args[*a]));
                auto names_ = [&](const std::string &part) {
                    for (const std::string &n : names)
                        if (LastNamePart(n) == part) return true;
                    return false;
                };
                if (phase == BEFORE_BEGIN && names_(run.begin)) {
                    phase = BEFORE_TARGET;
                } else if (phase == BEFORE_TARGET && names_(run.target)) {
                    phase = IN_WINDOW;
                    saver = tid;
                }
                if (phase == IN_WINDOW && tid == saver) {
                    if (names_(run.end)) {
                        phase = AFTER_WINDOW;
                    } else if (!IsSyscallNoise(nr)) {
                        SyscallStep step = {nr, seen[nr]++, names.empty() ? "" : names[0]};
                        result.window.push_back(step);
                        if (hold && !result.held && hold->nr == nr && hold->occurrence == step.occurrence) {
                            result.held = true;
                            atHold();
                            if (run.failWith) {
                                failing = tid;
                                if (nr != SYS_close)
                                    ptrace(PTRACE_POKEUSER, tid, (void *)offsetof(struct user, regs.orig_rax), (void *)-1L);
                            }
                        }
                    }
                }
            }
        }
        ptrace(PTRACE_SYSCALL, tid, nullptr, (void *)(long)SignalToPass(status));
    }
    {
        std::lock_guard<std::mutex> lock(m);
        finished = true;
    }
    cv.notify_one();
    watchdog.join();
    if (result.error.empty() && result.status == -1) result.error = "the player did not end in time";
    else if (result.error.empty() && phase != AFTER_WINDOW)
        result.error = phase == BEFORE_BEGIN    ? "the begin marker was never named"
                       : phase == BEFORE_TARGET ? "the target was never named after the begin marker"
                                                : "the end marker was never named";
    return result;
}

inline long long MonotonicNs()
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (long long)t.tv_sec * 1000000000LL + t.tv_nsec;
}

// Starts the player on dir/s.kva under ptrace in a process of its own that holds each of its
// threads at the end of every system call numbered nr that succeeds: the player's first such call
// firstUs microseconds, each later one laterUs. The pid of that process (-1 when it could not be
// made), whose exit status is the player's, 125 when the player could not be traced and 124 when
// a signal ended it. Killing that process kills the player. With `span` it writes there, at the
// end, when the player's calls of nr began and ended: "FIRST LAST\n", the entry of the first and
// the end of the last (held time included) in ns of CLOCK_MONOTONIC, or nothing without one.
inline pid_t StartSlowed(const std::string &dir, long nr, long firstUs, long laterUs, const std::string &span = "")
{
    fflush(nullptr);
    pid_t tracer = fork();
    if (tracer != 0) return tracer;
    pid_t child = StartTracedPlayer(dir);
    if (child < 0 || !BeginTrace(child).empty()) _exit(125);
    int code = 124, count = 0;
    long long first = -1, last = -1;
    for (;;) {
        int status = 0;
        pid_t tid = waitpid(-1, &status, __WALL);
        if (tid < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (WIFEXITED(status) || WIFSIGNALED(status)) {
            if (tid == child && WIFEXITED(status)) code = WEXITSTATUS(status);
            continue;
        }
        if (!WIFSTOPPED(status)) continue;
        struct __ptrace_syscall_info info;
        memset(&info, 0, sizeof info);
        if (WSTOPSIG(status) == (SIGTRAP | 0x80) && ptrace(PTRACE_GET_SYSCALL_INFO, tid, (void *)sizeof info, &info) > 0) {
            // The number is not in the exit's information: the entry's is still in the registers.
            long called = info.op == PTRACE_SYSCALL_INFO_ENTRY ? (long)info.entry.nr
                                                               : ptrace(PTRACE_PEEKUSER, tid, (void *)offsetof(struct user, regs.orig_rax), nullptr);
            if (called == nr && info.op == PTRACE_SYSCALL_INFO_ENTRY && first < 0) first = MonotonicNs();
            if (called == nr && info.op == PTRACE_SYSCALL_INFO_EXIT) {
                if (info.exit.rval >= 0) {
                    long us = count++ ? laterUs : firstUs;
                    struct timespec pause = {us / 1000000, (us % 1000000) * 1000};
                    while (us > 0 && nanosleep(&pause, &pause) != 0 && errno == EINTR) {
                    }
                }
                last = MonotonicNs();
            }
        }
        ptrace(PTRACE_SYSCALL, tid, nullptr, (void *)(long)SignalToPass(status));
    }
    if (!span.empty() && first >= 0) {
        FILE *f = fopen(span.c_str(), "w");
        if (f) {
            fprintf(f, "%lld %lld\n", first, last);
            fclose(f);
        }
    }
    _exit(code);
}
#else
inline HeldResult RunHeld(const HeldRun &, const SyscallStep *, const std::function<void()> &)
{
    HeldResult result;
    result.error = "not on x86_64";
    return result;
}

inline pid_t StartSlowed(const std::string &, long, long, long, const std::string & = "")
{
    return -1;
}
#endif

// "syscall 257(out.bin) #1", for reports.
inline std::string StepText(const SyscallStep &s)
{
    return "syscall " + std::to_string(s.nr) + (s.path.empty() ? "" : "(" + LastNamePart(s.path) + ")") + " #" +
           std::to_string(s.occurrence);
}

// Waiting: short waits sleep, long ones keep the event pump running so that windows stay
// responsive and a quit request ends the wait. OsWaitForEvent blocks until there is something
// to do: an SDL event, a timer due, a signal or a wake-up from another thread.
#include <SDL.h>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include "platform/linux/os_internal.h"

enum {
    WAIT_PUMP_ABOVE_MS = 100,   // longer waits pump events
    WAIT_SLICE_MS = 10,         // the pump's own pace: it does nothing sooner
    WAIT_EVENT_SLICE_MS = 20    // how often a blocked wait looks at signals and wake-ups
};

static std::atomic<int> WakeRequested{0};
// Written by OsWakeEventLoop to end a wait on the X server's connection (-1 until made).
static std::atomic<int> WakeWriteFd{-1};
static int WakeReadFd = -1;

int64_t OsMonotonicMicros(void)
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (int64_t)ts.tv_sec * 1000000 + ts.tv_nsec / 1000;
}

void OsSleepMicros(int64_t micros)
{
    timespec ts = {(time_t)(micros / 1000000), (long)(micros % 1000000) * 1000L};
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

static void MakeWakePipe(void)
{
    int fds[2];
    if (WakeReadFd >= 0 || pipe2(fds, O_NONBLOCK | O_CLOEXEC) != 0) return;
    WakeReadFd = fds[0];
    WakeWriteFd = fds[1];
}

// Waits up to `micros` for an SDL event (left in the queue): 1 when one is there.
static int WaitSlice(int64_t micros)
{
    if (!OsVideoStarted()) {
        OsSleepMicros(micros);
        return 0;
    }
    if (OsSdlEventWaiting()) return 1;
    int ms = (int)((micros + 999) / 1000);
    int connection = OsHostConnection();
    if (connection < 0) return SDL_WaitEventTimeout(nullptr, ms) == 1;
    // Under X the wait is the player's own: SDL's would take events as they arrive. What was
    // read already is taken first; the connection is waited on only when nothing is left.
    if (OsTakeHostEvents() || OsSdlEventWaiting()) return OsSdlEventWaiting();
    MakeWakePipe();
    pollfd fds[2] = {{connection, POLLIN, 0}, {WakeReadFd, POLLIN, 0}};
    int n = poll(fds, WakeReadFd >= 0 ? 2 : 1, ms);
    char drain[64];
    if (WakeReadFd >= 0) while (read(WakeReadFd, drain, sizeof drain) > 0) {
    }
    if (n <= 0 || !fds[0].revents) return 0;
    OsTakeHostEvents();
    return OsSdlEventWaiting();
}

int OsWaitFdsAndHost(pollfd *fds, int count, int timeoutMillis)
{
    enum { MAX_FDS = 8, NO_CONNECTION_PACE_MS = 10 };
    if (count > MAX_FDS) count = MAX_FDS;
    MakeWakePipe();
    int connection = OsVideoStarted() ? OsHostConnection() : -1;
    // Without an X connection to wait on (another video driver), its events are looked for at
    // the pump's pace.
    if (OsVideoStarted() && connection < 0 && (timeoutMillis < 0 || timeoutMillis > NO_CONNECTION_PACE_MS))
        timeoutMillis = NO_CONNECTION_PACE_MS;
    // What SDL holds, or what was read off the connection already, is handed on first; so is a
    // signal that came before the wake pipe could report it.
    if (OsSignalPending() || (OsVideoStarted() && OsSdlEventWaiting())) timeoutMillis = 0;
    else if (connection >= 0 && OsTakeHostEvents()) timeoutMillis = 0;
    else if (connection >= 0 && OsSdlEventWaiting()) timeoutMillis = 0;
    pollfd all[MAX_FDS + 2];
    for (int i = 0; i < count; i++) all[i] = {fds[i].fd, fds[i].events, 0};
    int n = count;
    if (WakeReadFd >= 0) all[n++] = {WakeReadFd, POLLIN, 0};
    int connectionAt = connection >= 0 ? n : -1;
    if (connection >= 0) all[n++] = {connection, POLLIN, 0};
    int got = poll(all, (nfds_t)n, timeoutMillis);
    int ready = 0;
    for (int i = 0; i < count; i++) {
        fds[i].revents = got > 0 ? all[i].revents : 0;
        if (fds[i].revents) ready++;
    }
    char drain[64];
    if (WakeReadFd >= 0) while (read(WakeReadFd, drain, sizeof drain) > 0) {
    }
    if (got > 0 && connectionAt >= 0 && all[connectionAt].revents && !OsSdlEventWaiting()) OsTakeHostEvents();
    return ready;
}

void OsWakeFromSignal(void)
{
    int saved = errno;
    int fd = WakeWriteFd.load();
    if (fd >= 0) {
        char byte = 1;
        (void)!write(fd, &byte, 1);
    }
    errno = saved;
}

void OsSleepMillis(lua_State *L, int millis)
{
    if (millis > 0) OsSleepMicros((int64_t)millis * 1000);
}

int OsWaitMillis(lua_State *L, int millis)
{
    if (millis <= 0) return 0;
    if (millis <= WAIT_PUMP_ABOVE_MS) {
        OsSleepMicros((int64_t)millis * 1000);
        return 0;
    }
    // The deadline is kept in microseconds so that the wait is never shorter than asked.
    int64_t deadline = OsMonotonicMicros() + (int64_t)millis * 1000;
    for (;;) {
        if (OsPumpEvents(L, nullptr)) return 1;
        int64_t left = deadline - OsMonotonicMicros();
        if (left <= 0) return 0;
        WaitSlice(left < WAIT_SLICE_MS * 1000 ? left : WAIT_SLICE_MS * 1000);
    }
}

int OsWaitForEvent(lua_State *L)
{
    for (;;) {
        // OsTakeAudioWake: the mixer has queued a loop or end notification for the script.
        if (WakeRequested.exchange(0) || OsTakeAudioWake() || OsSignalPending()) break;
        if (OsVideoStarted() && OsSdlEventWaiting()) break;
        int64_t timer = OsTimerWaitMicros();
        if (timer == 0) break;
        if (OsFeedTestInput()) break;   // the test's next group of input events
        OsPresentDue();
        int64_t slice = WAIT_EVENT_SLICE_MS * 1000;
        if (timer > 0 && timer < slice) slice = timer;
        if (WaitSlice(slice)) break;
    }
    return 0;
}

void OsWakeEventLoop(void)
{
    WakeRequested = 1;
    int fd = WakeWriteFd.load();
    if (fd >= 0) {
        char byte = 1;
        (void)!write(fd, &byte, 1);
    }
    uint32_t type = OsWakeEventType();
    if (type && OsVideoStarted()) {
        SDL_Event e = {};
        e.type = type;
        SDL_PushEvent(&e);
    }
}

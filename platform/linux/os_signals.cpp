// Signals: Control+C in the terminal acts as Control+C in every window, kill (SIGTERM) and a
// hang-up (SIGHUP) as a close of every window, so the applet ends through the orderly shutdown.
// The handler only sets flags; the pump applies them. A second signal before the pump that takes
// the first has returned, or any once the orderly end has begun, ends the process the default
// way. The handler may run on any of the player's threads, so the flags are lock-free atomics.
#include <SDL.h>
#include <atomic>
#include <csignal>

#include "platform/linux/os_internal.h"

static std::atomic<int> InterruptPending{0};
static std::atomic<int> ClosePending{0};
static std::atomic<int> Ending{0};
// Set while the pump that took a signal has not returned.
static std::atomic<int> Taking{0};
static_assert(std::atomic<int>::is_always_lock_free, "the signal flags must be lock-free");

static void OnSignal(int sig)
{
    // A second signal before the pump took the first, or while the pump that took it has not
    // returned: the player isn't pumping (stuck outside the script, or in the pump's own wait on
    // a display server that no longer answers). One in the orderly end: the end is stuck or slow.
    // Either way the signal does what it does by default.
    if (InterruptPending || ClosePending || Taking || Ending) {
        signal(sig, SIG_DFL);
        raise(sig);
        return;
    }
    if (sig == SIGINT) InterruptPending = 1;
    else ClosePending = 1;
    // Waits look at the flags between slices; a wait without slices (a requester's) is woken.
    OsWakeFromSignal();
}

void OsInstallSignals(void)
{
    struct sigaction sa = {};
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGHUP, &sa, nullptr);
}

void OsShutdownHook(void)
{
    Ending = 1;
}

int OsEndBegun(void)
{
    return Ending;
}

int OsSignalPending(void)
{
    return InterruptPending || ClosePending;
}

void OsApplySignals(void)
{
    if (InterruptPending || ClosePending) Taking = 1;
    int interrupt = InterruptPending.exchange(0), close = ClosePending.exchange(0);
    if (!interrupt && !close) return;
    int windows = 0;
    for (OsWindowRecord *w = OsWindowList(); w; w = w->next) {
        if (!w->window) continue;
        windows++;
        if (interrupt) w->ctrlC = 1;
        if (close) {
            w->closeRequested = 1;
            OsPost(w, OS_EV_CLOSE, 0, 0, 0);
        }
    }
    if (!windows && (close || (interrupt && OsCtrlCQuit))) OsSetStop();
}

void OsSignalsTaken(void)
{
    Taking = 0;
}

// X11 errors. Xlib's own handler ends the program on any error the server reports, and the server
// reports some that come of a race and harm nothing (a window that went away just before a request
// named it): the player's handler lets them pass. A lost connection (the server ended, the session
// ended, a forwarded connection dropped) leaves nothing to show or read: the player says which
// display it lost, ends a requester's helper, closes what can still be closed (as the orderly end
// closes it) and ends with status 1.
#include <SDL.h>
#include <X11/Xlib.h>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "platform/linux/os_internal.h"

static int IgnoreError(Display *display, XErrorEvent *error)
{
    return 0;
}

// Never returns. Entered again while ending (what is closed, or an exit handler, reached the
// display), it ends at once.
static int ConnectionLost(Display *display)
{
    static std::atomic<int> Ending{0};
    if (Ending.exchange(1)) _exit(1);
    fprintf(stderr, "X connection to %s broken: the X server ended or the connection to it was lost.\n",
            DisplayString(display));
    OsKillRunningHelper();
    // What is closed now is closed as in the orderly end: no window is served any more.
    OsShutdownHook();
    if (OsUp.hostLost) OsUp.hostLost();
    exit(1);
}

void OsHandleXErrors(void)
{
    const char *driver = SDL_GetCurrentVideoDriver();
    if (!driver || strcmp(driver, "x11") != 0) return;
    XSetErrorHandler(IgnoreError);
    XSetIOErrorHandler(ConnectionLost);
}

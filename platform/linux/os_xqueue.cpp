// Taking events from the X server in bounded time, also under a flood of input. SDL's X11 backend
// takes events until the client library's queue is empty, reading whatever arrives meanwhile; it
// walks the whole queue for every key release (looking for an auto-repeat press behind it) and
// waits for the server on every press and release of a button (its pointer capture), so a
// backlog drains in quadratic time and grows the longer it lasts. So SDL only gets the queue as
// it stands: the player reads what the server sent, trims a backlog to what it would keep anyway
// (os_xtrim.cpp), and lets the XCB layer own the event queue while SDL takes from it, so that SDL
// reads nothing more by itself. (Meanwhile a call that waits for an event to arrive would wait
// for ever; SDL makes none while it takes events. The one an X input method server would make is
// not made either: SDL turns those off, @im=none, in favour of its D-Bus input methods.)
#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib-xcb.h>
#include <X11/Xlib.h>
#include <cstdint>
#include <cstdlib>

#include "platform/linux/os_internal.h"
#include "platform/linux/os_xtrim.h"

enum {
    // How long the queue must stay free of a backlog before a flood counts as over.
    FLOOD_CALM_MICROS = 500000
};

// What the first look at the queue finds: how much input it holds and whether its oldest input
// is too old. (The library reads what else has arrived on the way; that is looked at too.)
struct QueueLook {
    int xiOpcode;
    long inputs;
    int anyTimed;
    uint32_t oldest, newest;
};

static Bool LookAtInput(Display *display, XEvent *e, XPointer arg)
{
    QueueLook *look = (QueueLook *)arg;
    uint32_t time;
    switch (e->type) {
    case KeyPress:
    case KeyRelease: time = (uint32_t)e->xkey.time; break;
    case ButtonPress:
    case ButtonRelease: time = (uint32_t)e->xbutton.time; break;
    case MotionNotify: time = (uint32_t)e->xmotion.time; break;
    case GenericEvent:
        if (look->xiOpcode >= 0 && e->xcookie.extension == look->xiOpcode) look->inputs++;
        return False;
    default: return False;
    }
    look->inputs++;
    if (!look->anyTimed) look->oldest = time;
    look->anyTimed = 1;
    look->newest = time;
    return False;
}

static Display *HostDisplay(void)
{
    for (OsWindowRecord *w = OsWindowList(); w; w = w->next) {
        if (!w->window) continue;
        SDL_SysWMinfo info;
        SDL_VERSION(&info.version);
        if (!SDL_GetWindowWMInfo(w->window, &info) || info.subsystem != SDL_SYSWM_X11) return nullptr;
        return info.info.x11.display;
    }
    return nullptr;
}

// 1 when the queue held a backlog of input or input too old (and was trimmed).
static int TrimHostInput(Display *display)
{
    static Display *OpcodeFor = nullptr;
    static int XiOpcode = -1;
    if (display != OpcodeFor) {
        int event, error;
        if (!XQueryExtension(display, "XInputExtension", &XiOpcode, &event, &error)) XiOpcode = -1;
        OpcodeFor = display;
    }
    if (XEventsQueued(display, QueuedAfterReading) <= 0) return 0;

    OsTrimLimits limits;
    limits.room = OsUp.eventRoom ? OsUp.eventRoom() : HOST_ROOM_MAX;
    limits.ageMillis = OsUp.eventAgeLimit ? OsUp.eventAgeLimit() : -1;
    limits.xiOpcode = XiOpcode;
    QueueLook look = {XiOpcode, 0, 0, 0, 0};
    XEvent unused;
    XCheckIfEvent(display, &unused, LookAtInput, (XPointer)&look);
    int old = look.anyTimed && limits.ageMillis >= 0 && (int32_t)(look.newest - look.oldest) > limits.ageMillis;
    if (!old && look.inputs <= HOST_INPUT_BACKLOG) return 0;

    // Everything is taken off (reading nothing more), looked at, and what stays is put back in
    // its order. Generic events are claimed at once: the next XNextEvent frees unclaimed data.
    long n = XEventsQueued(display, QueuedAlready);
    XEvent *events = n > 0 ? (XEvent *)malloc((size_t)n * sizeof(XEvent)) : nullptr;
    unsigned char *keep = n > 0 ? (unsigned char *)malloc((size_t)n) : nullptr;
    if (!events || !keep) {   // nothing dropped: the queue stays as it is
        free(events);
        free(keep);
        return 1;
    }
    for (long i = 0; i < n; i++) {
        XNextEvent(display, &events[i]);
        if (events[i].type == GenericEvent && !XGetEventData(display, &events[i].xcookie))
            events[i].xcookie.data = nullptr;
    }
    OsTrimInput(events, n, &limits, keep);
    long kept = 0;
    for (long i = 0; i < n; i++) {
        if (keep[i]) events[kept++] = events[i];
        else if (events[i].type == GenericEvent && events[i].xcookie.data) XFreeEventData(display, &events[i].xcookie);
    }
    while (kept > 0) {
        XEvent *e = &events[--kept];
        XPutBackEvent(display, e);   // copies claimed data
        if (e->type == GenericEvent && e->xcookie.data) XFreeEventData(display, &e->xcookie);
    }
    free(events);
    free(keep);
    return 1;
}

int OsHostConnection(void)
{
    Display *display = HostDisplay();
    return display ? ConnectionNumber(display) : -1;
}

int OsHostEventsQueued(void)
{
    Display *display = HostDisplay();
    // (also moves what the XCB layer read while SDL took events into the library's queue)
    return display && XEventsQueued(display, QueuedAfterReading) > 0;
}

void OsTakeHostEvents(void)
{
    Display *display = HostDisplay();
    if (!display) {
        SDL_PumpEvents();
        return;
    }
    int64_t now = OsMonotonicMicros();
    // SDL captures the pointer on every first press and last release and waits for the server
    // each time; a flooded server answers after everything it queued for the player, so while
    // input floods in, the capture is off (a drag leaving the window is then lost).
    static int64_t LastFlood = -1;
    if (TrimHostInput(display)) {
        if (LastFlood < 0) SDL_SetHint(SDL_HINT_MOUSE_AUTO_CAPTURE, "0");
        LastFlood = now;
    } else if (LastFlood >= 0 && now - LastFlood > FLOOD_CALM_MICROS) {
        SDL_SetHint(SDL_HINT_MOUSE_AUTO_CAPTURE, "1");
        LastFlood = -1;
    }
    XSetEventQueueOwner(display, XCBOwnsEventQueue);
    SDL_PumpEvents();
    XSetEventQueueOwner(display, XlibOwnsEventQueue);
}

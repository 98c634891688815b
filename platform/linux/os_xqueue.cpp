// Taking events from the X server in bounded time and memory, also under a flood of input. SDL's
// X11 backend takes events until the client library's queue is empty, reading whatever arrives
// meanwhile; it walks the whole queue for every key release (looking for an auto-repeat press
// behind it) and waits for the server on every press and release of a button (its pointer
// capture), so a backlog drains in quadratic time and grows the longer it lasts. The library's
// own reading is no better: it reads for as long as the server sends, turning every event into
// a queue entry, so a server that sends faster than the player reads fills the player's memory.
// So the player reads the connection itself, through the XCB layer, a bounded number of events
// a take: what it would drop anyway is dropped as it is read (os_xtrim.cpp), and only what stays
// goes into the library's queue. SDL then gets that queue as it stands: the XCB layer owns the
// event queue while SDL takes from it, so that SDL reads nothing more by itself. (Meanwhile a
// call that waits for an event to arrive would wait for ever; SDL makes none while it takes
// events. The one an X input method server would make is not made either: SDL turns those off,
// @im=none, in favour of its D-Bus input methods.)
#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib-xcb.h>
#include <X11/Xlib.h>
#include <X11/Xlibint.h>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <unistd.h>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>

#include "platform/linux/os_internal.h"
#include "platform/linux/os_xtrim.h"

enum {
    // How long the queue must stay free of a backlog before a flood counts as over.
    FLOOD_CALM_MICROS = 500000,
    // Events read and held at once; a full buffer is trimmed before more are read.
    READ_BUFFER_EVENTS = 4096,
    // Events read off the connection in one take at most.
    READ_TAKE_EVENTS = 16384,
    // The longest wait for the server's answer to the question whether it is still there.
    HOST_ANSWER_MICROS = 1000000
};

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

static int XiOpcodeOf(Display *display)
{
    static Display *OpcodeFor = nullptr;
    static int XiOpcode = -1;
    if (display != OpcodeFor) {
        int event, error;
        if (!XQueryExtension(display, "XInputExtension", &XiOpcode, &event, &error)) XiOpcode = -1;
        OpcodeFor = display;
    }
    return XiOpcode;
}

static OsTrimLimits Limits(Display *display)
{
    OsTrimLimits limits;
    limits.room = OsUp.eventRoom ? OsUp.eventRoom() : HOST_ROOM_MAX;
    limits.ageMillis = OsUp.eventAgeLimit ? OsUp.eventAgeLimit() : -1;
    limits.xiOpcode = XiOpcodeOf(display);
    return limits;
}

// What the client library read while it owned the event queue (it does when it waits for a
// reply) is older than anything on the connection. A backlog of it is trimmed: everything is
// taken off (reading nothing more, as the XCB layer owns the queue), looked at, and what stays
// is put back in its order. Generic events are claimed at once: the next XNextEvent frees
// unclaimed data. 1 when it held a backlog.
static int TrimLibraryQueue(Display *display, const OsTrimLimits *limits)
{
    long n = XEventsQueued(display, QueuedAlready);
    if (n <= HOST_INPUT_BACKLOG) return 0;
    XEvent *events = (XEvent *)malloc((size_t)n * sizeof(XEvent));
    unsigned char *keep = (unsigned char *)malloc((size_t)n);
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
    OsTrimInput(events, n, limits, keep);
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

// The events read off the connection and not yet handed to the library. Events the XCB layer
// read for SDL's requests are carried here to the next take.
static OsReadBuffer Read;

// An event's sequence number in full: its low 32 bits, nearest to what the library has read.
// (Events carried over a reply the library has read since are older than that.)
static uint64_t EventSequence(uint64_t lastRead, uint32_t low)
{
    uint64_t seq = (lastRead & ~(uint64_t)0xffffffff) | low;
    if (seq > lastRead && seq - lastRead > 0x80000000u && seq >= 0x100000000u) seq -= 0x100000000u;
    else if (seq < lastRead && lastRead - seq > 0x80000000u) seq += 0x100000000u;
    return seq;
}

// An error the server sent about a request of the library's goes to its error handling, as the
// library would have sent it there itself, numbered as the request it is about.
static void HandOnError(Display *display, xcb_generic_event_t *e)
{
    LockDisplay(display);
    uint64_t lastRead = X_DPY_GET_LAST_REQUEST_READ(display);
    X_DPY_SET_LAST_REQUEST_READ(display, EventSequence(lastRead, e->full_sequence));
    _XError(display, (xError *)e);
    X_DPY_SET_LAST_REQUEST_READ(display, lastRead);
    UnlockDisplay(display);
    free(e);
}

// An event the XCB layer gave goes to the buffer, an error to the library's error handling.
static void TakeReadEvent(Display *display, xcb_generic_event_t *e, int xiOpcode)
{
    if (e->response_type == 0) HandOnError(display, e);
    else OsReadBufferAdd(&Read, e, xiOpcode);
}

// The connection is lost: the library's handling of it ends the player, as when a request finds
// it lost (and, as there, it is handed the display locked).
[[noreturn]] static void EndLost(Display *display)
{
    LockDisplay(display);
    _XIOError(display);
    _exit(1);   // (the handler never returns)
}

// Reads what the connection holds, at most READ_TAKE_EVENTS events, into the buffer, trimming
// it whenever it fills. 1 when it stopped with more to read. *backlog is set when the input read
// was a backlog.
static int ReadConnection(Display *display, const OsTrimLimits *limits, int *backlog)
{
    xcb_connection_t *connection = XGetXCBConnection(display);
    for (long taken = 0; taken < READ_TAKE_EVENTS; taken++) {
        if (Read.n == Read.cap) {
            *backlog = 1;
            OsReadBufferTrim(&Read, limits);
            // What stays is not input: the library and SDL take it before more is read.
            if (Read.n > Read.cap / 2) return 1;
        }
        xcb_generic_event_t *e = xcb_poll_for_event(connection);
        if (!e) {
            // A lost connection reads as nothing more too (and waits on it end at once).
            if (xcb_connection_has_error(connection)) EndLost(display);
            return 0;
        }
        TakeReadEvent(display, e, limits->xiOpcode);
    }
    return 1;
}

// What SDL's requests made the XCB layer read meanwhile waits in the buffer for the next take.
// 1 when there was any.
static int KeepWhatWasRead(Display *display, const OsTrimLimits *limits)
{
    xcb_connection_t *connection = XGetXCBConnection(display);
    int any = 0;
    while (Read.n < Read.cap) {
        xcb_generic_event_t *e = xcb_poll_for_queued_event(connection);
        if (!e) return any;
        any = 1;
        TakeReadEvent(display, e, limits->xiOpcode);
    }
    return 1;
}

// The buffer's events go to the end of the library's queue, in the form the library gives
// them: a generic event's data follows its first 32 bytes. The library numbers each event from
// the request it last read; for the event's own number that is set to it while the event goes
// in, and put back after.
static void HandOnEvents(Display *display)
{
    LockDisplay(display);
    uint64_t lastRead = X_DPY_GET_LAST_REQUEST_READ(display);
    for (long i = 0; i < Read.n; i++) {
        xcb_generic_event_t *e = (xcb_generic_event_t *)Read.events[i];
        X_DPY_SET_LAST_REQUEST_READ(display, EventSequence(lastRead, e->full_sequence));
        if (e->response_type == XCB_GE_GENERIC && ((xcb_ge_event_t *)e)->length) {
            xcb_ge_event_t *g = (xcb_ge_event_t *)e;
            memmove(&g->full_sequence, g + 1, (size_t)g->length * 4);
        }
        _XEnq(display, (xEvent *)e);
        free(e);
    }
    X_DPY_SET_LAST_REQUEST_READ(display, lastRead);
    Read.n = 0;
    UnlockDisplay(display);
}

int OsHostConnection(void)
{
    Display *display = HostDisplay();
    return display ? ConnectionNumber(display) : -1;
}

void OsEndIfHostLost(void)
{
    Display *display = HostDisplay();
    if (!display) return;
    // A server that went away answers nothing: its end closes the connection before an answer
    // comes, however long that takes to reach the player (a forwarded connection). The question
    // goes past the library's queue; the events that come before the answer stay queued for the
    // next take.
    xcb_connection_t *connection = XGetXCBConnection(display);
    if (xcb_connection_has_error(connection)) EndLost(display);
    unsigned int asked = xcb_get_input_focus(connection).sequence;
    xcb_flush(connection);
    int64_t end = OsMonotonicMicros() + HOST_ANSWER_MICROS;
    for (;;) {
        void *reply = nullptr;
        xcb_generic_error_t *error = nullptr;
        int answered = xcb_poll_for_reply(connection, asked, &reply, &error);
        free(reply);
        free(error);
        if (xcb_connection_has_error(connection)) EndLost(display);
        if (answered) return;
        int64_t left = end - OsMonotonicMicros();
        // A server that answers nothing for so long is taken as still there.
        if (left <= 0) break;
        pollfd fd = {xcb_get_file_descriptor(connection), POLLIN, 0};
        poll(&fd, 1, (int)((left + 999) / 1000));
    }
    xcb_discard_reply(connection, asked);
}

void OsHostDeferEvents(int on)
{
    if (Display *display = HostDisplay()) XSetEventQueueOwner(display, on ? XCBOwnsEventQueue : XlibOwnsEventQueue);
}

int OsTakeHostEvents(void)
{
    Display *display = HostDisplay();
    if (!display || (!Read.cap && !OsReadBufferInit(&Read, READ_BUFFER_EVENTS))) {
        SDL_PumpEvents();
        return 0;
    }
    OsTrimLimits limits = Limits(display);
    XSetEventQueueOwner(display, XCBOwnsEventQueue);
    int backlog = TrimLibraryQueue(display, &limits);
    int more = ReadConnection(display, &limits, &backlog);
    if (OsReadBufferBacklog(&Read, &limits)) {
        backlog = 1;
        OsReadBufferTrim(&Read, &limits);
    }
    HandOnEvents(display);

    // SDL captures the pointer on every first press and last release and waits for the server
    // each time; a flooded server answers after everything it queued for the player, so while
    // input floods in, the capture is off (a drag leaving the window is then lost).
    int64_t now = OsMonotonicMicros();
    static int64_t LastFlood = -1;
    if (backlog || more) {
        if (LastFlood < 0) SDL_SetHint(SDL_HINT_MOUSE_AUTO_CAPTURE, "0");
        LastFlood = now;
    } else if (LastFlood >= 0 && now - LastFlood > FLOOD_CALM_MICROS) {
        SDL_SetHint(SDL_HINT_MOUSE_AUTO_CAPTURE, "1");
        LastFlood = -1;
    }
    SDL_PumpEvents();
    if (KeepWhatWasRead(display, &limits)) more = 1;
    XSetEventQueueOwner(display, XlibOwnsEventQueue);
    return more;
}

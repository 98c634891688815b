// Trimming a backlog of X input to what the player would keep of it anyway.
#include "platform/linux/os_xtrim.h"

#include <X11/Xlib.h>
#include <X11/extensions/XI2.h>
#include <xcb/xcb.h>
#include <xcb/xproto.h>
#include <cstdlib>
#include <cstring>

// Where the last event of a kind is remembered: one place per key code, per button and per kind
// of pointer move.
enum { SLOT_KEYS = 0, SLOT_BUTTONS = 256, SLOT_MOTION = 288, SLOT_XIMOTION, SLOT_XIRAW, SLOTS };

// Press and release of a key share one slot, so only the key's last state change is remembered;
// the key code is masked to 0-255 so the slot stays below SLOT_BUTTONS.
static OsInputClass Key(int keycode, uint32_t time)
{
    return {INPUT_HELD, SLOT_KEYS + (keycode & 255), 1, 1, time};
}

// Buttons 4 to 7 are the wheels' clicks; 1 to 3 become the player's button events.
static OsInputClass Button(unsigned button, int press, uint32_t time)
{
    // Wheel events need no slot: they are dropped or kept only by the cut, and only the press
    // counts against the room.
    if (button >= 4 && button <= 7) return {INPUT_WHEEL, 0, press, 1, time};
    // Masking with 31 keeps every button inside the 32 slots before SLOT_MOTION; buttons above 3
    // change held state but post nothing.
    return {INPUT_HELD, SLOT_BUTTONS + (int)(button & 31), button <= 3, 1, time};
}

// A core pointer move posts nothing of its own, so it never uses up room.
static OsInputClass Motion(uint32_t time)
{
    return {INPUT_MOVE, SLOT_MOTION, 0, 1, time};
}

// An event of the X Input extension: its moves and raw device events.
static OsInputClass Extension(int extension, int evtype, int xiOpcode)
{
    // Extension events carry no time here: the trim judges their age by the timed input before
    // them.
    OsInputClass c = {INPUT_OTHER, 0, 0, 0, 0};
    if (xiOpcode < 0 || extension != xiOpcode) return c;
    if (evtype == XI_Motion) c = {INPUT_MOVE, SLOT_XIMOTION, 0, 0, 0};
    else if (evtype == XI_RawMotion || evtype == XI_RawButtonPress || evtype == XI_RawButtonRelease)
        c = {INPUT_MOVE, SLOT_XIRAW, 0, 0, 0};
    return c;
}

OsInputClass OsClassifyXEvent(const XEvent *e, int xiOpcode)
{
    switch (e->type) {
    case KeyPress:
    case KeyRelease: return Key((int)e->xkey.keycode, (uint32_t)e->xkey.time);
    case ButtonPress:
    case ButtonRelease: return Button(e->xbutton.button, e->type == ButtonPress, (uint32_t)e->xbutton.time);
    case MotionNotify: return Motion((uint32_t)e->xmotion.time);
    case GenericEvent: return Extension(e->xcookie.extension, e->xcookie.evtype, xiOpcode);
    default: return {INPUT_OTHER, 0, 0, 0, 0};
    }
}

OsInputClass OsClassifyWireEvent(const void *wire, int xiOpcode)
{
    const xcb_generic_event_t *e = (const xcb_generic_event_t *)wire;
    // (the top bit marks an event another client sent)
    switch (e->response_type & 0x7f) {
    case XCB_KEY_PRESS:
    case XCB_KEY_RELEASE: {
        const xcb_key_press_event_t *k = (const xcb_key_press_event_t *)wire;
        return Key(k->detail, k->time);
    }
    case XCB_BUTTON_PRESS:
    case XCB_BUTTON_RELEASE: {
        const xcb_button_press_event_t *b = (const xcb_button_press_event_t *)wire;
        // The press test uses the masked type, so a button event another client sent is still read
        // as a press.
        return Button(b->detail, (e->response_type & 0x7f) == XCB_BUTTON_PRESS, b->time);
    }
    case XCB_MOTION_NOTIFY: return Motion(((const xcb_motion_notify_event_t *)wire)->time);
    case XCB_GE_GENERIC: {
        const xcb_ge_generic_event_t *g = (const xcb_ge_generic_event_t *)wire;
        return Extension(g->extension, g->event_type, xiOpcode);
    }
    default: return {INPUT_OTHER, 0, 0, 0, 0};
    }
}

// Older than the limit; a time after the newest (the server's clock wrapped) is not old.
static int IsOld(uint32_t newest, uint32_t time, int age)
{
    // The signed difference handles a wrapped clock: newest 1000, time 400, age 500 gives 600 >
    // 500, old; time 1100 gives -100, not old.
    return age >= 0 && (int32_t)(newest - time) > age;
}

void OsTrimClasses(const OsInputClass *classes, long n, const OsTrimLimits *limits, unsigned char *keep)
{
    // Room is clamped to 0..HOST_ROOM_MAX so that the ring below never overflows.
    int room = limits->room < 0 ? 0 : limits->room > HOST_ROOM_MAX ? HOST_ROOM_MAX : limits->room;
    int anyTimed = 0;
    uint32_t newest = 0;
    // Newest is the time of the last timed input in queue order, not the largest time.
    for (long i = 0; i < n; i++) {
        if (classes[i].timed) {
            anyTimed = 1;
            newest = classes[i].time;
        }
    }

    // The cut: after the last input that is too old (an untimed one is as old as the timed input
    // before it), and before the newest `room` events that post. Input before it is dropped.
    long lastOld = -1, posting = 0;
    // The ring holds the indices of the last `room` posting events; after the loop, ring[posting %
    // room] is the oldest of them.
    long ring[HOST_ROOM_MAX];
    long lastMove[SLOTS];
    for (long &m : lastMove) m = -1;
    int seenTimed = 0;
    uint32_t lastTime = 0;
    for (long i = 0; i < n; i++) {
        const OsInputClass &c = classes[i];
        if (c.kind == INPUT_OTHER) continue;
        if (c.timed) {
            seenTimed = 1;
            lastTime = c.time;
        }
        // An old input is not counted as posting, and each old one moves the cut past itself, so
        // everything before the last old input is dropped.
        if (anyTimed && seenTimed && IsOld(newest, lastTime, limits->ageMillis)) lastOld = i;
        else if (c.posts) {
            if (room > 0) ring[posting % room] = i;
            posting++;
        }
        if (c.kind == INPUT_MOVE) lastMove[c.slot] = i;
    }
    // Example: room 2, posting inputs at 3, 5 and 8 give posting 3 and ring {8, 5}; ring[3 % 2] is
    // 5, so the cut is 5 and only 5 and 8 keep their place. With room 0 and any posting input the
    // cut is n.
    long cut = lastOld + 1;
    if (posting > room) {
        long firstKept = room > 0 ? ring[posting % room] : n;
        if (firstKept > cut) cut = firstKept;
    }
    long lastHeld[SLOTS];
    for (long &h : lastHeld) h = -1;
    // Only events before the cut are scanned, so each key and button keeps its last change among
    // the dropped input and its final state survives.
    for (long i = 0; i < cut; i++)
        if (classes[i].kind == INPUT_HELD) lastHeld[classes[i].slot] = i;

    for (long i = 0; i < n; i++) {
        const OsInputClass &c = classes[i];
        switch (c.kind) {
        // A move is kept only as the last of its slot, wherever the cut falls.
        case INPUT_MOVE: keep[i] = lastMove[c.slot] == i; break;
        case INPUT_HELD: keep[i] = i >= cut || lastHeld[c.slot] == i; break;
        case INPUT_WHEEL: keep[i] = i >= cut; break;
        default: keep[i] = 1; break;
        }
    }
}

void OsTrimInput(const XEvent *events, long n, const OsTrimLimits *limits, unsigned char *keep)
{
    static OsInputClass *classes;
    static long classesSize;
    // The scratch array is kept between calls and only grows.
    if (n > classesSize) {
        OsInputClass *grown = (OsInputClass *)realloc(classes, (size_t)n * sizeof(OsInputClass));
        if (!grown) {   // nothing is dropped
            memset(keep, 1, (size_t)n);
            return;
        }
        classes = grown;
        classesSize = n;
    }
    for (long i = 0; i < n; i++) classes[i] = OsClassifyXEvent(&events[i], limits->xiOpcode);
    OsTrimClasses(classes, n, limits, keep);
}

int OsReadBufferInit(OsReadBuffer *b, long cap)
{
    b->events = (void **)malloc((size_t)cap * sizeof(void *));
    b->classes = (OsInputClass *)malloc((size_t)cap * sizeof(OsInputClass));
    b->keep = (unsigned char *)malloc((size_t)cap);
    b->n = 0;
    b->cap = cap;
    // On a partial failure n is already 0, so the free releases only the arrays.
    if (b->events && b->classes && b->keep) return 1;
    OsReadBufferFree(b);
    return 0;
}

void OsReadBufferFree(OsReadBuffer *b)
{
    // Events still held are owned by the buffer and freed with it.
    for (long i = 0; i < b->n; i++) free(b->events[i]);
    free(b->events);
    free(b->classes);
    free(b->keep);
    *b = OsReadBuffer{};
}

int OsReadBufferAdd(OsReadBuffer *b, void *wire, int xiOpcode)
{
    // On a full buffer the caller keeps the event and must free it.
    if (b->n >= b->cap) return 0;
    b->events[b->n] = wire;
    b->classes[b->n] = OsClassifyWireEvent(wire, xiOpcode);
    b->n++;
    return 1;
}

int OsReadBufferBacklog(const OsReadBuffer *b, const OsTrimLimits *limits)
{
    long inputs = 0;
    int anyTimed = 0;
    uint32_t oldest = 0, newest = 0;
    for (long i = 0; i < b->n; i++) {
        const OsInputClass &c = b->classes[i];
        if (c.kind == INPUT_OTHER) continue;
        inputs++;
        if (!c.timed) continue;
        // Oldest is the first timed input and newest the last, in buffer order.
        if (!anyTimed) oldest = c.time;
        anyTimed = 1;
        newest = c.time;
    }
    return inputs > HOST_INPUT_BACKLOG || (anyTimed && IsOld(newest, oldest, limits->ageMillis));
}

long OsReadBufferTrim(OsReadBuffer *b, const OsTrimLimits *limits)
{
    // Kept events close up in place in their order; events and classes move together so indices
    // stay paired.
    OsTrimClasses(b->classes, b->n, limits, b->keep);
    long kept = 0;
    for (long i = 0; i < b->n; i++) {
        if (!b->keep[i]) {
            free(b->events[i]);
            continue;
        }
        b->events[kept] = b->events[i];
        b->classes[kept] = b->classes[i];
        kept++;
    }
    long dropped = b->n - kept;
    b->n = kept;
    return dropped;
}

// Trimming a backlog of X input to what the player would keep of it anyway.
#include "platform/linux/os_xtrim.h"

#include <X11/Xlib.h>
#include <X11/extensions/XI2.h>
#include <cstdlib>
#include <cstring>

// Where the last event of a kind is remembered: one place per key code, per button and per kind
// of pointer move.
enum { SLOT_KEYS = 0, SLOT_BUTTONS = 256, SLOT_MOTION = 288, SLOT_XIMOTION, SLOT_XIRAW, SLOTS };

enum InputKind {
    KIND_OTHER,   // not input: always kept
    KIND_HELD,    // a key or button press or release: a state change
    KIND_WHEEL,   // a wheel click (press) or its release: no state
    KIND_MOVE     // a pointer move or a raw device event: only the last one matters
};

struct InputClass {
    InputKind kind;
    int slot;
    int posts;      // it becomes an event in the player's queue
    int timed;      // `time` holds the server's time of the event
    uint32_t time;
};

static InputClass Classify(const XEvent *e, int xiOpcode)
{
    InputClass c = {KIND_OTHER, 0, 0, 0, 0};
    switch (e->type) {
    case KeyPress:
    case KeyRelease:
        c = {KIND_HELD, SLOT_KEYS + (int)(e->xkey.keycode & 255), 1, 1, (uint32_t)e->xkey.time};
        break;
    case ButtonPress:
    case ButtonRelease: {
        unsigned int b = e->xbutton.button;
        if (b >= 4 && b <= 7) c = {KIND_WHEEL, 0, e->type == ButtonPress, 1, (uint32_t)e->xbutton.time};
        else c = {KIND_HELD, SLOT_BUTTONS + (int)(b & 31), b <= 3, 1, (uint32_t)e->xbutton.time};
        break;
    }
    case MotionNotify:
        c = {KIND_MOVE, SLOT_MOTION, 0, 1, (uint32_t)e->xmotion.time};
        break;
    case GenericEvent:
        if (xiOpcode < 0 || e->xcookie.extension != xiOpcode) break;
        if (e->xcookie.evtype == XI_Motion) c = {KIND_MOVE, SLOT_XIMOTION, 0, 0, 0};
        else if (e->xcookie.evtype == XI_RawMotion || e->xcookie.evtype == XI_RawButtonPress ||
                 e->xcookie.evtype == XI_RawButtonRelease)
            c = {KIND_MOVE, SLOT_XIRAW, 0, 0, 0};
        break;
    default:
        break;
    }
    return c;
}

// Older than the limit; a time after the newest (the server's clock wrapped) is not old.
static int IsOld(uint32_t newest, uint32_t time, int age)
{
    return age >= 0 && (int32_t)(newest - time) > age;
}

void OsTrimInput(const XEvent *events, long n, const OsTrimLimits *limits, unsigned char *keep)
{
    int room = limits->room < 0 ? 0 : limits->room > HOST_ROOM_MAX ? HOST_ROOM_MAX : limits->room;
    static InputClass *classes;
    static long classesSize;
    if (n > classesSize) {
        InputClass *grown = (InputClass *)realloc(classes, (size_t)n * sizeof(InputClass));
        if (!grown) {   // nothing is dropped
            memset(keep, 1, (size_t)n);
            return;
        }
        classes = grown;
        classesSize = n;
    }
    int anyTimed = 0;
    uint32_t newest = 0;
    for (long i = 0; i < n; i++) {
        classes[i] = Classify(&events[i], limits->xiOpcode);
        if (classes[i].timed) {
            anyTimed = 1;
            newest = classes[i].time;
        }
    }

    // The cut: after the last input that is too old (an untimed one is as old as the timed input
    // before it), and before the newest `room` events that post. Input before it is dropped.
    long lastOld = -1, posting = 0;
    long ring[HOST_ROOM_MAX];
    long lastMove[SLOTS];
    for (long &m : lastMove) m = -1;
    int seenTimed = 0;
    uint32_t lastTime = 0;
    for (long i = 0; i < n; i++) {
        const InputClass &c = classes[i];
        if (c.kind == KIND_OTHER) continue;
        if (c.timed) {
            seenTimed = 1;
            lastTime = c.time;
        }
        if (anyTimed && seenTimed && IsOld(newest, lastTime, limits->ageMillis)) lastOld = i;
        else if (c.posts) {
            if (room > 0) ring[posting % room] = i;
            posting++;
        }
        if (c.kind == KIND_MOVE) lastMove[c.slot] = i;
    }
    long cut = lastOld + 1;
    if (posting > room) {
        long firstKept = room > 0 ? ring[posting % room] : n;
        if (firstKept > cut) cut = firstKept;
    }
    long lastHeld[SLOTS];
    for (long &h : lastHeld) h = -1;
    for (long i = 0; i < cut; i++)
        if (classes[i].kind == KIND_HELD) lastHeld[classes[i].slot] = i;

    for (long i = 0; i < n; i++) {
        const InputClass &c = classes[i];
        switch (c.kind) {
        case KIND_MOVE: keep[i] = lastMove[c.slot] == i; break;
        case KIND_HELD: keep[i] = i >= cut || lastHeld[c.slot] == i; break;
        case KIND_WHEEL: keep[i] = i >= cut; break;
        default: keep[i] = 1; break;
        }
    }
}

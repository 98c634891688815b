// Trimming a backlog of X input: what the player would drop anyway goes, key and button states
// and everything that is not input stay, in their order; read off the connection a buffer at a
// time, the same stays.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/extensions/XI2.h>
#include <cstdlib>
#include <vector>
#include <xcb/xcb.h>
#include <xcb/xproto.h>

#include "platform/linux/os_xtrim.h"

namespace {

enum { KEY_A = 38, KEY_B = 56 };

XEvent Key(int type, unsigned keycode, uint32_t time)
{
    XEvent e = {};
    e.type = type;
    e.xkey.keycode = keycode;
    e.xkey.time = time;
    return e;
}

XEvent Button(int type, unsigned button, uint32_t time)
{
    XEvent e = {};
    e.type = type;
    e.xbutton.button = button;
    e.xbutton.time = time;
    return e;
}

XEvent Move(uint32_t time, int x)
{
    XEvent e = {};
    e.type = MotionNotify;
    e.xmotion.time = time;
    e.xmotion.x = x;
    return e;
}

XEvent Other(int type)
{
    XEvent e = {};
    e.type = type;
    return e;
}

std::vector<XEvent> Kept(const std::vector<XEvent> &q, int room, int age)
{
    OsTrimLimits limits = {room, age, -1};
    std::vector<unsigned char> keep(q.size());
    OsTrimInput(q.data(), (long)q.size(), &limits, keep.data());
    std::vector<XEvent> out;
    for (size_t i = 0; i < q.size(); i++)
        if (keep[i]) out.push_back(q[i]);
    return out;
}

int Count(const std::vector<XEvent> &q, int type)
{
    int n = 0;
    for (const XEvent &e : q) n += e.type == type;
    return n;
}

// The last press or release of a key in the list, 0 when it has none.
int LastOf(const std::vector<XEvent> &q, unsigned keycode)
{
    int last = 0;
    for (const XEvent &e : q)
        if ((e.type == KeyPress || e.type == KeyRelease) && e.xkey.keycode == keycode) last = e.type;
    return last;
}

TEST(HostInputTrim, ABacklogKeepsTheRoomsWorthOfNewestInputAndEveryKeysState)
{
    // b goes down early and stays down; a is pressed and let go 600 times; the window manager's
    // events come in between.
    std::vector<XEvent> q;
    uint32_t t = 1000;
    q.push_back(Key(KeyPress, KEY_B, t));
    q.push_back(Other(ConfigureNotify));
    for (int i = 0; i < 600; i++) {
        q.push_back(Key(KeyPress, KEY_A, t));
        q.push_back(Key(KeyRelease, KEY_A, t));
        q.push_back(Move(t, i));
        if (i == 300) q.push_back(Other(PropertyNotify));
    }
    q.push_back(Button(ButtonPress, 1, t));
    std::vector<XEvent> kept = Kept(q, 100, 1500);

    EXPECT_EQ(Count(kept, ConfigureNotify), 1);
    EXPECT_EQ(Count(kept, PropertyNotify), 1);
    EXPECT_EQ(LastOf(kept, KEY_B), KeyPress);
    EXPECT_EQ(LastOf(kept, KEY_A), KeyRelease);
    // The newest 100 posting events (99 of a and the button) and before them the last change of
    // a and of b among the dropped ones.
    EXPECT_EQ(Count(kept, KeyPress) + Count(kept, KeyRelease) + Count(kept, ButtonPress), 100 + 2);
    ASSERT_EQ(Count(kept, MotionNotify), 1);
    for (const XEvent &e : kept) {
        if (e.type == MotionNotify) { EXPECT_EQ(e.xmotion.x, 599); }
    }
    // In their order: b first, the button last, the property change after the configure.
    EXPECT_EQ(kept.front().type, KeyPress);
    EXPECT_EQ(kept.front().xkey.keycode, (unsigned)KEY_B);
    EXPECT_EQ(kept.back().type, ButtonPress);
    size_t configure = 0, property = 0;
    for (size_t i = 0; i < kept.size(); i++) {
        if (kept[i].type == ConfigureNotify) configure = i;
        if (kept[i].type == PropertyNotify) property = i;
    }
    EXPECT_LT(configure, property);
}

TEST(HostInputTrim, InputOlderThanTheAgeLimitGoesButForTheStatesItLeft)
{
    struct Case {
        const char *what;
        uint32_t start;   // the server's time of the first event (the clock may wrap)
        int age;
        int keptWheels;   // of 30 wheel clicks 100 ms apart, the newest
    } cases[] = {
        {"age limit 1500 ms", 5000, 1500, 16},
        {"the clock wraps in the backlog", 0xffffffffu - 1200, 1500, 16},
        {"no age limit", 5000, -1, 30},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<XEvent> q;
        q.push_back(Button(ButtonPress, 1, c.start));   // held through the backlog
        for (int i = 0; i < 30; i++) {
            q.push_back(Button(ButtonPress, 4, c.start + 100u * i));
            q.push_back(Button(ButtonRelease, 4, c.start + 100u * i));
        }
        std::vector<XEvent> kept = Kept(q, 256, c.age);
        EXPECT_EQ(Count(kept, ButtonPress), 1 + c.keptWheels);
        EXPECT_EQ(kept.front().xbutton.button, 1u);
    }
}

TEST(HostInputTrim, AFullQueueTakesNoInputButKeepsEveryState)
{
    std::vector<XEvent> q = {Key(KeyPress, KEY_A, 10), Key(KeyRelease, KEY_A, 11), Key(KeyPress, KEY_B, 12),
                             Button(ButtonPress, 4, 13), Button(ButtonPress, 3, 14), Other(Expose)};
    std::vector<XEvent> kept = Kept(q, 0, 1500);
    ASSERT_EQ(kept.size(), 4u);
    EXPECT_EQ(LastOf(kept, KEY_A), KeyRelease);
    EXPECT_EQ(LastOf(kept, KEY_B), KeyPress);
    EXPECT_EQ(kept[2].xbutton.button, 3u);
    EXPECT_EQ(kept[3].type, Expose);
}

enum { XI_OPCODE = 131 };

// A wire event as the XCB layer gives it, numbered in its sequence field.
void *Wire(int type, int detail, uint32_t time, uint16_t number)
{
    xcb_generic_event_t *e = (xcb_generic_event_t *)calloc(1, sizeof(xcb_generic_event_t));
    e->response_type = (uint8_t)type;
    e->sequence = number;
    if (type == XCB_GE_GENERIC) {
        xcb_ge_generic_event_t *g = (xcb_ge_generic_event_t *)e;
        g->extension = XI_OPCODE;
        g->event_type = (uint16_t)detail;
    } else if (type >= XCB_KEY_PRESS && type <= XCB_MOTION_NOTIFY) {
        xcb_key_press_event_t *k = (xcb_key_press_event_t *)e;   // keys, buttons and moves alike
        k->detail = (uint8_t)detail;
        k->time = time;
    }
    return e;
}

TEST(HostInputTrim, WireEventsAreClassedAsTheLibrarysEvents)
{
    struct Case {
        const char *what;
        int wireType, detail;
        XEvent event;
    } cases[] = {
        {"key press", XCB_KEY_PRESS, KEY_A, Key(KeyPress, KEY_A, 77)},
        {"key release", XCB_KEY_RELEASE, KEY_B, Key(KeyRelease, KEY_B, 77)},
        {"left button", XCB_BUTTON_PRESS, 1, Button(ButtonPress, 1, 77)},
        {"button 8", XCB_BUTTON_RELEASE, 8, Button(ButtonRelease, 8, 77)},
        {"wheel click", XCB_BUTTON_PRESS, 5, Button(ButtonPress, 5, 77)},
        {"wheel release", XCB_BUTTON_RELEASE, 4, Button(ButtonRelease, 4, 77)},
        {"pointer move", XCB_MOTION_NOTIFY, 0, Move(77, 3)},
        {"expose", XCB_EXPOSE, 0, Other(Expose)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        void *wire = Wire(c.wireType, c.detail, 77, 1);
        OsInputClass w = OsClassifyWireEvent(wire, XI_OPCODE), x = OsClassifyXEvent(&c.event, XI_OPCODE);
        EXPECT_EQ(w.kind, x.kind);
        EXPECT_EQ(w.slot, x.slot);
        EXPECT_EQ(w.posts, x.posts);
        EXPECT_EQ(w.timed, x.timed);
        EXPECT_EQ(w.time, x.time);
        free(wire);
    }
    // A raw move of the input extension is a move; one of another extension is not input.
    void *raw = Wire(XCB_GE_GENERIC, XI_RawMotion, 0, 1);
    EXPECT_EQ(OsClassifyWireEvent(raw, XI_OPCODE).kind, INPUT_MOVE);
    EXPECT_EQ(OsClassifyWireEvent(raw, XI_OPCODE + 1).kind, INPUT_OTHER);
    free(raw);
}

// Reading a flood a buffer at a time, trimming whenever the buffer fills, keeps what trimming the
// whole flood at once keeps, and never holds more than the buffer.
TEST(HostInputTrim, ABufferTrimmedAsItFillsKeepsWhatTheWholeFloodWouldKeep)
{
    struct Case {
        const char *what;
        int room, age;
        long cap;
    } cases[] = {
        {"room 16, a small buffer", 16, 1500, 64},
        {"a full queue", 0, 1500, 64},
        {"no age limit, the largest room", 256, -1, 1024},
        {"an age limit the flood outlasts", 256, 300, 600},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        OsTrimLimits limits = {c.room, c.age, XI_OPCODE};
        srand(7);
        std::vector<OsInputClass> all;
        OsReadBuffer buffer;
        ASSERT_TRUE(OsReadBufferInit(&buffer, c.cap));
        uint32_t time = 1000;
        for (int i = 0; i < 20000; i++) {
            static const int Types[] = {XCB_KEY_PRESS,      XCB_KEY_RELEASE,   XCB_BUTTON_PRESS,
                                        XCB_BUTTON_RELEASE, XCB_MOTION_NOTIFY, XCB_GE_GENERIC};
            int type = i % 2000 == 999 ? XCB_PROPERTY_NOTIFY : Types[rand() % 6];   // now and then not input
            int detail = type == XCB_GE_GENERIC ? (rand() % 2 ? XI_RawMotion : XI_Motion)
                         : type <= XCB_KEY_RELEASE ? 30 + rand() % 8
                                                   : 1 + rand() % 7;
            time += (uint32_t)(rand() % 2);
            void *wire = Wire(type, detail, time, (uint16_t)i);
            all.push_back(OsClassifyWireEvent(wire, XI_OPCODE));
            if (buffer.n == buffer.cap) OsReadBufferTrim(&buffer, &limits);
            ASSERT_LT(buffer.n, buffer.cap) << "a trim left the buffer full at event " << i;
            ASSERT_TRUE(OsReadBufferAdd(&buffer, wire, XI_OPCODE));
        }
        OsReadBufferTrim(&buffer, &limits);

        std::vector<unsigned char> keep(all.size());
        OsTrimClasses(all.data(), (long)all.size(), &limits, keep.data());
        std::vector<uint16_t> wanted, got;
        for (size_t i = 0; i < all.size(); i++)
            if (keep[i]) wanted.push_back((uint16_t)i);
        for (long i = 0; i < buffer.n; i++) got.push_back(((xcb_generic_event_t *)buffer.events[i])->sequence);
        EXPECT_EQ(got, wanted);
        OsReadBufferFree(&buffer);
    }
}

}  // namespace

// Trimming a backlog of X input: what the player would drop anyway goes, key and button states
// and everything that is not input stay, in their order.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <vector>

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

}  // namespace

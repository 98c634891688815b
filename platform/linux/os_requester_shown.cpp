// The requester process tells the player when its box is on the screen: a line "shown" on its
// standard output, before the answer. A process that ends without it showed nothing, and the
// player shows the box itself. SDL gives no word when its box appears (under X it shows the box
// from a process of its own), so under X a thread watches the screen on a connection of its own
// for a window with the box's title to be mapped; elsewhere the line goes out as the box is asked
// for.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <cerrno>
#include <cstring>
#include <pthread.h>
#include <string>
#include <unistd.h>

#include "platform/linux/os_requester_internal.h"

static const char ShownLine[] = "shown\n";

struct ShownWatch {
    Display *display;
    Atom netName, utf8;
    std::string title;
};

static int IgnoreXError(Display *, XErrorEvent *)
{
    return 0;   // a window that went away before it was looked at
}

static int HasTitle(ShownWatch *w, Window window)
{
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char *data = nullptr;
    int same = 0;
    long words = (long)(w->title.size() / 4 + 1);
    if (XGetWindowProperty(w->display, window, w->netName, 0, words, False, w->utf8, &type, &format,
                           &count, &after, &data) == Success && data && format == 8)
        same = count == w->title.size() && after == 0 && memcmp(data, w->title.data(), count) == 0;
    if (data) XFree(data);
    if (same) return 1;
    char *name = nullptr;
    if (XFetchName(w->display, window, &name) && name) {
        same = w->title == name;
        XFree(name);
    }
    return same;
}

static int Mapped(Display *display, Window window)
{
    XWindowAttributes a;
    return XGetWindowAttributes(display, window, &a) && a.map_state != IsUnmapped;
}

static void *WatchForBox(void *arg)
{
    ShownWatch *w = (ShownWatch *)arg;
    for (;;) {
        XEvent e;
        XNextEvent(w->display, &e);
        Window window;
        if (e.type == CreateNotify) {
            if (e.xcreatewindow.override_redirect) continue;
            window = e.xcreatewindow.window;
            XSelectInput(w->display, window, StructureNotifyMask | PropertyChangeMask);
            // (mapped before the selection took hold)
            if (!Mapped(w->display, window)) continue;
        } else if (e.type == MapNotify) {
            window = e.xmap.window;
        } else if (e.type == PropertyNotify) {
            window = e.xproperty.window;
            if (!Mapped(w->display, window)) continue;
        } else {
            continue;
        }
        if (HasTitle(w, window)) break;
    }
    SayShown();
    return nullptr;
}

void SayShown(void)
{
    ssize_t n;
    while ((n = write(1, ShownLine, sizeof ShownLine - 1)) < 0 && errno == EINTR) {
    }
}

int WatchForShownBox(const char *title)
{
    // The watch lives until the process ends with the box.
    static ShownWatch watch;
    if (!XInitThreads()) return 0;
    XSetErrorHandler(IgnoreXError);
    watch.display = XOpenDisplay(nullptr);
    if (!watch.display) return 0;
    watch.netName = XInternAtom(watch.display, "_NET_WM_NAME", False);
    watch.utf8 = XInternAtom(watch.display, "UTF8_STRING", False);
    watch.title = title;
    XSelectInput(watch.display, DefaultRootWindow(watch.display), SubstructureNotifyMask);
    XSync(watch.display, False);
    pthread_t thread;
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) return 0;
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    int started = pthread_create(&thread, &attr, WatchForBox, &watch) == 0;
    pthread_attr_destroy(&attr);
    return started;
}

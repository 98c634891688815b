// A small X client for the X server tests:
//   xtool pixel X Y [X Y ...]   the root window's colour at each point, as RRGGBB, one a line
//   xtool close WINDOW          asks the window manager to close the window (_NET_CLOSE_WINDOW),
//                               as a task bar or a pager does
//   xtool extents WINDOW        the frame extents the window manager set: left right top bottom
//   xtool type WINDOW           the window's _NET_WM_WINDOW_TYPE and _NET_WM_STATE atoms
//   xtool origin WINDOW         where the window's content lies on the screen: x y
//   xtool ping WINDOW SECONDS   sends the window the window manager's _NET_WM_PING and waits for
//                               its answer on the root window; 1 when none came in time
//   xtool transient WINDOW      the window its WM_TRANSIENT_FOR names, "none" without one
//   xtool find TITLE [all]      the shown windows titled TITLE (every one with all), one a line
//   xtool children WINDOW       the window's child windows, the lowest first (in the order they
//                               were made, unless one was raised): x y width height of each on
//                               the screen, one a line
//   xtool sum WINDOW            a checksum of what the window shows
//   xtool shot FILE             writes what the screen shows to FILE as a PNG picture
//   xtool noise WIDTH HEIGHT FILE
//                               writes a PNG picture of that size whose pixels are random (the
//                               same each time), about 3 bytes a pixel
//   xtool wm SECONDS            waits until a window manager runs and answers a request for a
//                               window's frame; 1 when none did in time
//   xtool frame fixed|sizeable  the frame the window manager would give a new window of fixed
//                               size, or one the user can size: left right top bottom ("none"
//                               when it tells none within 5 s)
//   xtool window TITLE X Y      shows a plain 200 x 100 window titled TITLE at X, Y that takes
//                               the focus as any program's window does, until it is killed or
//                               the server ends
//   xtool owner                 takes the clipboard and answers every request for the list of
//                               its types in increments of one type after another, one every
//                               0.1 s, without end, and refuses every other request; says
//                               "owner" once it owns the clipboard
//   xtool owner as TYPE BYTES TARGET...
//                               takes the clipboard, offers the TARGETs and answers every
//                               request for one of them with BYTES typed TYPE, and refuses every
//                               other request (a TARGET written -NAME is offered and refused);
//                               says "owner" once it owns the clipboard
//   xtool owner pieces N TYPE BYTES TARGET...
//                               the same, with every answer in increments of N bytes
//   xtool owner slow MILLIS as|pieces ...
//                               the same, each answer, refusal and increment given MILLIS late
//   xtool relay SECONDS         relays the connections made to a display of its own to the X
//                               server, as a forwarded connection does; when the server closes
//                               one, the client is told SECONDS later where it is the program that
//                               connected first, at once where it is any other (what that program
//                               sends meanwhile goes nowhere); says "relay :N", its display, once
//                               it listens, and ends with the shell that started it
//   xtool flood WINDOW SECONDS [RATE]
//                               sends input over the window through XTEST, as fast as the server
//                               takes it or RATE events a second (pointer moves, left clicks,
//                               wheel clicks, presses and releases of the key a), every button
//                               and key let go at the end; prints the number of events and the
//                               rate once the server has handled them all
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <zlib.h>
#include <unistd.h>
#include <vector>

static Display *D;

static unsigned long PropertyWords(Window w, const char *name, Atom type, unsigned long *out, int max)
{
    Atom actual;
    int format;
    unsigned long n = 0, after;
    unsigned char *data = nullptr;
    if (XGetWindowProperty(D, w, XInternAtom(D, name, False), 0, max, False, type, &actual, &format, &n,
                           &after, &data) != Success || !data || format != 32) {
        if (data) XFree(data);
        return 0;
    }
    for (unsigned long i = 0; i < n; i++) out[i] = ((unsigned long *)data)[i];
    XFree(data);
    return n;
}

static int Pixel(int argc, char **argv)
{
    Window root = DefaultRootWindow(D);
    for (int i = 0; i + 1 < argc; i += 2) {
        int x = atoi(argv[i]), y = atoi(argv[i + 1]);
        XImage *img = XGetImage(D, root, x, y, 1, 1, AllPlanes, ZPixmap);
        if (!img) return 1;
        unsigned long p = XGetPixel(img, 0, 0);
        printf("%02lx%02lx%02lx\n", (p & img->red_mask) >> 16, (p & img->green_mask) >> 8, p & img->blue_mask);
        XDestroyImage(img);
    }
    return 0;
}

// A client message about window w with its first three words.
static XEvent Message(Window w, Atom type, long word0, long word1, long word2)
{
    XEvent e;
    memset(&e, 0, sizeof e);
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = type;
    e.xclient.format = 32;
    e.xclient.data.l[0] = word0;
    e.xclient.data.l[1] = word1;
    e.xclient.data.l[2] = word2;
    return e;
}

// A request about window w to the window manager, as pagers and task bars send it.
static void SendToWindowManager(Window w, const char *message, long word0, long word1)
{
    XEvent e = Message(w, XInternAtom(D, message, False), word0, word1, 0);
    XSendEvent(D, DefaultRootWindow(D), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
    XSync(D, False);
}

static int Close(Window w)
{
    SendToWindowManager(w, "_NET_CLOSE_WINDOW", CurrentTime, 2);   // 2: from a pager
    return 0;
}

static int Extents(Window w)
{
    unsigned long v[4] = {0, 0, 0, 0};
    if (PropertyWords(w, "_NET_FRAME_EXTENTS", XA_CARDINAL, v, 4) != 4) {
        printf("none\n");
        return 0;
    }
    printf("%lu %lu %lu %lu\n", v[0], v[1], v[2], v[3]);
    return 0;
}

static int Type(Window w)
{
    unsigned long v[32];
    const char *props[] = {"_NET_WM_WINDOW_TYPE", "_NET_WM_STATE"};
    for (const char *p : props) {
        unsigned long n = PropertyWords(w, p, XA_ATOM, v, 32);
        for (unsigned long i = 0; i < n; i++) {
            char *name = XGetAtomName(D, (Atom)v[i]);
            printf("%s\n", name ? name : "?");
            if (name) XFree(name);
        }
    }
    return 0;
}

static int Origin(Window w)
{
    int x, y;
    Window child;
    if (!XTranslateCoordinates(D, w, DefaultRootWindow(D), 0, 0, &x, &y, &child)) return 1;
    printf("%d %d\n", x, y);
    return 0;
}

static double Seconds(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + t.tv_nsec / 1e9;
}

// As a window manager pings a client that takes part in the ping protocol: the client sends the
// message back to the root window, where the window manager (and here this tool) listens.
static int Ping(Window w, double seconds)
{
    Window root = DefaultRootWindow(D);
    XSelectInput(D, root, SubstructureNotifyMask);
    Atom protocols = XInternAtom(D, "WM_PROTOCOLS", False), ping = XInternAtom(D, "_NET_WM_PING", False);
    long stamp = (long)getpid();   // tells this ping's answer from any other
    XEvent e = Message(w, protocols, (long)ping, stamp, (long)w);
    XSendEvent(D, w, False, NoEventMask, &e);
    XFlush(D);
    double end = Seconds() + seconds;
    for (;;) {
        while (XPending(D)) {
            XNextEvent(D, &e);
            const long *words = e.xclient.data.l;
            if (e.type == ClientMessage && e.xclient.window == root && e.xclient.message_type == protocols &&
                (Atom)words[0] == ping && words[1] == stamp && (Window)words[2] == w)
                return 0;
        }
        double left = end - Seconds();
        if (left <= 0) return 1;
        struct pollfd p = {ConnectionNumber(D), POLLIN, 0};
        poll(&p, 1, (int)(left * 1000) + 1);
    }
}

static int Transient(Window w)
{
    Window parent = 0;
    if (!XGetTransientForHint(D, w, &parent)) {
        printf("none\n");
        return 0;
    }
    printf("%lu\n", (unsigned long)parent);
    return 0;
}

// The window's title: _NET_WM_NAME, else WM_NAME.
static std::string Title(Window w)
{
    Atom actual;
    int format;
    unsigned long n, after;
    unsigned char *data = nullptr;
    std::string title;
    if (XGetWindowProperty(D, w, XInternAtom(D, "_NET_WM_NAME", False), 0, 1024, False, AnyPropertyType,
                           &actual, &format, &n, &after, &data) == Success && data && format == 8) {
        title.assign((const char *)data, n);
    } else {
        XTextProperty text;
        if (XGetWMName(D, w, &text) && text.value && text.format == 8)
            title.assign((const char *)text.value, text.nitems);
        if (text.value) XFree(text.value);
    }
    if (data) XFree(data);
    return title;
}

// Walks the tree below w (window managers put clients in frames of their own).
static void FindTitled(Window w, const char *title, int all, int *found)
{
    XWindowAttributes a;
    if (Title(w) == title && XGetWindowAttributes(D, w, &a) && (all || a.map_state == IsViewable)) {
        printf("%lu\n", (unsigned long)w);
        ++*found;
    }
    Window root, parent, *children = nullptr;
    unsigned int n = 0;
    if (!XQueryTree(D, w, &root, &parent, &children, &n)) return;
    for (unsigned int i = 0; i < n; i++) FindTitled(children[i], title, all, found);
    if (children) XFree(children);
}

static int Children(Window w)
{
    Window root, parent, *children = nullptr;
    unsigned int n = 0;
    if (!XQueryTree(D, w, &root, &parent, &children, &n)) return 1;
    for (unsigned int i = 0; i < n; i++) {
        XWindowAttributes a;
        int x, y;
        Window child;
        if (XGetWindowAttributes(D, children[i], &a) &&
            XTranslateCoordinates(D, children[i], root, 0, 0, &x, &y, &child))
            printf("%d %d %d %d\n", x, y, a.width, a.height);
    }
    if (children) XFree(children);
    return 0;
}

// FNV-1a over the window's pixels, row by row.
static int Sum(Window w)
{
    XWindowAttributes a;
    if (!XGetWindowAttributes(D, w, &a)) return 1;
    XImage *img = XGetImage(D, w, 0, 0, (unsigned)a.width, (unsigned)a.height, AllPlanes, ZPixmap);
    if (!img) return 1;
    unsigned long long sum = 1469598103934665603ull;
    for (int y = 0; y < a.height; y++)
        for (int x = 0; x < a.width; x++) {
            sum ^= XGetPixel(img, x, y);
            sum *= 1099511628211ull;
        }
    XDestroyImage(img);
    printf("%dx%d %016llx\n", a.width, a.height, sum);
    return 0;
}

// Windows that go away while the tree is walked are passed over.
static int IgnoreError(Display *, XErrorEvent *)
{
    return 0;
}

static int Find(const char *title, int all)
{
    XSetErrorHandler(IgnoreError);
    int found = 0;
    FindTitled(DefaultRootWindow(D), title, all, &found);
    return found ? 0 : 1;
}

// A window manager that follows the usual conventions names its check window on the root, and
// once it manages windows it tells a window that is not yet shown the frame it would get: 0 with
// that frame in v (left right top bottom), 1 when none was told within the seconds given.
static int AskFrame(Window probe, double seconds, unsigned long v[4])
{
    double end = Seconds() + seconds;
    for (;;) {
        if (PropertyWords(DefaultRootWindow(D), "_NET_SUPPORTING_WM_CHECK", XA_WINDOW, v, 1) == 1) {
            SendToWindowManager(probe, "_NET_REQUEST_FRAME_EXTENTS", 0, 0);
            struct timespec pause = {0, 20000000};
            nanosleep(&pause, nullptr);
            if (PropertyWords(probe, "_NET_FRAME_EXTENTS", XA_CARDINAL, v, 4) == 4) return 0;
        }
        if (Seconds() > end) return 1;
        struct timespec pause = {0, 20000000};
        nanosleep(&pause, nullptr);
    }
}

static int WaitForManager(double seconds)
{
    unsigned long v[4];
    return AskFrame(XCreateSimpleWindow(D, DefaultRootWindow(D), 0, 0, 10, 10, 0, 0, 0), seconds, v);
}

// The frame asked for a window that is never shown; a window of fixed size says so as programs
// do, by a smallest and a largest size that agree (window managers often give it no handle).
static int Frame(const char *kind)
{
    int fixed = !strcmp(kind, "fixed");
    if (!fixed && strcmp(kind, "sizeable") != 0) return 2;
    Window probe = XCreateSimpleWindow(D, DefaultRootWindow(D), 0, 0, 100, 100, 0, 0, 0);
    if (fixed) {
        XSizeHints size = {};
        size.flags = PMinSize | PMaxSize;
        size.min_width = size.max_width = size.min_height = size.max_height = 100;
        XSetWMNormalHints(D, probe, &size);
    }
    unsigned long v[4];
    if (AskFrame(probe, 5, v)) {
        printf("none\n");
        return 1;
    }
    printf("%lu %lu %lu %lu\n", v[0], v[1], v[2], v[3]);
    return 0;
}

static int Flood(Window w, double seconds, double rate)
{
    int base, error, major, minor;
    if (!XTestQueryExtension(D, &base, &error, &major, &minor)) {
        fprintf(stderr, "xtool: the server has no XTEST\n");
        return 1;
    }
    int x0, y0;
    unsigned int width, height, border, depth;
    Window root, child;
    if (!XGetGeometry(D, w, &root, &x0, &y0, &width, &height, &border, &depth) ||
        !XTranslateCoordinates(D, w, root, 0, 0, &x0, &y0, &child) || width < 2 || height < 2)
        return 1;
    KeyCode key = XKeysymToKeycode(D, XK_a);
    // One round: four moves, a left click, a wheel click up and down, the key pressed and let go.
    enum { ROUND = 12, ROUNDS_PER_FLUSH = 64 };
    unsigned long events = 0;
    unsigned long step = 0;
    double start = Seconds(), end = start + seconds;
    for (double now = start; now < end; now = Seconds()) {
        if (rate > 0 && events > (now - start) * rate) {
            struct timespec pause = {0, 200000};
            nanosleep(&pause, nullptr);
            continue;
        }
        for (int r = 0; r < ROUNDS_PER_FLUSH; r++, step++) {
            for (int m = 0; m < 4; m++) {
                unsigned long k = step * 4 + (unsigned long)m;
                XTestFakeMotionEvent(D, -1, x0 + 1 + (int)(k * 7 % (width - 2)),
                                     y0 + 1 + (int)(k * 3 % (height - 2)), CurrentTime);
            }
            XTestFakeButtonEvent(D, 1, True, CurrentTime);
            XTestFakeButtonEvent(D, 1, False, CurrentTime);
            XTestFakeButtonEvent(D, 4, True, CurrentTime);
            XTestFakeButtonEvent(D, 4, False, CurrentTime);
            XTestFakeButtonEvent(D, 5, True, CurrentTime);
            XTestFakeButtonEvent(D, 5, False, CurrentTime);
            XTestFakeKeyEvent(D, key, True, CurrentTime);
            XTestFakeKeyEvent(D, key, False, CurrentTime);
            events += ROUND;
        }
        XFlush(D);
    }
    XSync(D, False);
    double took = Seconds() - start;
    printf("%lu events in %.2f s, %.0f a second\n", events, took, events / took);
    return 0;
}

static int PlainWindow(const char *title, int x, int y)
{
    Window w = XCreateSimpleWindow(D, DefaultRootWindow(D), x, y, 200, 100, 0, 0, 0x808080);
    XStoreName(D, w, title);
    XSizeHints size = {};
    size.flags = USPosition | PPosition;
    size.x = x;
    size.y = y;
    XSetWMNormalHints(D, w, &size);
    XWMHints hints = {};
    hints.flags = InputHint;
    hints.input = True;
    XSetWMHints(D, w, &hints);
    XSelectInput(D, w, ButtonPressMask);
    XMapWindow(D, w);
    for (;;) {
        XEvent e;
        XNextEvent(D, &e);
    }
}

// The notification that answers the request r, in the property `property` (None: refused).
static void Answer(const XSelectionRequestEvent *r, Atom property)
{
    XEvent n;
    memset(&n, 0, sizeof n);
    n.xselection.type = SelectionNotify;
    n.xselection.requestor = r->requestor;
    n.xselection.selection = r->selection;
    n.xselection.target = r->target;
    n.xselection.property = property;
    n.xselection.time = r->time;
    XSendEvent(D, r->requestor, False, NoEventMask, &n);
    XFlush(D);
}

// Takes the clipboard: the window that owns it, or None.
static Window TakeClipboard(Atom clipboard)
{
    XSetErrorHandler(IgnoreError);   // a requestor that goes away is no error of the owner's
    Window w = XCreateSimpleWindow(D, DefaultRootWindow(D), 0, 0, 1, 1, 0, 0, 0);
    XSetSelectionOwner(D, clipboard, w, CurrentTime);
    if (XGetSelectionOwner(D, clipboard) != w) return None;
    printf("owner\n");
    fflush(stdout);
    return w;
}

static void PauseMillis(int millis)
{
    struct timespec pause = {millis / 1000, (long)(millis % 1000) * 1000000};
    nanosleep(&pause, nullptr);
}

// Offers the targets (names; -NAME offered and refused) and answers each request for one of them
// with the bytes typed `type`: in one property, or with `piece` > 0 in increments of that many
// bytes, the next one written when the requestor has taken (deleted) the last and an empty one at
// the end. Every answer, refusal and increment is given `delay` milliseconds late.
static int AnsweringOwner(int delay, int piece, const char *type, const std::string &bytes, int count,
                          char **names)
{
    Atom clipboard = XInternAtom(D, "CLIPBOARD", False), targets = XInternAtom(D, "TARGETS", False),
         incr = XInternAtom(D, "INCR", False), typed = XInternAtom(D, type, False);
    std::vector<Atom> offered = {targets}, refused;
    for (int i = 0; i < count; i++) {
        const char *name = names[i][0] == '-' ? names[i] + 1 : names[i];
        offered.push_back(XInternAtom(D, name, False));
        if (name != names[i]) refused.push_back(offered.back());
    }
    if (!TakeClipboard(clipboard)) return 1;
    // The answer given in increments: to whom, in which property, and how much of it is sent.
    Window to = None;
    Atom property = None;
    size_t sent = 0;
    for (;;) {
        XEvent e;
        XNextEvent(D, &e);
        if (e.type == PropertyNotify && e.xproperty.window == to && e.xproperty.atom == property &&
            e.xproperty.state == PropertyDelete) {
            size_t n = bytes.size() - sent < (size_t)piece ? bytes.size() - sent : (size_t)piece;
            PauseMillis(delay);
            XChangeProperty(D, to, property, typed, 8, PropModeReplace, (const unsigned char *)bytes.data() + sent,
                            (int)n);
            if (n == 0) to = None;   // the empty increment ends the answer
            sent += n;
            XFlush(D);
            continue;
        }
        if (e.type != SelectionRequest) continue;
        const XSelectionRequestEvent *r = &e.xselectionrequest;
        Atom answer = r->property != None ? r->property : r->target;
        int asked = 0;
        for (size_t i = 1; i < offered.size(); i++) asked |= r->target == offered[i];
        for (Atom a : refused) asked &= r->target != a;
        PauseMillis(delay);
        if (r->target == targets) {
            XChangeProperty(D, r->requestor, answer, XA_ATOM, 32, PropModeReplace,
                            (const unsigned char *)offered.data(), (int)offered.size());
        } else if (asked && piece > 0) {
            to = r->requestor;
            property = answer;
            sent = 0;
            XSelectInput(D, to, PropertyChangeMask);
            long size = (long)bytes.size();
            XChangeProperty(D, to, property, incr, 32, PropModeReplace, (const unsigned char *)&size, 1);
        } else if (asked) {
            XChangeProperty(D, r->requestor, answer, typed, 8, PropModeReplace, (const unsigned char *)bytes.data(),
                            (int)bytes.size());
        } else {
            answer = None;
        }
        Answer(r, answer);
    }
}

// Each request for TARGETS gets the INCR type and then, 0.1 s after the requestor has taken the
// last increment (deleted its property), another type.
static int TrickleOwner(void)
{
    Atom clipboard = XInternAtom(D, "CLIPBOARD", False), incr = XInternAtom(D, "INCR", False),
         targets = XInternAtom(D, "TARGETS", False);
    if (!TakeClipboard(clipboard)) return 1;
    Window to = None;
    Atom property = None, target = None;
    for (;;) {
        XEvent e;
        XNextEvent(D, &e);
        if (e.type == SelectionRequest) {
            const XSelectionRequestEvent *r = &e.xselectionrequest;
            if (r->target == targets) {
                to = r->requestor;
                property = r->property;
                target = r->target;
                XSelectInput(D, to, PropertyChangeMask);
                long size = 1 << 20;
                XChangeProperty(D, to, property, incr, 32, PropModeReplace, (unsigned char *)&size, 1);
            }
            Answer(r, r->target == targets ? property : None);
        } else if (e.type == PropertyNotify && e.xproperty.window == to && e.xproperty.atom == property &&
                   e.xproperty.state == PropertyDelete) {
            PauseMillis(100);
            XChangeProperty(D, to, property, XA_ATOM, 32, PropModeReplace, (const unsigned char *)&target, 1);
            XFlush(D);
        }
    }
}

// One relayed connection: side 0 the client's, side 1 the server's (-1 once closed), and what was
// read from each side and is yet to be written to the other.
struct Relayed {
    int fd[2];
    std::string pending[2];
    int held;         // the client is told the server closed HOLD seconds late
    double closeAt;   // when the held client is closed (0: the server has not closed)
};

// The Unix socket of display n, and the file that reserves the display among X servers.
static std::string DisplaySocket(int n)
{
    return "/tmp/.X11-unix/X" + std::to_string(n);
}

static std::string DisplayLock(int n)
{
    return "/tmp/.X" + std::to_string(n) + "-lock";
}

static int UnixSocket(const std::string &path, struct sockaddr_un *address)
{
    memset(address, 0, sizeof *address);
    address->sun_family = AF_UNIX;
    if (path.size() >= sizeof address->sun_path) return -1;
    strcpy(address->sun_path, path.c_str());
    return socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
}

// Reserves a free display number as an X server does, with a lock file that names this process
// (one whose process has ended is taken over): the number, or -1.
static int ReserveDisplay(void)
{
    for (int n = 100; n < 200; n++) {
        std::string lock = DisplayLock(n);
        for (int attempt = 0; attempt < 2; attempt++) {
            int fd = open(lock.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0444);
            if (fd >= 0) {
                char pid[16];
                int length = snprintf(pid, sizeof pid, "%10d\n", (int)getpid());
                int written = write(fd, pid, (size_t)length) == length;
                close(fd);
                if (written) return n;
                unlink(lock.c_str());
                return -1;
            }
            FILE *f = fopen(lock.c_str(), "r");
            int owner = 0;
            if (f) {
                if (fscanf(f, "%d", &owner) != 1) owner = 0;
                fclose(f);
            }
            if (owner <= 0 || (kill(owner, 0) != 0 && errno == ESRCH)) unlink(lock.c_str());
            else break;
        }
    }
    return -1;
}

static volatile sig_atomic_t RelayEnding = 0;

static void EndRelay(int)
{
    RelayEnding = 1;
}

static void CloseSide(Relayed *r, int side)
{
    if (r->fd[side] >= 0) close(r->fd[side]);
    r->fd[side] = -1;
    r->pending[1 - side].clear();
}

// Moves what side `side` has to read and what it has room for; a side that fails or ends is closed.
static void Move(Relayed *r, int side, short revents)
{
    enum { MOST_PENDING = 1 << 20 };
    int fd = r->fd[side];
    std::string &out = r->pending[1 - side];
    if ((revents & POLLOUT) && !out.empty()) {
        ssize_t n = send(fd, out.data(), out.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && errno != EAGAIN && errno != EINTR) return CloseSide(r, side);
        if (n > 0) out.erase(0, (size_t)n);
    }
    if (!(revents & (POLLIN | POLLHUP | POLLERR)) || r->pending[side].size() >= MOST_PENDING) return;
    char buffer[65536];
    ssize_t n = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) return CloseSide(r, side);
    // (what goes to a server that closed goes nowhere)
    if (n > 0 && r->fd[1 - side] >= 0) r->pending[side].append(buffer, (size_t)n);
}

static int Relay(double hold)
{
    // (the relay's own connection would report the server's end)
    XCloseDisplay(D);
    D = nullptr;
    const char *display = getenv("DISPLAY");
    if (!display || display[0] != ':') return 1;
    std::string serverPath = DisplaySocket(atoi(display + 1));
    // The relay ends with the shell that started it, and takes its display's files with it.
    struct sigaction ending = {};
    ending.sa_handler = EndRelay;
    sigaction(SIGTERM, &ending, nullptr);
    sigaction(SIGINT, &ending, nullptr);
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    int number = ReserveDisplay();
    if (number < 0) return 1;
    std::string path = DisplaySocket(number);
    struct sockaddr_un here, server;
    int listener = UnixSocket(path, &here);
    unlink(path.c_str());
    if (listener < 0 || bind(listener, (struct sockaddr *)&here, sizeof here) != 0 || listen(listener, 16) != 0) {
        unlink(DisplayLock(number).c_str());
        return 1;
    }
    printf("relay :%d\n", number);
    fflush(stdout);
    pid_t first = 0;
    std::vector<Relayed> all;
    while (!RelayEnding) {
        std::vector<struct pollfd> fds = {{listener, POLLIN, 0}};
        std::vector<std::pair<size_t, int>> sides;
        double now = Seconds(), next = -1;
        for (size_t i = 0; i < all.size(); i++) {
            for (int side = 0; side < 2; side++) {
                if (all[i].fd[side] < 0) continue;
                short events = (short)(POLLIN | (all[i].pending[1 - side].empty() ? 0 : POLLOUT));
                fds.push_back({all[i].fd[side], events, 0});
                sides.push_back({i, side});
            }
            if (all[i].closeAt > 0 && (next < 0 || all[i].closeAt < next)) next = all[i].closeAt;
        }
        int timeout = next < 0 ? -1 : next <= now ? 0 : (int)((next - now) * 1000) + 1;
        if (poll(fds.data(), fds.size(), timeout) < 0) continue;
        for (size_t k = 1; k < fds.size(); k++)
            if (fds[k].revents) Move(&all[sides[k - 1].first], sides[k - 1].second, fds[k].revents);
        now = Seconds();
        for (size_t i = 0; i < all.size();) {
            Relayed &r = all[i];
            if (r.fd[1] < 0 && r.closeAt == 0) r.closeAt = r.held ? now + hold : now;
            if (r.fd[0] < 0 || (r.closeAt > 0 && r.closeAt <= now)) {
                CloseSide(&r, 0);
                CloseSide(&r, 1);
                all.erase(all.begin() + (long)i);
            } else {
                i++;
            }
        }
        if (!(fds[0].revents & POLLIN)) continue;
        int client = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) continue;
        int to = UnixSocket(serverPath.c_str(), &server);
        if (to < 0 || connect(to, (struct sockaddr *)&server, sizeof server) != 0) {
            close(client);
            if (to >= 0) close(to);
            continue;
        }
        struct ucred peer;
        socklen_t size = sizeof peer;
        if (getsockopt(client, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0) peer.pid = -1;
        if (!first) first = peer.pid;
        all.push_back({{client, to}, {}, peer.pid == first, 0});
    }
    unlink(path.c_str());
    unlink(DisplayLock(number).c_str());
    return 0;
}

// Appends a PNG chunk of that type and data.
static void AddChunk(std::string &png, const char *type, const std::string &data)
{
    unsigned long length = data.size();
    for (int shift = 24; shift >= 0; shift -= 8) png.push_back((char)(length >> shift));
    std::string body = std::string(type, 4) + data;
    png += body;
    unsigned long crc = crc32(0, (const Bytef *)body.data(), (uInt)body.size());
    for (int shift = 24; shift >= 0; shift -= 8) png.push_back((char)(crc >> shift));
}

// Writes an RGB picture as PNG: rows of width pixels, each after its filter byte.
static int WritePng(const char *path, int width, int height, const std::string &rows)
{
    uLongf packed = compressBound((uLong)rows.size());
    std::vector<Bytef> deflated(packed);
    if (compress2(deflated.data(), &packed, (const Bytef *)rows.data(), (uLong)rows.size(), 6) != Z_OK) return 1;
    std::string header;
    for (unsigned long v : {(unsigned long)width, (unsigned long)height})
        for (int shift = 24; shift >= 0; shift -= 8) header.push_back((char)(v >> shift));
    header += std::string("\x08\x02\x00\x00\x00", 5);   // 8 bits a channel, RGB
    std::string png = "\x89PNG\r\n\x1a\n";
    AddChunk(png, "IHDR", header);
    AddChunk(png, "IDAT", std::string((const char *)deflated.data(), packed));
    AddChunk(png, "IEND", "");
    FILE *f = fopen(path, "wb");
    if (!f) return 1;
    int written = fwrite(png.data(), 1, png.size(), f) == png.size();
    return fclose(f) == 0 && written ? 0 : 1;
}

static int Shot(const char *path)
{
    Window root = DefaultRootWindow(D);
    XWindowAttributes a;
    if (!XGetWindowAttributes(D, root, &a)) return 1;
    XImage *img = XGetImage(D, root, 0, 0, (unsigned)a.width, (unsigned)a.height, AllPlanes, ZPixmap);
    if (!img) return 1;
    // Rows of RGB pixels, each after the filter byte 0.
    std::string rows;
    for (int y = 0; y < a.height; y++) {
        rows.push_back(0);
        for (int x = 0; x < a.width; x++) {
            unsigned long p = XGetPixel(img, x, y);
            rows.push_back((char)((p & img->red_mask) >> 16));
            rows.push_back((char)((p & img->green_mask) >> 8));
            rows.push_back((char)(p & img->blue_mask));
        }
    }
    XDestroyImage(img);
    return WritePng(path, a.width, a.height, rows);
}

// A picture of random pixels, which deflate hardly makes smaller (the same for the same size).
static int Noise(int width, int height, const char *path)
{
    if (width <= 0 || height <= 0 || width > 8192 || height > 8192) return 2;
    std::string rows;
    uint32_t state = 2463534242u;
    for (int y = 0; y < height; y++) {
        rows.push_back(0);
        for (int i = 0; i < width * 3; i++) {
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            rows.push_back((char)(state >> 24));
        }
    }
    return WritePng(path, width, height, rows);
}

// xtool owner [slow MILLIS] [as ...|pieces ...]
static int Owner(int argc, char **argv)
{
    if (argc == 0) return TrickleOwner();
    int delay = 0;
    if (argc > 2 && !strcmp(argv[0], "slow") && atoi(argv[1]) >= 0) {
        delay = atoi(argv[1]);
        argc -= 2;
        argv += 2;
    }
    if (argc > 2 && !strcmp(argv[0], "as")) return AnsweringOwner(delay, 0, argv[1], argv[2], argc - 3, argv + 3);
    if (argc > 3 && !strcmp(argv[0], "pieces") && atoi(argv[1]) > 0)
        return AnsweringOwner(delay, atoi(argv[1]), argv[2], argv[3], argc - 4, argv + 4);
    return 2;
}

int main(int argc, char **argv)
{
    if (argc < 2 || (argc < 3 && strcmp(argv[1], "owner") != 0)) {
        fprintf(stderr, "usage: xtool pixel|close|extents|type|origin|ping|transient|find|children|sum|shot|noise|wm|frame|window|owner|relay|flood ARGS\n");
        return 2;
    }
    D = XOpenDisplay(nullptr);
    if (!D) {
        fprintf(stderr, "xtool: no X display\n");
        return 2;
    }
    int rc = 2;
    const char *what = argv[1];
    Window w = argc > 2 ? (Window)strtoul(argv[2], nullptr, 0) : None;
    if (!strcmp(what, "pixel")) rc = Pixel(argc - 2, argv + 2);
    else if (!strcmp(what, "close")) rc = Close(w);
    else if (!strcmp(what, "extents")) rc = Extents(w);
    else if (!strcmp(what, "type")) rc = Type(w);
    else if (!strcmp(what, "origin")) rc = Origin(w);
    else if (!strcmp(what, "ping") && argc > 3) rc = Ping(w, atof(argv[3]));
    else if (!strcmp(what, "transient")) rc = Transient(w);
    else if (!strcmp(what, "find")) rc = Find(argv[2], argc > 3 && !strcmp(argv[3], "all"));
    else if (!strcmp(what, "children")) rc = Children(w);
    else if (!strcmp(what, "sum")) rc = Sum(w);
    else if (!strcmp(what, "shot")) rc = Shot(argv[2]);
    else if (!strcmp(what, "noise") && argc > 4) rc = Noise(atoi(argv[2]), atoi(argv[3]), argv[4]);
    else if (!strcmp(what, "wm")) rc = WaitForManager(atof(argv[2]));
    else if (!strcmp(what, "frame")) rc = Frame(argv[2]);
    else if (!strcmp(what, "window") && argc > 4) rc = PlainWindow(argv[2], atoi(argv[3]), atoi(argv[4]));
    else if (!strcmp(what, "owner")) rc = Owner(argc - 2, argv + 2);
    else if (!strcmp(what, "relay")) rc = Relay(atof(argv[2]));
    else if (!strcmp(what, "flood") && argc > 3) rc = Flood(w, atof(argv[3]), argc > 4 ? atof(argv[4]) : 0);
    if (D) XCloseDisplay(D);
    return rc;
}

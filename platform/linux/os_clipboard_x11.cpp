// The clipboard as an X connection of the player's own sees it, under SDL's X11 video driver: the
// owner's offered types and its text, asked for with the selection conversions of the X protocol
// in X's text encodings (os_clipboard_xtext.cpp), one after another until the owner answers in
// one (an answer too large for one property comes in increments) and waited for in the poll that
// every other wait of the player uses, the windows served and a stop honoured meanwhile. One
// answer is waited for a second at most, and all the conversions of a command until the time its
// caller gives (CLIPBOARD_LOOK_MICROS after the command began): an owner that does not answer (a
// stopped program) or answers each request late costs the player that time and no processor
// time, and looking never makes the player the clipboard's owner. The same connection watches for
// the owner change that a picture put through xclip waits for.
#include <SDL.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <vector>

#include "platform/linux/os_clipboard_internal.h"
#include "platform/linux/os_internal.h"
#include "platform/linux/os_requester_internal.h"

enum {
    ANSWER_MICROS = 1000000,   // the longest wait for one answer, of the owner or of the server
    SERVE_PACE_MICROS = 1000000,   // the pump's once-a-second work goes on during a wait
    // Answers go to these properties in turn: a late answer to an earlier look lands beside the
    // current one, not in it.
    ANSWER_PROPERTIES = 4
};
static const size_t MAX_TARGETS_BYTES = 4096 * 4;
static const size_t MAX_TEXT_BYTES = (size_t)64 << 20;

struct ClipConnection {
    Display *display;
    Window window;   // unmapped; the answers are put on it
    Atom clipboard, targets, incr, stamp;
    Atom answer[ANSWER_PROPERTIES];
    Atom encoding[XTEXT_ENCODINGS];   // X's text encodings (XTEXT_...)
    int fixesEvent;   // the XFixes extension's first event, -1 without the extension
};
static ClipConnection X;
static int Opened = 0;   // 1 open, -1 when it could not be opened
static int NextAnswer = 0;
static int Looking = 0;
// While a put watches the owner: whether a change was reported, and the owner it reported.
static int Watching = 0;
static int OwnerReported = 0;
static Window ReportedOwner = None;

enum { STAGE_TIME, STAGE_ANSWER, STAGE_INCREMENTS, STAGE_DONE };

// One conversion of the clipboard to `target`.
struct Conversion {
    Atom target;
    size_t limit;       // the most bytes taken
    Atom property;      // where the owner puts the answer
    Time time;          // the server time the conversion was asked at
    int stage;
    int result;         // XCLIP_..., once the stage is STAGE_DONE
    int64_t stepEnd;    // when the stage's answer is overdue (monotonic microseconds)
    Atom type;          // the answer: its type, its format and its value (32-bit items as
    int format;         // 4 bytes each, 16-bit items as 2)
    std::string value;
};

int XClipUsable(void)
{
    const char *driver = SDL_GetCurrentVideoDriver();
    return driver && strcmp(driver, "x11") == 0;
}

int XClipLooking(void)
{
    return Looking;
}

static int Open(void)
{
    if (Opened) return Opened > 0;
    Display *d = XOpenDisplay(nullptr);
    if (!d) {
        Opened = -1;
        return 0;
    }
    // The helper programs must not inherit it.
    int fd = ConnectionNumber(d);
    fcntl(fd, F_SETFD, fcntl(fd, F_GETFD) | FD_CLOEXEC);
    static const char *const names[] = {"CLIPBOARD", "TARGETS", "INCR", "KESTROVIA_TIME",
                                        "KESTROVIA_SELECTION_0", "KESTROVIA_SELECTION_1",
                                        "KESTROVIA_SELECTION_2", "KESTROVIA_SELECTION_3"};
    // (the names of the text encodings follow)
    const int NAMES = sizeof names / sizeof names[0], ALL = NAMES + (int)XTEXT_ENCODINGS;
    static_assert(NAMES == 4 + ANSWER_PROPERTIES, "one name for each answer property");
    const char *all[ALL];
    for (int i = 0; i < NAMES; i++) all[i] = names[i];
    for (int i = 0; i < XTEXT_ENCODINGS; i++) all[NAMES + i] = XTextEncodingName(i);
    Atom atoms[ALL];
    XInternAtoms(d, (char **)all, ALL, False, atoms);
    X.display = d;
    X.clipboard = atoms[0];
    X.targets = atoms[1];
    X.incr = atoms[2];
    X.stamp = atoms[3];
    for (int i = 0; i < ANSWER_PROPERTIES; i++) X.answer[i] = atoms[4 + i];
    for (int i = 0; i < XTEXT_ENCODINGS; i++) X.encoding[i] = atoms[NAMES + i];
    X.window = XCreateSimpleWindow(d, DefaultRootWindow(d), -10, -10, 1, 1, 0, 0, 0);
    XSelectInput(d, X.window, PropertyChangeMask);
    int error;
    if (!XFixesQueryExtension(d, &X.fixesEvent, &error)) X.fixesEvent = -1;
    Opened = 1;
    return 1;
}

void XClipClose(void)
{
    if (Opened > 0) XCloseDisplay(X.display);
    X = ClipConnection{};
    Opened = 0;
    Watching = 0;
}

static int IsAnswerProperty(Atom property)
{
    for (Atom a : X.answer)
        if (a == property) return 1;
    return 0;
}

// Takes the property off the window (deleting it) into *value, with its type and format: 1, or 0
// when it can't be read or holds more than `room` bytes (it is deleted all the same).
static int TakeProperty(Atom property, size_t room, Atom *type, int *format, std::string *value)
{
    Atom actual;
    int bits;
    unsigned long n, after;
    unsigned char *data = nullptr;
    value->clear();
    if (XGetWindowProperty(X.display, X.window, property, 0, 0, False, AnyPropertyType, &actual, &bits, &n,
                           &after, &data) != Success)
        return 0;
    if (data) XFree(data);
    data = nullptr;
    if (after > room) {
        XDeleteProperty(X.display, X.window, property);
        return 0;
    }
    if (XGetWindowProperty(X.display, X.window, property, 0, (long)((after + 3) / 4), True, AnyPropertyType,
                           &actual, &bits, &n, &after, &data) != Success)
        return 0;
    int ok = data != nullptr || n == 0;
    if (ok && bits == 32) {
        // (the client library hands 32-bit items over as longs)
        for (unsigned long i = 0; i < n; i++) {
            uint32_t item = (uint32_t)((const unsigned long *)data)[i];
            value->append((const char *)&item, 4);
        }
    } else if (ok && bits == 16) {
        value->append((const char *)data, n * 2);
    } else if (ok) {
        value->append((const char *)data, n);
    }
    if (data) XFree(data);
    *type = actual;
    *format = bits;
    return ok && value->size() <= room;
}

static void Finish(Conversion *c, int result)
{
    c->stage = STAGE_DONE;
    c->result = result;
}

static void OnSelectionNotify(const XSelectionEvent *s, Conversion *c)
{
    int answer = c && c->stage == STAGE_ANSWER && s->requestor == X.window && s->selection == X.clipboard &&
                 s->target == c->target && (s->time == c->time || s->time == CurrentTime) &&
                 (s->property == None || s->property == c->property);
    if (!answer) {
        // a late answer to an earlier look
        if (s->requestor == X.window && IsAnswerProperty(s->property) && (!c || s->property != c->property))
            XDeleteProperty(X.display, X.window, s->property);
        return;
    }
    if (s->property == None) {
        Finish(c, XCLIP_REFUSED);
        return;
    }
    std::string value;
    Atom type;
    int format;
    if (!TakeProperty(c->property, c->limit, &type, &format, &value)) {
        Finish(c, XCLIP_FAILED);
    } else if (type == X.incr) {
        // Taking the property asked the owner for the first increment.
        c->stage = STAGE_INCREMENTS;
        c->stepEnd = OsMonotonicMicros() + ANSWER_MICROS;
        c->type = None;
    } else {
        c->type = type;
        c->format = format;
        c->value.swap(value);
        Finish(c, XCLIP_OK);
    }
}

static void OnPropertyNotify(const XPropertyEvent *p, Conversion *c)
{
    if (p->window != X.window || p->state != PropertyNewValue) return;
    if (p->atom == X.stamp) {
        if (!c || c->stage != STAGE_TIME) return;
        c->time = p->time;
        XConvertSelection(X.display, X.clipboard, c->target, c->property, X.window, c->time);
        c->stage = STAGE_ANSWER;
        c->stepEnd = OsMonotonicMicros() + ANSWER_MICROS;
        return;
    }
    if (!IsAnswerProperty(p->atom)) return;
    if (!c || c->stage != STAGE_INCREMENTS || p->atom != c->property) {
        if (!c || p->atom != c->property) XDeleteProperty(X.display, X.window, p->atom);
        return;
    }
    // Each increment replaces the property; taking it asks for the next; an empty one ends them.
    std::string part;
    Atom type;
    int format;
    if (!TakeProperty(c->property, c->limit - c->value.size(), &type, &format, &part)) {
        Finish(c, XCLIP_FAILED);
    } else if (part.empty()) {
        Finish(c, XCLIP_OK);
    } else {
        if (c->type == None) {
            c->type = type;
            c->format = format;
        }
        c->value += part;
        c->stepEnd = OsMonotonicMicros() + ANSWER_MICROS;
    }
}

// One event of the connection: an answer or an increment of the conversion c (none when no look
// runs), the report of a new owner, or something left over from an earlier look.
static void HandleEvent(XEvent *e, Conversion *c)
{
    if (X.fixesEvent >= 0 && e->type == X.fixesEvent + XFixesSelectionNotify) {
        const XFixesSelectionNotifyEvent *n = (const XFixesSelectionNotifyEvent *)e;
        if (Watching && n->selection == X.clipboard) {
            OwnerReported = 1;
            ReportedOwner = n->owner;
        }
    } else if (e->type == SelectionNotify) {
        OnSelectionNotify(&e->xselection, c);
    } else if (e->type == PropertyNotify) {
        OnPropertyNotify(&e->xproperty, c);
    }
}

// Handles what the connection holds, a bounded number of events at once: whoever sends them,
// the wait's time is looked at between.
static void HandleEvents(Conversion *c)
{
    enum { EVENTS_AT_ONCE = 256 };
    for (int i = 0; i < EVENTS_AT_ONCE && (!c || c->stage != STAGE_DONE) && XPending(X.display); i++) {
        XEvent e;
        XNextEvent(X.display, &e);
        HandleEvent(&e, c);
    }
}

// Waits until the connection has events or `until` (monotonic microseconds) passes, serving the
// windows: 1 when it has events, 0 when the time passed first, -1 when the player is to stop.
static int AwaitConnection(int64_t until)
{
    for (;;) {
        if (OsServeWindows()) return -1;
        int64_t wait = until - OsMonotonicMicros();
        if (wait <= 0) return 0;
        if (XPending(X.display)) return 1;
        if (wait > SERVE_PACE_MICROS) wait = SERVE_PACE_MICROS;
        int64_t present = OsPresentWaitMicros();
        if (present >= 0 && present < wait) wait = present;
        pollfd fd = {ConnectionNumber(X.display), POLLIN, 0};
        OsWaitFdsAndHost(&fd, 1, (int)((wait + 999) / 1000));
    }
}

// Runs the conversion to its end, or to `end` (monotonic microseconds): first a server time to ask
// with (the time of a change to a property of the window), then the owner's answer, then its
// increments.
static int Convert(Conversion *c, int64_t end)
{
    if (!Open()) return XCLIP_NO_CONNECTION;
    if (Looking) return XCLIP_STOPPED;
    if (OsMonotonicMicros() >= end) return XCLIP_NO_ANSWER;
    Looking = 1;
    c->property = X.answer[NextAnswer];
    NextAnswer = (NextAnswer + 1) % ANSWER_PROPERTIES;
    c->stage = STAGE_TIME;
    c->stepEnd = OsMonotonicMicros() + ANSWER_MICROS;
    XDeleteProperty(X.display, X.window, c->property);
    XChangeProperty(X.display, X.window, X.stamp, XA_STRING, 8, PropModeAppend, nullptr, 0);
    for (;;) {
        HandleEvents(c);
        if (c->stage == STAGE_DONE) break;
        int got = AwaitConnection(c->stepEnd < end ? c->stepEnd : end);
        if (got <= 0) {
            Finish(c, got < 0 ? XCLIP_STOPPED : XCLIP_NO_ANSWER);
            break;
        }
    }
    Looking = 0;
    return c->result;
}

int XClipTargets(std::vector<std::string> *types, int64_t until)
{
    if (!Open()) return XCLIP_NO_CONNECTION;
    Conversion c = {};
    c.target = X.targets;
    c.limit = MAX_TARGETS_BYTES;
    int r = Convert(&c, until);
    if (r != XCLIP_OK) return r;
    if (c.format != 32) return XCLIP_FAILED;
    size_t n = c.value.size() / 4;
    std::vector<Atom> atoms(n);
    for (size_t i = 0; i < n; i++) {
        uint32_t item;
        memcpy(&item, c.value.data() + i * 4, 4);
        atoms[i] = item;
    }
    // (a name the server does not know stays none; the error about it is let pass)
    std::vector<char *> names(n, nullptr);
    if (n) XGetAtomNames(X.display, atoms.data(), (int)n, names.data());
    for (char *name : names) {
        if (!name) continue;
        types->push_back(name);
        XFree(name);
    }
    return XCLIP_OK;
}

// The text encoding (XTEXT_...) an answer's type names, -1 when it names none.
static int EncodingOfType(Atom type)
{
    for (int i = 0; i < XTEXT_ENCODINGS; i++)
        if (X.encoding[i] == type) return i;
    return -1;
}

int XClipText(char **utf8, int64_t until)
{
    *utf8 = nullptr;
    if (!Open()) return XCLIP_NO_CONNECTION;
    // (without an owner every request would be refused)
    if (XGetSelectionOwner(X.display, X.clipboard) == None) return XCLIP_REFUSED;
    // An owner that has no text in one encoding refuses it: the next is asked for. The type of the
    // answer says its encoding, whatever was asked for.
    Conversion c;
    int r = XCLIP_REFUSED;
    for (int i = 0; i < XTEXT_ENCODINGS && r == XCLIP_REFUSED; i++) {
        c = Conversion{};
        c.target = X.encoding[i];
        c.limit = MAX_TEXT_BYTES;
        r = Convert(&c, until);
    }
    if (r != XCLIP_OK) return r;
    // (an answer in increments none of which came has no type: an empty text)
    int encoding = EncodingOfType(c.type);
    if (c.type == None && c.value.empty()) *utf8 = strdup("");
    else if (encoding >= 0 && c.format == 8) *utf8 = XTextToUtf8(X.display, encoding, c.value.data(), c.value.size());
    return *utf8 ? XCLIP_OK : XCLIP_FAILED;
}

int XClipWatchOwner(unsigned long *owner)
{
    *owner = None;
    if (!Open() || X.fixesEvent < 0) return 0;
    XFixesSelectSelectionInput(X.display, X.window, X.clipboard, XFixesSetSelectionOwnerNotifyMask);
    Watching = 1;
    OwnerReported = 0;
    ReportedOwner = None;
    // (a reply: the watch is on before the caller goes on)
    *owner = XGetSelectionOwner(X.display, X.clipboard);
    return 1;
}

int XClipAwaitNewOwner(unsigned long before, int millis)
{
    int64_t until = OsMonotonicMicros() + (int64_t)millis * 1000;
    int came = 0;
    for (;;) {
        HandleEvents(nullptr);
        came = OwnerReported && ReportedOwner != None && ReportedOwner != before;
        if (came || AwaitConnection(until) <= 0) break;
    }
    XFixesSelectSelectionInput(X.display, X.window, X.clipboard, 0);
    Watching = 0;
    return came;
}

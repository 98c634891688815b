// The row box: a message box of the player's own on the X display, for more buttons than SDL's box
// takes. Its message stands above its buttons, where LayRowBox puts them; each button is a window
// of its own (a click is a press and a release on the same button). Return and Escape choose the
// buttons flagged for them; the window manager's close is no choice. Its texts are Latin-1
// characters, drawn with a core font, so no locale is needed to draw them.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <cstdlib>
#include <cstring>

#include "platform/linux/os_requester_internal.h"

// Core fonts tried in order by ShowRowBox until one loads. The first asks for a Latin-1 encoding,
// which matches the Latin-1 copies of the texts that are drawn.
static const char *const RowFontNames[] = {"-*-*-medium-r-normal--0-120-*-*-p-0-iso8859-1", "fixed"};

// State of one ShowRowBox call, shared by BuildWindow, the drawing functions and RunRowBox. It
// lives on a display connection of its own, opened and closed by that call.
struct RowBox {
    Display *display;
    XFontStruct *font;
    Window window;
    GC gc;
    unsigned long text, face, pressedFace;
    int count;
    RowLayout layout;
    // Latin-1 copies of the message and the labels, as drawn.
    char *message;
    char *labels[OS_REQ_MAX_BUTTONS];
    Window buttons[OS_REQ_MAX_BUTTONS];
    // A press on a button holds it until the release. `inside` follows the pointer crossing in and
    // out of that button, so the button draws as pushed, and a release counts as a click, only
    // while the pointer is on it.
    int pressed, inside;   // the button held down (-1: none) and whether the pointer is on it
};

// Fills the widths that LayRowBox cuts texts by from the same core font that XDrawString uses, so
// a cut text fits what is drawn. Each byte is measured as a one-character string. A width of 0 or
// less is taken as the widest, so the layout errs toward more room.
static void MeasureRowFont(XFontStruct *font, BoxFont *widths)
{
    widths->widest = font->max_bounds.width;
    widths->lineHeight = font->ascent + font->descent;
    for (int c = 0; c < 256; c++) {
        char one = (char)c;
        int w = XTextWidth(font, &one, 1);
        widths->width[c] = w > 0 ? w : widths->widest;
    }
}

// Allocates a named colour in the default colormap. When the allocation fails, the fallback pixel
// `otherwise` is returned instead.
static unsigned long Colour(Display *display, const char *name, unsigned long otherwise)
{
    XColor colour, exact;
    Colormap map = DefaultColormap(display, DefaultScreen(display));
    return XAllocNamedColor(display, map, name, &colour, &exact) ? colour.pixel : otherwise;
}

// One XDrawString per line of the Latin-1 message, split at '\n'. The first baseline is at margin
// plus ascent, and the next lines follow every pitch, which matches the lines * pitch height that
// LayRowBox gives the message.
static void DrawMessage(RowBox *b)
{
    XSetForeground(b->display, b->gc, b->text);
    const RowLayout &l = b->layout;
    int y = l.margin + b->font->ascent;
    for (const char *line = b->message;; y += l.pitch) {
        const char *end = strchr(line, '\n');
        size_t length = end ? (size_t)(end - line) : strlen(line);
        XDrawString(b->display, b->window, b->gc, l.margin, y, line, (int)length);
        if (!end) break;
        line = end + 1;
    }
}

static void DrawButton(RowBox *b, int i)
{
    const RowLayout &l = b->layout;
    // A held button with the pointer on it is drawn pushed: the pressed face, and a label shifted
    // one pixel right and down.
    int down = b->pressed == i && b->inside;
    XSetForeground(b->display, b->gc, down ? b->pressedFace : b->face);
    XFillRectangle(b->display, b->buttons[i], b->gc, 0, 0, (unsigned)l.buttonWidth, (unsigned)l.buttonHeight);
    XSetForeground(b->display, b->gc, b->text);
    size_t length = strlen(b->labels[i]);
    // Centres the label. For example, a button 70 wide with a label 40 wide gives x = 15, or 16
    // while pushed.
    int x = (l.buttonWidth - XTextWidth(b->font, b->labels[i], (int)length)) / 2 + down;
    XDrawString(b->display, b->buttons[i], b->gc, x, l.labelTop + b->font->ascent + down, b->labels[i],
                (int)length);
}

// Maps an event's window to its button index. The top window, or any other window, gives -1.
static int ButtonOf(const RowBox *b, Window w)
{
    for (int i = 0; i < b->count; i++)
        if (b->buttons[i] == w) return i;
    return -1;
}

// Sets a property to a single atom value; XA_ATOM properties take format 32.
static void SetAtomProperty(Display *display, Window w, const char *name, const char *value)
{
    Atom atom = XInternAtom(display, value, False);
    XChangeProperty(display, w, XInternAtom(display, name, False), XA_ATOM, 32, PropModeReplace,
                    (unsigned char *)&atom, 1);
}

// Makes the window and its buttons as laid out, in the middle of the area.
static void BuildWindow(RowBox *b, unsigned long parent, const SDL_Rect *area)
{
    Display *d = b->display;
    const RowLayout &l = b->layout;
    int width = l.width, height = l.height;
    // Centres the box in the area: area x 0 and width 1024 with a box 300 wide gives x = 362. The
    // clamps below keep the top-left corner inside the area when the box is larger.
    int x = area->x + (area->w - width) / 2, y = area->y + (area->h - height) / 2;
    if (x < area->x) x = area->x;
    if (y < area->y) y = area->y;

    int screen = DefaultScreen(d);
    XSetWindowAttributes attributes = {};
    attributes.background_pixel = Colour(d, "gray85", WhitePixel(d, screen));
    // The top window takes keys and structure events; the button windows select press, release and
    // crossing events instead.
    attributes.event_mask = ExposureMask | KeyPressMask | StructureNotifyMask;
    b->window = XCreateWindow(d, RootWindow(d, screen), x, y, (unsigned)width, (unsigned)height, 0,
                              CopyFromParent, InputOutput, CopyFromParent, CWBackPixel | CWEventMask, &attributes);
    attributes.background_pixel = b->face;
    attributes.border_pixel = Colour(d, "gray40", BlackPixel(d, screen));
    attributes.event_mask = ExposureMask | ButtonPressMask | ButtonReleaseMask | EnterWindowMask | LeaveWindowMask;
    for (int i = 0; i < b->count; i++)
        b->buttons[i] = XCreateWindow(d, b->window, l.buttons[i].x, l.buttons[i].y, (unsigned)l.buttonWidth,
                                      (unsigned)l.buttonHeight, (unsigned)l.border, CopyFromParent, InputOutput,
                                      CopyFromParent, CWBackPixel | CWBorderPixel | CWEventMask, &attributes);
    b->gc = XCreateGC(d, b->window, 0, nullptr);
    XSetFont(d, b->gc, b->font->fid);

    // The title as Latin-1 (WM_NAME) and as UTF-8 (_NET_WM_NAME); a dialog of fixed size, transient
    // for the display it belongs to, placed where it is put.
    const char *utf8 = l.fitted.title;
    // XStoreName's WM_NAME takes Latin-1, so the UTF-8 title is converted. When the conversion
    // fails an empty name is stored, while _NET_WM_NAME still gets the full UTF-8 title.
    char *title = Utf8TextToLatin1(utf8, strlen(utf8));
    XStoreName(d, b->window, title ? title : "");
    free(title);
    XChangeProperty(d, b->window, XInternAtom(d, "_NET_WM_NAME", False), XInternAtom(d, "UTF8_STRING", False), 8,
                    PropModeReplace, (const unsigned char *)utf8, (int)strlen(utf8));
    SetAtomProperty(d, b->window, "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_DIALOG");
    if (parent) XSetTransientForHint(d, b->window, (Window)parent);
    // Equal minimum and maximum sizes keep the window manager from resizing the window, since the
    // layout is fixed.
    XSizeHints size = {};
    size.flags = PPosition | PMinSize | PMaxSize;
    size.x = x;
    size.y = y;
    size.min_width = size.max_width = width;
    size.min_height = size.max_height = height;
    XSetWMNormalHints(d, b->window, &size);
    // Asks the window manager for keyboard focus, so Return and Escape reach RunRowBox as KeyPress
    // events.
    XWMHints hints = {};
    hints.flags = InputHint;
    hints.input = True;
    XSetWMHints(d, b->window, &hints);
    // Registers WM_DELETE_WINDOW so the window manager's close arrives as a ClientMessage, which
    // RunRowBox answers with -1.
    Atom close = XInternAtom(d, "WM_DELETE_WINDOW", False);
    XSetWMProtocols(d, b->window, &close, 1);
    // The buttons are mapped before the top window, so they appear together with it.
    XMapSubwindows(d, b->window);
    XMapRaised(d, b->window);
}

// The button flagged for the key (-1: none).
static int KeyButton(const RowBox *b, KeySym key)
{
    // Keypad Enter counts as Return. The first button in list order that carries the key's flag
    // wins; any other key finds none.
    Uint32 flag = key == XK_Return || key == XK_KP_Enter ? SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT
                  : key == XK_Escape                      ? SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT
                                                          : 0;
    for (int i = 0; flag && i < b->count; i++)
        if (b->layout.fitted.buttons[i].flags & flag) return i;
    return -1;
}

// Serves the box until a button is chosen (its index) or the box is closed (-1).
static int RunRowBox(RowBox *b)
{
    Display *d = b->display;
    Atom protocols = XInternAtom(d, "WM_PROTOCOLS", False), close = XInternAtom(d, "WM_DELETE_WINDOW", False);
    for (;;) {
        XEvent e;
        XNextEvent(d, &e);
        int i;
        switch (e.type) {
        case Expose:
            // Only the last Expose of a series redraws, and it redraws the whole window, so
            // earlier parts of the series are skipped.
            if (e.xexpose.count > 0) break;
            if (e.xexpose.window == b->window) DrawMessage(b);
            else if ((i = ButtonOf(b, e.xexpose.window)) >= 0) DrawButton(b, i);
            break;
        case ButtonPress:
            // Only the first mouse button counts, and only while no button is already held.
            if (e.xbutton.button != Button1 || b->pressed >= 0 || (i = ButtonOf(b, e.xbutton.window)) < 0) break;
            b->pressed = i;
            b->inside = 1;
            DrawButton(b, i);
            break;
        case ButtonRelease:
            if (e.xbutton.button != Button1 || b->pressed < 0) break;
            i = b->pressed;
            b->pressed = -1;
            DrawButton(b, i);
            // After a press, X delivers the release to the pressed button's window even when the
            // pointer has left it. The coordinate check therefore makes the release a click only
            // over that button.
            if (b->inside && e.xbutton.window == b->buttons[i] && e.xbutton.x >= 0 && e.xbutton.y >= 0 &&
                e.xbutton.x < b->layout.buttonWidth && e.xbutton.y < b->layout.buttonHeight)
                return i;
            break;
        case EnterNotify:
        case LeaveNotify:
            // Crossings matter only for the held button; they switch its pushed look.
            if (b->pressed < 0 || e.xcrossing.window != b->buttons[b->pressed]) break;
            b->inside = e.type == EnterNotify;
            DrawButton(b, b->pressed);
            break;
        case KeyPress:
            // Index 0 gives the unshifted keysym, so modifiers do not change which key is seen.
            if ((i = KeyButton(b, XLookupKeysym(&e.xkey, 0))) >= 0) return i;
            break;
        case ClientMessage:
            if (e.xclient.message_type == protocols && e.xclient.format == 32 && (Atom)e.xclient.data.l[0] == close)
                return -1;
            break;
        }
    }
}

int ShowRowBox(const SDL_MessageBoxData *box, unsigned long parent, const SDL_Rect *area, int *chosen)
{
    *chosen = -1;
    if (box->numbuttons < 1 || box->numbuttons > OS_REQ_MAX_BUTTONS) return -1;
    RowBox b = {};
    b.pressed = -1;
    b.count = box->numbuttons;
    b.display = XOpenDisplay(nullptr);
    if (!b.display) return -1;
    for (const char *name : RowFontNames)
        if (!b.font) b.font = XLoadQueryFont(b.display, name);
    BoxFont widths;
    int shown = -1;
    if (b.font) MeasureRowFont(b.font, &widths);
    // Without a font, or when the layout fails, `shown` stays -1 and the caller learns that the
    // box could not be shown.
    if (b.font && LayRowBox(box, area, &widths, &b.layout)) {
        const FittedBox &fitted = b.layout.fitted;
        // The core font draws bytes, so Latin-1 copies of the texts are made. `ok` stops the
        // conversions at the first failure; labels left unconverted stay null, and free accepts
        // them.
        int ok = (b.message = Utf8TextToLatin1(fitted.message, strlen(fitted.message))) != nullptr;
        for (int i = 0; i < b.count; i++)
            ok = ok && (b.labels[i] = Utf8TextToLatin1(fitted.labels[i], strlen(fitted.labels[i])));
        if (ok) {
            int screen = DefaultScreen(b.display);
            b.text = BlackPixel(b.display, screen);
            b.face = Colour(b.display, "gray95", WhitePixel(b.display, screen));
            b.pressedFace = Colour(b.display, "gray70", BlackPixel(b.display, screen));
            BuildWindow(&b, parent, area);
            int clicked = RunRowBox(&b);
            // RunRowBox returns a list index, which is turned into the caller's button id through
            // the fitted copy of the buttons.
            if (clicked >= 0) *chosen = fitted.buttons[clicked].buttonid;
            XFreeGC(b.display, b.gc);
            XDestroyWindow(b.display, b.window);
            // The box counts as shown even when it was closed without a choice, with *chosen still
            // -1.
            shown = 0;
        }
        free(b.message);
        for (int i = 0; i < b.count; i++) free(b.labels[i]);
        FreeFittedBox(&b.layout.fitted);
    }
    // The font is freed before the connection closes, since it belongs to that connection.
    if (b.font) XFreeFont(b.display, b.font);
    XCloseDisplay(b.display);
    return shown;
}

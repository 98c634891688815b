// The row box: a message box of the player's own on the X display, for more buttons than SDL's box
// takes. Its message stands above one row of buttons, all as wide as the widest label, in list
// order from left to right and right-aligned; each button is a window of its own (a click is a
// press and a release on the same button). Return and Escape choose the buttons flagged for them;
// the window manager's close is no choice. Its texts are Latin-1 characters, drawn with a core
// font, so no locale is needed to draw them.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <cstdlib>
#include <cstring>

#include "platform/linux/os_requester_internal.h"

static const char *const RowFontNames[] = {"-*-*-medium-r-normal--0-120-*-*-p-0-iso8859-1", "fixed"};

enum {
    ROW_MARGIN = 10,          // around the message and the row
    ROW_GAP = 16,             // between the message and the row
    ROW_LINE_SPACING = 2,
    ROW_LABEL_SIDES = 3,      // beside a label within its button
    ROW_LABEL_TOPS = 5,       // above and below it
    ROW_SPACING = 2,          // between two buttons
    ROW_BORDER = 1,           // around each button
    ROW_MIN_WIDTH = 200,
    ROW_BUTTON_WIDTH = 64,    // the least width of a button where the row has room for it
    ROW_MIN_LINES = 3,
    // Room kept free for the window manager's frame.
    ROW_FRAME_WIDTH = 10,
    ROW_FRAME_HEIGHT = 40
};

struct RowBox {
    Display *display;
    XFontStruct *font;
    Window window;
    GC gc;
    unsigned long text, face, pressedFace;
    int count;
    FittedBox fitted;
    // Latin-1 copies of the message and the labels, as drawn.
    char *message;
    char *labels[OS_REQ_MAX_BUTTONS];
    Window buttons[OS_REQ_MAX_BUTTONS];
    int buttonWidth, buttonHeight;
    int pressed, inside;   // the button held down (-1: none) and whether the pointer is on it
};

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

static void RowRoom(const SDL_Rect *area, const BoxFont *font, int count, BoxRoom *room)
{
    int buttonHeight = font->lineHeight + 2 * ROW_LABEL_TOPS + 2 * ROW_BORDER;
    int pitch = font->lineHeight + ROW_LINE_SPACING;
    room->lines = (area->h - ROW_FRAME_HEIGHT - 2 * ROW_MARGIN - ROW_GAP - buttonHeight) / pitch;
    if (room->lines < ROW_MIN_LINES) room->lines = ROW_MIN_LINES;
    int width = area->w - ROW_FRAME_WIDTH - 2 * ROW_MARGIN;
    room->textPixels = width;
    room->labelPixels = (width - (count - 1) * ROW_SPACING) / count - 2 * (ROW_LABEL_SIDES + ROW_BORDER);
    room->titlePixels = 0;
}

static int Width(const RowBox *b, const char *text, size_t length)
{
    return XTextWidth(b->font, text, (int)length);
}

static unsigned long Colour(Display *display, const char *name, unsigned long otherwise)
{
    XColor colour, exact;
    Colormap map = DefaultColormap(display, DefaultScreen(display));
    return XAllocNamedColor(display, map, name, &colour, &exact) ? colour.pixel : otherwise;
}

static void DrawMessage(RowBox *b)
{
    XSetForeground(b->display, b->gc, b->text);
    int pitch = b->font->ascent + b->font->descent + ROW_LINE_SPACING;
    int y = ROW_MARGIN + b->font->ascent;
    for (const char *line = b->message;; y += pitch) {
        const char *end = strchr(line, '\n');
        size_t length = end ? (size_t)(end - line) : strlen(line);
        XDrawString(b->display, b->window, b->gc, ROW_MARGIN, y, line, (int)length);
        if (!end) break;
        line = end + 1;
    }
}

static void DrawButton(RowBox *b, int i)
{
    int down = b->pressed == i && b->inside;
    XSetForeground(b->display, b->gc, down ? b->pressedFace : b->face);
    XFillRectangle(b->display, b->buttons[i], b->gc, 0, 0, (unsigned)b->buttonWidth, (unsigned)b->buttonHeight);
    XSetForeground(b->display, b->gc, b->text);
    size_t length = strlen(b->labels[i]);
    int x = (b->buttonWidth - Width(b, b->labels[i], length)) / 2 + down;
    XDrawString(b->display, b->buttons[i], b->gc, x, ROW_LABEL_TOPS + b->font->ascent + down, b->labels[i],
                (int)length);
}

static int ButtonOf(const RowBox *b, Window w)
{
    for (int i = 0; i < b->count; i++)
        if (b->buttons[i] == w) return i;
    return -1;
}

static void SetAtomProperty(Display *display, Window w, const char *name, const char *value)
{
    Atom atom = XInternAtom(display, value, False);
    XChangeProperty(display, w, XInternAtom(display, name, False), XA_ATOM, 32, PropModeReplace,
                    (unsigned char *)&atom, 1);
}

// Makes the window and its buttons, laid out for the fitted texts, in the middle of the area.
static void BuildWindow(RowBox *b, unsigned long parent, const SDL_Rect *area)
{
    Display *d = b->display;
    int lineHeight = b->font->ascent + b->font->descent;
    int textWidth = 0, lines = 0;
    for (const char *line = b->message;; lines++) {
        const char *end = strchr(line, '\n');
        size_t length = end ? (size_t)(end - line) : strlen(line);
        int w = Width(b, line, length);
        if (w > textWidth) textWidth = w;
        if (!end) break;
        line = end + 1;
    }
    int labelWidth = 0;
    for (int i = 0; i < b->count; i++) {
        int w = Width(b, b->labels[i], strlen(b->labels[i]));
        if (w > labelWidth) labelWidth = w;
    }
    b->buttonWidth = labelWidth + 2 * ROW_LABEL_SIDES;
    int most = (area->w - ROW_FRAME_WIDTH - 2 * ROW_MARGIN - (b->count - 1) * ROW_SPACING) / b->count - 2 * ROW_BORDER;
    if (b->buttonWidth < ROW_BUTTON_WIDTH && most > b->buttonWidth)
        b->buttonWidth = most < ROW_BUTTON_WIDTH ? most : ROW_BUTTON_WIDTH;
    b->buttonHeight = lineHeight + 2 * ROW_LABEL_TOPS;
    int outer = b->buttonWidth + 2 * ROW_BORDER;
    int rowWidth = b->count * outer + (b->count - 1) * ROW_SPACING;
    int width = (textWidth > rowWidth ? textWidth : rowWidth) + 2 * ROW_MARGIN;
    if (width < ROW_MIN_WIDTH) width = ROW_MIN_WIDTH;
    int textHeight = (lines + 1) * (lineHeight + ROW_LINE_SPACING);
    int height = ROW_MARGIN + textHeight + ROW_GAP + b->buttonHeight + 2 * ROW_BORDER + ROW_MARGIN;
    int x = area->x + (area->w - width) / 2, y = area->y + (area->h - height) / 2;
    if (x < area->x) x = area->x;
    if (y < area->y) y = area->y;

    int screen = DefaultScreen(d);
    XSetWindowAttributes attributes = {};
    attributes.background_pixel = Colour(d, "gray85", WhitePixel(d, screen));
    attributes.event_mask = ExposureMask | KeyPressMask | StructureNotifyMask;
    b->window = XCreateWindow(d, RootWindow(d, screen), x, y, (unsigned)width, (unsigned)height, 0,
                              CopyFromParent, InputOutput, CopyFromParent, CWBackPixel | CWEventMask, &attributes);
    attributes.background_pixel = b->face;
    attributes.border_pixel = Colour(d, "gray40", BlackPixel(d, screen));
    attributes.event_mask = ExposureMask | ButtonPressMask | ButtonReleaseMask | EnterWindowMask | LeaveWindowMask;
    int bx = width - ROW_MARGIN - rowWidth, by = height - ROW_MARGIN - b->buttonHeight - 2 * ROW_BORDER;
    for (int i = 0; i < b->count; i++, bx += outer + ROW_SPACING)
        b->buttons[i] = XCreateWindow(d, b->window, bx, by, (unsigned)b->buttonWidth, (unsigned)b->buttonHeight,
                                      ROW_BORDER, CopyFromParent, InputOutput, CopyFromParent,
                                      CWBackPixel | CWBorderPixel | CWEventMask, &attributes);
    b->gc = XCreateGC(d, b->window, 0, nullptr);
    XSetFont(d, b->gc, b->font->fid);

    // The title as Latin-1 (WM_NAME) and as UTF-8 (_NET_WM_NAME); a dialog of fixed size, transient
    // for the display it belongs to, placed where it is put.
    char *title = Utf8TextToLatin1(b->fitted.title, strlen(b->fitted.title));
    XStoreName(d, b->window, title ? title : "");
    free(title);
    XChangeProperty(d, b->window, XInternAtom(d, "_NET_WM_NAME", False), XInternAtom(d, "UTF8_STRING", False), 8,
                    PropModeReplace, (const unsigned char *)b->fitted.title, (int)strlen(b->fitted.title));
    SetAtomProperty(d, b->window, "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_DIALOG");
    if (parent) XSetTransientForHint(d, b->window, (Window)parent);
    XSizeHints size = {};
    size.flags = PPosition | PMinSize | PMaxSize;
    size.x = x;
    size.y = y;
    size.min_width = size.max_width = width;
    size.min_height = size.max_height = height;
    XSetWMNormalHints(d, b->window, &size);
    XWMHints hints = {};
    hints.flags = InputHint;
    hints.input = True;
    XSetWMHints(d, b->window, &hints);
    Atom close = XInternAtom(d, "WM_DELETE_WINDOW", False);
    XSetWMProtocols(d, b->window, &close, 1);
    XMapSubwindows(d, b->window);
    XMapRaised(d, b->window);
}

// The button flagged for the key (-1: none).
static int KeyButton(const RowBox *b, KeySym key)
{
    Uint32 flag = key == XK_Return || key == XK_KP_Enter ? SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT
                  : key == XK_Escape                      ? SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT
                                                          : 0;
    for (int i = 0; flag && i < b->count; i++)
        if (b->fitted.buttons[i].flags & flag) return i;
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
            if (e.xexpose.count > 0) break;
            if (e.xexpose.window == b->window) DrawMessage(b);
            else if ((i = ButtonOf(b, e.xexpose.window)) >= 0) DrawButton(b, i);
            break;
        case ButtonPress:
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
            if (b->inside && e.xbutton.window == b->buttons[i] && e.xbutton.x >= 0 && e.xbutton.y >= 0 &&
                e.xbutton.x < b->buttonWidth && e.xbutton.y < b->buttonHeight)
                return i;
            break;
        case EnterNotify:
        case LeaveNotify:
            if (b->pressed < 0 || e.xcrossing.window != b->buttons[b->pressed]) break;
            b->inside = e.type == EnterNotify;
            DrawButton(b, b->pressed);
            break;
        case KeyPress:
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
    BoxRoom room;
    int shown = -1;
    if (b.font) {
        MeasureRowFont(b.font, &widths);
        RowRoom(area, &widths, b.count, &room);
    }
    if (b.font && FitBox(box, &room, &widths, &b.fitted)) {
        int ok = (b.message = Utf8TextToLatin1(b.fitted.message, strlen(b.fitted.message))) != nullptr;
        for (int i = 0; i < b.count; i++)
            ok = ok && (b.labels[i] = Utf8TextToLatin1(b.fitted.labels[i], strlen(b.fitted.labels[i])));
        if (ok) {
            int screen = DefaultScreen(b.display);
            b.text = BlackPixel(b.display, screen);
            b.face = Colour(b.display, "gray95", WhitePixel(b.display, screen));
            b.pressedFace = Colour(b.display, "gray70", BlackPixel(b.display, screen));
            BuildWindow(&b, parent, area);
            int clicked = RunRowBox(&b);
            if (clicked >= 0) *chosen = b.fitted.buttons[clicked].buttonid;
            XFreeGC(b.display, b.gc);
            XDestroyWindow(b.display, b.window);
            shown = 0;
        }
        free(b.message);
        for (int i = 0; i < b.count; i++) free(b.labels[i]);
        FreeFittedBox(&b.fitted);
    }
    if (b.font) XFreeFont(b.display, b.font);
    XCloseDisplay(b.display);
    return shown;
}

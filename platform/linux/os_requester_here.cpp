// A message box shown by the process that asks for it (the requester process, or the player when
// none could show it): its texts cut to what the screen holds in the font the box draws them
// with, then SDL's box, or under X the row box for more buttons than SDL's box takes or holds in a
// row on the screen.
#include <SDL.h>
#include <cstring>

#include "platform/linux/os_requester_internal.h"

// SDL's X11 box puts 46 pixels beside its message's lines; its buttons are as wide as their
// labels, at least 64 pixels, with 42 between and beside them and 21 more; 130 pixels lie above
// and below the lines, which are a little more than a line of the font apart. The room keeps more
// than that free, the window manager's frame among it.
enum {
    SDLBOX_TEXT_SIDES = 80,
    SDLBOX_ROW_SIDES = 60,
    SDLBOX_BUTTON_SIDES = 50,
    SDLBOX_MIN_BUTTON = 64,
    SDLBOX_FRAME_HEIGHT = 160,
    SDLBOX_LINE_SPACING = 4,
    SDLBOX_MIN_LINES = 3,
    SDLBOX_MIN_TEXT = 200,
    // Without a font to measure (another video driver than X11's): widths assumed.
    SDLBOX_CHAR_PIXELS = 10,
    SDLBOX_LINE_PIXELS = 26
};

static void SdlBoxRoom(const SDL_Rect *area, const BoxFont *font, int buttons, BoxRoom *room)
{
    room->lines = (area->h - SDLBOX_FRAME_HEIGHT) / (font->lineHeight + SDLBOX_LINE_SPACING);
    if (room->lines < SDLBOX_MIN_LINES) room->lines = SDLBOX_MIN_LINES;
    room->textPixels = area->w - SDLBOX_TEXT_SIDES;
    if (room->textPixels < SDLBOX_MIN_TEXT) room->textPixels = SDLBOX_MIN_TEXT;
    room->labelPixels = buttons > 0 ? (area->w - SDLBOX_ROW_SIDES) / buttons - SDLBOX_BUTTON_SIDES : 0;
    room->titlePixels = 0;
}

int ShowBoxHere(const SDL_MessageBoxData *box, int *chosen)
{
    *chosen = -1;
    const char *driver = SDL_WasInit(SDL_INIT_VIDEO) ? SDL_GetCurrentVideoDriver() : nullptr;
    int x11 = driver && strcmp(driver, "x11") == 0;
    SDL_Rect area;
    BoxArea(box->window, &area);
    // SDL's box makes no button narrower than its least width, nor the row narrower than they are.
    int sdlBoxHolds = box->numbuttons <= SDLBOX_MAX_BUTTONS &&
                      box->numbuttons * (SDLBOX_MIN_BUTTON + SDLBOX_BUTTON_SIDES) + SDLBOX_ROW_SIDES <= area.w;
    if (x11 && !sdlBoxHolds) return ShowRowBox(box, WindowXid(box->window), &area, chosen);
    BoxFont font;
    if (!x11 || !MeasureSdlBoxFont(&font)) FixedBoxFont(&font, SDLBOX_CHAR_PIXELS, SDLBOX_LINE_PIXELS);
    BoxRoom room;
    SdlBoxRoom(&area, &font, box->numbuttons, &room);
    FittedBox fitted;
    if (!FitBox(box, &room, &font, &fitted)) return -1;
    int shown = SDL_ShowMessageBox(&fitted.box, chosen) == 0 ? 0 : -1;
    FreeFittedBox(&fitted);
    return shown;
}

// Where the pointer is relative to a window's content area, inside the window or not.
#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib-xcb.h>
#include <xcb/xcb.h>
#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "platform/linux/os_internal.h"

void OsPointerInWindow(const OsWindowRecord *win, int32_t *x, int32_t *y)
{
    *x = win->mouseX;
    *y = win->mouseY;
    if (!OsHasRealDisplay() || !win->window) return;
    // SDL reports motion only inside the window (clamped to its edge as the pointer leaves) and
    // keeps the global position of the last motion it saw, so the server is asked.
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(win->window, &info) && info.subsystem == SDL_SYSWM_X11) {
        // Asked through the XCB layer: the events read on the way to the answer wait there for
        // the pump's next take, where a backlog of input is trimmed as it is read, instead of
        // the client library reading everything the server sends meanwhile.
        xcb_connection_t *c = XGetXCBConnection(info.info.x11.display);
        xcb_query_pointer_reply_t *r =
            xcb_query_pointer_reply(c, xcb_query_pointer(c, (xcb_window_t)info.info.x11.window), nullptr);
        if (r) {
            *x = r->win_x;
            *y = r->win_y;
            free(r);
        }
        return;
    }
    int gx, gy, wx, wy;
    SDL_GetGlobalMouseState(&gx, &gy);
    SDL_GetWindowPosition(win->window, &wx, &wy);
    // (in 64 bits, held within 32: the window may lie far off the screen)
    *x = (int32_t)std::clamp<int64_t>((int64_t)gx - wx, INT32_MIN, INT32_MAX);
    *y = (int32_t)std::clamp<int64_t>((int64_t)gy - wy, INT32_MIN, INT32_MAX);
}

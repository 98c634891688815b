// Screen modes: switching between windowed and full-screen operation, the full-screen size of
// the first display, and the backfill display that covers the screen behind the displays.
#include <cstring>

#include "display/bgpic.h"
#include "display/display.h"
#include "display/display_pending.h"
#include "display/display_modes.h"
#include "platform/os.h"
#include "runtime/preproc_objects.h"
#include "runtime/settings.h"
#include "runtime/vm/api.h"

// When non-zero, SwitchScreenMode handles the applet's backfill as if none were set, so full
// screen gets only a plain colour backfill and windowed mode gets none.
int IgnoreAppletBackfill = 0;

// Returns 0 in every case, and may set DISPF_BORDERLESS on d. Example: a 640x480 display with
// borders[2]=8 and borders[3]=30 has a 648x510 frame. A 640x480 request is too small for the
// frame, so the borders are dropped and the result is 640x480. An 800x600 request fits the frame
// and gives 800x600.
int FitDisplayToScreen(AppletRecord *applet, DisplayRecord *d, int32_t *width, int32_t *height)
{
    int32_t borders[4];
    OsGetBorderSizes(d->flags, borders);
    int32_t frameW = d->width + borders[2], frameH = d->height + borders[3];
    // Without an applet both values are -1, so no request is made and the frame size is returned.
    int32_t reqW = applet ? applet->scrWidth : -1, reqH = applet ? applet->scrHeight : -1;
    // A zero request is replaced by an OS attribute value. A negative request stays negative and
    // turns the request off.
    if (reqW == 0) OsGetAttr(nullptr, 14, &reqW, nullptr);
    if (reqH == 0) OsGetAttr(nullptr, 15, &reqH, nullptr);
    int requested = reqW > 0 && reqH > 0;
    if (requested && frameW <= reqW && frameH <= reqH) {
        *width = reqW;
        *height = reqH;
    } else if (requested && !(d->flags & DISPF_BORDERLESS) && d->width <= reqW && d->height <= reqH) {
        d->flags |= DISPF_BORDERLESS;
        *width = reqW;
        *height = reqH;
    } else {
        *width = frameW;
        *height = frameH;
    }
    return 0;
}

void AppletBackfill(const AppletRecord *applet, BackfillSettings *s)
{
    // Without an applet the caller receives these zeroed settings.
    memset(s, 0, sizeof *s);
    if (!applet) return;
    s->kind = applet->backfillKind;
    s->color1 = applet->backfillStartColor;
    s->color2 = applet->backfillEndColor;
    s->x = applet->backfillPicX;
    s->y = applet->backfillPicY;
    s->brush = applet->backfillBrushId;
    // Copies the file name into the fixed field, truncated if needed and always terminated.
    snprintf(s->brushFile, sizeof s->brushFile, "%s", applet->backfillBrushFile);
    s->scale = applet->scalePicture;
    // Every applet-derived setting hides the menu bar, so CreateDisplayBGPic adds no menu offset
    // for them.
    s->hideMenuBar = 1;
}

// The handle a creating command called with a Nil id left on the stack top (popped).
static void *TakeHandle(lua_State *L)
{
    // Expects the handle as userdata on top of the stack. Popping it keeps the stack balanced for
    // the next call.
    void *h = lua_touserdata(L, -1);
    lua_pop(L, 1);
    return h;
}

// The brush of a texture or picture backfill: loaded from its file or copied from a brush.
static int MakeBackfillBrush(lua_State *L, const BackfillSettings *s, int32_t w, int32_t h, void **brush)
{
    // A non-empty file name takes precedence over the brush id.
    int code = s->brushFile[0] ? CallScriptFunction(L, "LoadBrush", 1, 2, CSF_NIL, CSF_TEXT, s->brushFile)
                               : CallScriptFunction(L, "CopyBrush", 1, 2, CSF_UINT, s->brush, CSF_NIL);
    if (code) return code;
    *brush = TakeHandle(L);
    // Recorded before any scaling, so the next mode switch frees the brush even if ScaleBrush
    // fails.
    Backfill.brush = {0, *brush};
    Backfill.brushMade = 1;
    // Scales to w x h, the screen size minus any menu height.
    if (s->kind == BACKFILL_PICTURE && s->scale)
        return CallScriptFunction(L, "ScaleBrush", 0, 3, CSF_POINTER, *brush, CSF_INT, w, CSF_INT, h);
    return 0;
}

int CreateDisplayBGPic(lua_State *L, const BackfillSettings *s)
{
    static const char *const needed[] = {"CreateBGPic", "CreateGradientBGPic", "CreateTexturedBGPic",
                                         "LoadBrush", "CopyBrush", "ScaleBrush", "CreateDisplay"};
    // If any command is missing, this returns 0 with no backfill. Missing libraries count as
    // success, not as an error.
    for (const char *name : needed)
        if (!CommandRegistered(L, name)) return 0;   // the backfill needs the bgpic and brush libraries
    int32_t menu = 0, w = 0, h = 0;
    OsGetAttr(nullptr, 14, &w, nullptr);
    OsGetAttr(nullptr, 15, &h, nullptr);
    // The menu height is read only when the bar stays visible. It shortens the picture and becomes
    // the display's y position.
    if (!s->hideMenuBar) OsGetAttr(nullptr, 22, &menu, nullptr);
    h -= menu;
    void *brush = nullptr;
    int code = 0;
    // The brush is made first because the textured picture uses it and a picture backfill draws
    // it.
    if ((s->kind == BACKFILL_TEXTURE || s->kind == BACKFILL_PICTURE) && (code = MakeBackfillBrush(L, s, w, h, &brush)))
        return code;
    // A picture backfill whose color2 is not -1 gets a gradient behind the brush drawn at (x, y).
    if (s->kind == BACKFILL_GRADIENT || (s->kind == BACKFILL_PICTURE && s->color2 != -1))
        code = CallScriptFunction(L, "CreateGradientBGPic", 1, 6, CSF_NIL, CSF_INT, 0, CSF_UINT, (uint32_t)s->color1,
                                  CSF_UINT, (uint32_t)s->color2, CSF_INT, w, CSF_INT, h);
    else if (s->kind == BACKFILL_TEXTURE)
        code = CallScriptFunction(L, "CreateTexturedBGPic", 1, 4, CSF_NIL, CSF_POINTER, brush, CSF_INT, w, CSF_INT, h);
    else
        code = CallScriptFunction(L, "CreateBGPic", 1, 4, CSF_NIL, CSF_INT, w, CSF_INT, h, CSF_UINT,
                                  (uint32_t)(s->color1 == -1 ? 0 : s->color1));
    if (code) return code;
    void *bgpic = TakeHandle(L);
    Backfill.bgpic = {0, bgpic};
    Backfill.bgpicMade = 1;
    if (s->kind == BACKFILL_PICTURE) DrawBrushOnBGPic(L, brush, bgpic, s->x, s->y);

    // Calls createdisplay(nil, options). The options table carries the bgpic, a fixed borderless
    // frame and a hidden pointer.
    lua_pushstring(L, "createdisplay");
    lua_gettable(L, LUA_GLOBALSINDEX);
    lua_pushnil(L);
    lua_newtable(L);
    SetFieldInt(L, "y", menu);
    SetFieldInt(L, "borderless", 1);
    SetFieldInt(L, "fixed", 1);
    lua_pushstring(L, "bgpic");
    lua_pushlightuserdata(L, bgpic);
    lua_settable(L, -3);
    SetFieldInt(L, "hidepointer", 1);
    SetFieldInt(L, "private1", 1);
    // Two arguments and one result, which is the new display's handle.
    if ((code = lua_call(L, 2, 1))) return code;
    Backfill.display = {0, TakeHandle(L)};
    Backfill.displayMade = 1;
    return 0;
}

// Calls the freeing command of a backfill object when it was made.
static void FreeBackfillObject(lua_State *L, int *made, const ObjectId *id, const char *command)
{
    // The flag is cleared before the call, so repeated calls free each object only once.
    if (!*made) return;
    *made = 0;
    CallScriptFunction(L, command, 0, 1, CSF_OBJECTID, id);
}

// Closes every open window (remembering it) for a mode switch.
static void CloseForModeSwitch(void)
{
    for (DisplayRecord *d = DisplayList; d; d = d->next) {
        // Displays that were closed get 0 here, so ReopenAfterSwitch skips them unless they are
        // backdrops.
        d->reopenPending = d->state != DISPSTATE_CLOSED;
        if (d->reopenPending) {
            // CloseDisplayWindow may change activate. Restoring it lets the reopen use the value
            // from before the switch.
            int activate = d->activate;
            CloseDisplayWindow(d);
            d->activate = activate;
        }
    }
}

// Opens the windows closed for the switch again; with a mode given, the frames follow it.
static int ReopenAfterSwitch(lua_State *L, int fullScreen, int adjustFrames)
{
    int result = 0;
    for (DisplayRecord *d = DisplayList; d; d = d->next) {
        if (!d->reopenPending && !d->backdrop) continue;
        d->reopenPending = 0;
        // Going full screen makes the frame centred, borderless, fixed and not sizeable. Going
        // back to windowed mode restores the borders and lets the window move.
        if (adjustFrames && !d->backdrop) {
            d->x = d->y = POS_CENTER;
            if (fullScreen) d->flags = (d->flags | DISPF_BORDERLESS | DISPF_FIXED) & ~DISPF_SIZEABLE;
            else d->flags &= ~(DISPF_BORDERLESS | DISPF_FIXED);
        }
        // Windows that are still open keep their new flags but are not opened again.
        if (d->state != DISPSTATE_CLOSED) continue;
        int code = OpenWindowForDisplay(L, d, d->activate);
        // Keeps only the first error and still reopens the remaining displays.
        if (code && !result) result = code;
    }
    return result;
}

static int SwitchScreenMode(lua_State *L, int fullScreen, int32_t width, int32_t height)
{
    int32_t sw = 0, sh = 0;
    OsGetAttr(nullptr, 14, &sw, nullptr);
    OsGetAttr(nullptr, 15, &sh, nullptr);
    // Nothing happens if full screen is already active at this exact size, or if windowed mode is
    // requested while windowed. Full screen at another size switches again.
    if ((fullScreen && ScreenModeSwitched && width == sw && height == sh) || (!fullScreen && !ScreenModeSwitched))
        return 0;
    int token = 0;
    OsFadeOut(&token, 1);
    CloseForModeSwitch();
    if (fullScreen) {
        AppletRecord *applet = L ? GetAppletRecord(L) : nullptr;
        int32_t depth = applet && applet->depth > 0 ? applet->depth : 0;
        int code = OsSetScreenMode(width, height, depth);
        if (code) {
            // Nothing was switched: the displays come back as they were before the error.
            ReopenAfterSwitch(L, 0, 0);
            OsFadeIn(token, 1);
            return code;
        }
        ScreenModeSwitched = 1;
    } else {
        OsRestoreScreenMode();
        ScreenModeSwitched = 0;
    }
    // Frees in reverse order of creation: the display, which uses the bgpic, goes before the bgpic
    // and the brush.
    FreeBackfillObject(L, &Backfill.displayMade, &Backfill.display, "FreeDisplay");
    FreeBackfillObject(L, &Backfill.bgpicMade, &Backfill.bgpic, "FreeBGPic");
    FreeBackfillObject(L, &Backfill.brushMade, &Backfill.brush, "FreeBrush");

    BackfillSettings s;
    AppletBackfill(L ? GetAppletRecord(L) : nullptr, &s);
    if (IgnoreAppletBackfill || s.kind == BACKFILL_NONE) {
        memset(&s, 0, sizeof s);
        // Full screen still gets a plain colour backfill whose colour value is 0.
        if (fullScreen) {
            s.kind = BACKFILL_COLOR;
            s.hideMenuBar = 1;
        }
    }
    int code = 0;
    if (s.kind != BACKFILL_NONE) {
        OsSetUIMode(fullScreen ? 2 : 1);
        code = CreateDisplayBGPic(L, &s);
    } else {
        OsSetUIMode(0);
    }
    // Runs after the backfill is created, so the new backfill display exists before the other
    // windows reopen.
    int reopen = ReopenAfterSwitch(L, fullScreen, 1);
    OsFadeIn(token, 1);
    // A backfill error takes precedence over a reopen error.
    return code ? code : reopen;
}

// The switch holds the script for its fades and the windows' reopening; the input from before it
// is served afterwards, so that time does not count towards its age.
int ReopenDisplays(lua_State *L, int fullScreen, int32_t width, int32_t height)
{
    OsTimeVal start;
    // The time is taken before the fades so OsInputHeld can account for the time the switch held
    // the script.
    OsGetSysTime(&start);
    int code = SwitchScreenMode(L, fullScreen, width, height);
    OsInputHeld(&start);
    return code;
}

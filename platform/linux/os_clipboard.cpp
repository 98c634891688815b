// The clipboard: under X11 its kind and text through the player's own X connection
// (os_clipboard_x11.cpp), elsewhere text through SDL's clipboard (which SDL keeps inside the
// process under the dummy video driver) and kinds through the helper programs of
// os_clipboard_helper.cpp; pictures through the helpers; and the change notification that the
// event pump triggers on focus. Putting text is SDL's everywhere.
#include <SDL.h>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/linux/os_clipboard_internal.h"
#include "platform/linux/os_internal.h"
#include "platform/linux/os_requester_internal.h"
#include "platform/os.h"

static OsClipboardChangeFunc ChangeHandler = nullptr;
static uint64_t LastTextHash = 0;
static int LastTextHashKnown = 0;
// A focus gain came while the clipboard was being looked at: it is looked at again afterwards.
static int FocusLookMissed = 0;
// ReadText's answer when nothing is known (the player is to stop, or a look runs already).
enum { CLIP_UNKNOWN = -1 };

void OsSetClipboardChangeHandler(OsClipboardChangeFunc handler)
{
    ChangeHandler = handler;
}

// FNV-1a over the text's bytes.
static uint64_t HashText(const char *text)
{
    uint64_t h = 14695981039346656037ull;
    for (const unsigned char *p = (const unsigned char *)text; *p; p++) h = (h ^ *p) * 1099511628211ull;
    return h;
}

// Remembers the text now on the clipboard; 1 when it differs from the last one seen or set.
static int NoteText(const char *utf8)
{
    uint64_t h = HashText(utf8 ? utf8 : "");
    int changed = LastTextHashKnown && h != LastTextHash;
    LastTextHash = h;
    LastTextHashKnown = 1;
    return changed;
}

static void TellChanged(void)
{
    if (ChangeHandler) ChangeHandler();
}

// SDL's clipboard lives in its video subsystem.
static int ClipboardReady(void)
{
    return OsInitVideo() == 0;
}

// The time by which a look at the clipboard that begins now ends (monotonic microseconds).
static int64_t LookEnd(void)
{
    return OsMonotonicMicros() + CLIPBOARD_LOOK_MICROS;
}

// The clipboard's text as UTF-8 (malloc'd), "" when it holds none: 0, 1000, 1364 (no X server),
// 1365 (an owner that did not answer by `until`, or whose answer can't be read), or CLIP_UNKNOWN.
static int ReadText(char **utf8, int64_t until)
{
    *utf8 = nullptr;
    if (!XClipUsable()) {
        char *text = SDL_GetClipboardText();
        if (!text) return 1365;
        *utf8 = strdup(text);
        SDL_free(text);
        return *utf8 ? 0 : 1000;
    }
    switch (XClipText(utf8, until)) {
    case XCLIP_OK:
        return 0;
    case XCLIP_REFUSED:
        *utf8 = strdup("");
        return *utf8 ? 0 : 1000;
    case XCLIP_NO_CONNECTION:
        return 1364;
    case XCLIP_STOPPED:
        return CLIP_UNKNOWN;
    default:
        return 1365;
    }
}

// A focus gain while this look waits gets one more look, by the same time.
static void LookAtFocus(int64_t until)
{
    for (int look = 0; look < 2; look++) {
        FocusLookMissed = 0;
        char *utf8;
        // Nothing known: the text last seen stays.
        if (ReadText(&utf8, until)) return;
        int changed = NoteText(utf8);
        free(utf8);
        if (changed) TellChanged();
        if (!FocusLookMissed) return;
    }
}

// The looks of the clipboard wait for its owner serving the windows; the input they take is held
// for the script (OsHoldInputBegin).
static void LookAfterFocus(int64_t until)
{
    if (!OsVideoStarted()) return;
    if (XClipLooking() || ClipboardHelperRunning()) {
        FocusLookMissed = 1;
        return;
    }
    OsInputHold hold = OsHoldInputBegin();
    LookAtFocus(until);
    OsHoldInputEnd(&hold);
}

void OsClipboardFocusGained(void)
{
    LookAfterFocus(LookEnd());
}

// A focus gain while a command looked at the clipboard is looked at now, by the time the
// command's own look ends: an owner that kept the command waiting does not keep it longer.
static void LookAfterMissedFocus(int64_t until)
{
    if (FocusLookMissed) LookAfterFocus(until);
}

// UTF-8 -> Latin-1 with every CR LF and every lone CR made one line feed.
static char *ClipboardTextToLatin1(const char *utf8)
{
    char *text = Utf8TextToLatin1(utf8, strlen(utf8));
    if (!text) return nullptr;
    char *o = text;
    for (const char *p = text; *p; p++) {
        if (*p == '\r') {
            *o++ = '\n';
            if (p[1] == '\n') p++;
        } else {
            *o++ = *p;
        }
    }
    *o = 0;
    return text;
}

// The clipboard's kind and, for a text when `text` is given, the text as UTF-8 (malloc'd); the
// offered types in *types where their list was read. An empty text counts as an empty clipboard:
// clearing leaves one on X11. 0, 1000, 1364 or 1365 (also when `until` passes first); when
// nothing is known, an empty clipboard.
static int LookAtClipboard(int *kind, char **text, std::vector<std::string> *types, int64_t until)
{
    *kind = OS_CLIP_EMPTY;
    if (text) *text = nullptr;
    if (!ClipboardReady()) return 1364;
    int listed = OS_CLIP_TEXT;
    if (XClipUsable()) {
        int r = XClipTargets(types, until);
        // An owner that gives no list has its text looked at.
        if (r == XCLIP_OK) listed = ClipboardKindOfTypes(*types);
        else if (r == XCLIP_NO_CONNECTION) return 1364;
        else if (r == XCLIP_STOPPED) return 0;
        else if (r != XCLIP_REFUSED) return 1365;
    } else {
        int helperKind = ClipboardHelperKind(types, until);
        if (helperKind >= 0) listed = helperKind;
    }
    if (listed != OS_CLIP_TEXT) {
        *kind = listed;
        return 0;
    }
    char *utf8;
    int code = ReadText(&utf8, until);
    if (code) return code == CLIP_UNKNOWN ? 0 : code;
    if (*utf8) *kind = OS_CLIP_TEXT;
    if (text && *utf8) *text = utf8;
    else free(utf8);
    return 0;
}

int OsPeekClipboard(int *kind)
{
    OsInputHold hold = OsHoldInputBegin();
    int64_t until = LookEnd();
    std::vector<std::string> types;
    int code = LookAtClipboard(kind, nullptr, &types, until);
    LookAfterMissedFocus(until);
    OsHoldInputEnd(&hold);
    return code;
}

void OsFreeClipboardData(OsClipboardData *data)
{
    if (!data) return;
    free(data->text);
    free(data->pixels);
    memset(data, 0, sizeof *data);
}

// The list, the text or the picture and a missed focus's look, all by one time.
static int GetClipboard(OsClipboardData *data)
{
    memset(data, 0, sizeof *data);
    int64_t until = LookEnd();
    int kind;
    char *utf8;
    // The picture is read in a type of the list that made it a picture.
    std::vector<std::string> types;
    int code = LookAtClipboard(&kind, &utf8, &types, until);
    if (!code) {
        data->kind = kind;
        if (kind == OS_CLIP_IMAGE) code = ClipboardHelperGetImage(types, data, until);
    }
    if (utf8) {
        NoteText(utf8);
        data->text = ClipboardTextToLatin1(utf8);
        free(utf8);
        if (!data->text) {
            data->kind = OS_CLIP_EMPTY;
            code = 1000;
        }
    }
    LookAfterMissedFocus(until);
    return code;
}

int OsSetClipboardText(const char *text)
{
    if (!ClipboardReady()) return 1368;
    char *utf8 = Latin1TextToUtf8(text ? text : "");
    if (!utf8) return 1000;
    int failed = SDL_SetClipboardText(utf8) != 0;
    if (!failed) NoteText(utf8);
    free(utf8);
    if (failed) return 1368;
    TellChanged();
    return 0;
}

int OsGetClipboard(OsClipboardData *data)
{
    OsInputHold hold = OsHoldInputBegin();
    int code = GetClipboard(data);
    OsHoldInputEnd(&hold);
    return code;
}

int OsSetClipboardImage(const uint32_t *pixels, int32_t width, int32_t height, int hasAlpha)
{
    if (!pixels || width <= 0 || height <= 0) return 1368;
    OsInputHold hold = OsHoldInputBegin();
    int code = ClipboardHelperPutImage(pixels, width, height, hasAlpha);
    if (!code) {
        NoteText("");
        TellChanged();
    }
    LookAfterMissedFocus(LookEnd());
    OsHoldInputEnd(&hold);
    return code;
}

int OsClearClipboard(void)
{
    if (!ClipboardReady()) return 1368;
    if (SDL_SetClipboardText("") != 0) return 1368;
    OsInputHold hold = OsHoldInputBegin();
    ClipboardHelperClear();
    NoteText("");
    TellChanged();
    LookAfterMissedFocus(LookEnd());
    OsHoldInputEnd(&hold);
    return 0;
}

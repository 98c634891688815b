// The clipboard's helper programs (os_clipboard_helper.cpp) and its X connection
// (os_clipboard_x11.cpp), used by os_clipboard.cpp.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct OsClipboardData;

// The longest a look at the clipboard waits for its owner (a command, or the look a focus gain
// asks for): every request of the look and every helper program that reads for it, together.
// The reads below take the time (monotonic microseconds) by which they end.
enum { CLIPBOARD_LOOK_MICROS = 5000000 };

// The kind a list of offered types gives (OS_CLIP_...), in the owner's order: the first type
// that is text or a picture decides; other contents alone give 4, and a list of nothing but
// the types that describe the selection itself (X11's TARGETS, TIMESTAMP ...) 0.
int ClipboardKindOfTypes(const std::vector<std::string> &types);
// The kind the helper's list of offered types (put in *types) gives (OS_CLIP_...), or -1 when
// there is no helper or its list can't be read in time (SDL's text clipboard then decides alone).
int ClipboardHelperKind(std::vector<std::string> *types, int64_t until);
// Reads the offered picture into data (pixels, width, height, hasAlpha), in the first of the
// picture types it decodes among `types`, the offered types whose kind was a picture. 0, 1000, or
// 1365 when it can't be read in time or decoded.
int ClipboardHelperGetImage(const std::vector<std::string> &types, OsClipboardData *data, int64_t until);
// Offers the picture as PNG. 0, 1000, or 1368 (also when there is no helper, and under X when
// no program took the clipboard).
int ClipboardHelperPutImage(const uint32_t *pixels, int32_t width, int32_t height, int hasAlpha);
// Empties the clipboard where the helper can (Wayland); elsewhere taking the text suffices.
void ClipboardHelperClear(void);
// Non-zero while a helper runs (the event pump goes on meanwhile). Nothing else may then ask the
// clipboard's owner: xclip serves one requester at a time and leaves unanswered what another asks
// while it hands on a large answer in increments, so a look of the player's own during a read
// would leave the helper waiting for an answer that never comes.
int ClipboardHelperRunning(void);

// The clipboard through the player's own X connection, used under SDL's X11 video driver
// (XClipUsable), whose own reading would spin while it waits for the owner and then take the
// clipboard. The answer of a look:
enum {
    XCLIP_OK = 0,
    XCLIP_REFUSED,         // there is no owner, or it has no such form of its contents
    XCLIP_NO_ANSWER,       // the owner did not answer in time
    XCLIP_FAILED,          // its answer can't be read (malformed, or too large)
    XCLIP_NO_CONNECTION,   // the X server can't be reached
    XCLIP_STOPPED          // nothing is known: the player is to stop, or a look runs already
};
int XClipUsable(void);
// Non-zero while a look waits for the owner (serving the windows meanwhile).
int XClipLooking(void);
// The names of the types the owner offers, in its order.
int XClipTargets(std::vector<std::string> *types, int64_t until);
// The owner's text as UTF-8 (malloc'd), asked for in each of X's text encodings in turn until the
// owner gives it in one; an answer of a type that is none of them is no text (XCLIP_FAILED).
int XClipText(char **utf8, int64_t until);
// Starts watching the clipboard's owner, the owner now in *owner: 1, or 0 when no change of it
// can be watched. XClipAwaitNewOwner then waits up to `millis` for an owner other than `before`,
// serving the windows and ending at a stop, and ends the watch: 1 when such an owner came.
int XClipWatchOwner(unsigned long *owner);
int XClipAwaitNewOwner(unsigned long before, int millis);
// Closes the connection (OsShutdown).
void XClipClose(void);

// X's text encodings (os_clipboard_xtext.cpp), in the order the clipboard's text is asked for:
// UTF-8, Latin-1, the older toolkits' compound text, the owner's own choice (TEXT) and C_STRING.
enum { XTEXT_UTF8, XTEXT_STRING, XTEXT_COMPOUND, XTEXT_TEXT, XTEXT_C_STRING, XTEXT_ENCODINGS };
// The name of an encoding's type, none for a number that is no encoding.
const char *XTextEncodingName(int encoding);
// The `size` bytes of a text in an encoding, up to the first zero byte among them, as UTF-8
// (malloc'd): compound text through Xlib's conversion on `display`, TEXT and C_STRING as UTF-8
// when the whole text is UTF-8, else as Latin-1. None when it can't be converted.
struct _XDisplay;
char *XTextToUtf8(struct _XDisplay *display, int encoding, const char *bytes, size_t size);

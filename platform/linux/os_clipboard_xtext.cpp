// The texts clipboard owners give under X, read by the type they come in: UTF8_STRING as it is,
// STRING as Latin-1, COMPOUND_TEXT (the older toolkits' text, character sets switched by escape
// sequences) through Xlib's conversion of text properties, and TEXT and C_STRING as the bytes they
// hold: UTF-8 when the whole text is, else Latin-1. Xlib converts compound text to UTF-8 from
// every character set in any locale, the C locale too: the process locale, which the player
// never changes, does not matter.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/linux/os_clipboard_internal.h"
#include "platform/linux/os_internal.h"
#include "platform/linux/os_requester_internal.h"

static char *FromUtf8(Display *, const std::string &text)
{
    return strdup(text.c_str());
}

static char *FromLatin1(Display *, const std::string &text)
{
    return Latin1TextToUtf8(text.c_str());
}

static char *FromUtf8OrLatin1(Display *, const std::string &text)
{
    return Latin1ToUtf8(text.c_str());
}

static char *FromCompoundText(Display *display, const std::string &text)
{
    // (Xlib counts in an int, the room for the converted text too: six bytes for each one)
    if (!display || text.size() > (size_t)INT_MAX / 6 - 1) return nullptr;
    XTextProperty property;
    property.value = (unsigned char *)text.data();
    property.encoding = XInternAtom(display, "COMPOUND_TEXT", False);
    property.format = 8;
    property.nitems = text.size();
    char **list = nullptr;
    int count = 0;
    // (a positive result counts the characters no character set it knows holds: they are left
    // out or given as a replacement, and the rest is the text)
    int result = Xutf8TextPropertyToTextList(display, &property, &list, &count);
    char *utf8 = result >= 0 ? strdup(count > 0 && list[0] ? list[0] : "") : nullptr;
    if (list) XFreeStringList(list);
    return utf8;
}

struct XTextEncoding {
    const char *name;
    char *(*read)(Display *display, const std::string &text);
};
// In the order the clipboard's text is asked for (see XTEXT_...).
static const XTextEncoding Encodings[XTEXT_ENCODINGS] = {
    {"UTF8_STRING", FromUtf8},       {"STRING", FromLatin1},     {"COMPOUND_TEXT", FromCompoundText},
    {"TEXT", FromUtf8OrLatin1},      {"C_STRING", FromUtf8OrLatin1},
};

const char *XTextEncodingName(int encoding)
{
    return encoding >= 0 && encoding < XTEXT_ENCODINGS ? Encodings[encoding].name : nullptr;
}

char *XTextToUtf8(struct _XDisplay *display, int encoding, const char *bytes, size_t size)
{
    if (encoding < 0 || encoding >= XTEXT_ENCODINGS) return nullptr;
    // The text ends at its first zero byte (compound text lists more texts after it).
    const void *zero = memchr(bytes, 0, size);
    std::string text(bytes, zero ? (size_t)((const char *)zero - bytes) : size);
    return Encodings[encoding].read(display, text);
}

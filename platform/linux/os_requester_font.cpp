// The widths of SDL's X11 message box font. The box draws its texts with a font set of one name,
// made in the locale of the process that shows it, and grows with them; measured here the same
// way, its texts can be cut to what the screen holds.
#include <X11/Xlib.h>
#include <cstring>

#include "platform/linux/os_requester_internal.h"

static const char SdlBoxFontName[] = "-*-*-medium-r-normal--*-120-*-*-*-*-*-*";

int MeasureSdlBoxFont(BoxFont *font)
{
    Display *display = XOpenDisplay(nullptr);
    if (!display) return 0;
    char **missing = nullptr, *fallback = nullptr;
    int missingCount = 0;
    XFontSet set = XCreateFontSet(display, SdlBoxFontName, &missing, &missingCount, &fallback);
    if (missing) XFreeStringList(missing);
    if (!set) {
        XCloseDisplay(display);
        return 0;
    }
    XFontSetExtents *extents = XExtentsOfFontSet(set);
    font->widest = extents->max_logical_extent.width;
    font->lineHeight = extents->max_logical_extent.height;
    for (int c = 1; c < 256; c++) {
        char utf8[2];
        int length = c < 0x80 ? 1 : 2;
        if (c < 0x80) {
            utf8[0] = (char)c;
        } else {
            utf8[0] = (char)(0xc0 | (c >> 6));
            utf8[1] = (char)(0x80 | (c & 0x3f));
        }
        XRectangle ink, logical;
        Xutf8TextExtents(set, utf8, length, &ink, &logical);
        font->width[c] = logical.width;
        if (font->width[c] > font->widest) font->widest = font->width[c];
    }
    // A character the font set cannot measure (one of no charset of the locale) counts as the
    // widest, whatever the box makes of it.
    font->width[0] = font->widest;
    for (int &w : font->width)
        if (w <= 0) w = font->widest;
    XFreeFontSet(display, set);
    XCloseDisplay(display);
    return font->widest > 0 && font->lineHeight > 0;
}

// A message box grows with its text and never wraps it: a text longer than the screen holds would
// make a box that cannot be shown. So what the screen holds is shown, and "..." tells that more
// was cut.
#include <SDL.h>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/linux/os_internal.h"
#include "platform/linux/os_requester_internal.h"

enum {
    // What a box takes per line and per character at most, and around its text (frame, margins,
    // the row of buttons).
    BOX_LINE_PIXELS = 30,
    BOX_CHAR_PIXELS = 10,
    BOX_FRAME_WIDTH = 80,
    BOX_FRAME_HEIGHT = 160,
    // The screen assumed when none can be asked.
    BOX_SCREEN_WIDTH = 1024,
    BOX_SCREEN_HEIGHT = 768,
    BOX_MIN_LINES = 3,
    BOX_MIN_COLUMNS = 20
};

static const char Cut[] = "...";

void BoxTextLimits(int *lines, int *columns)
{
    SDL_Rect area = {0, 0, BOX_SCREEN_WIDTH, BOX_SCREEN_HEIGHT};
    if (OsVideoStarted()) {
        SDL_Window *parent = RequesterParent();
        int index = parent ? SDL_GetWindowDisplayIndex(parent) : 0;
        SDL_Rect usable;
        if (SDL_GetDisplayUsableBounds(index < 0 ? 0 : index, &usable) == 0 && usable.w > 0 && usable.h > 0)
            area = usable;
    }
    *lines = (area.h - BOX_FRAME_HEIGHT) / BOX_LINE_PIXELS;
    *columns = (area.w - BOX_FRAME_WIDTH) / BOX_CHAR_PIXELS;
    if (*lines < BOX_MIN_LINES) *lines = BOX_MIN_LINES;
    if (*columns < BOX_MIN_COLUMNS) *columns = BOX_MIN_COLUMNS;
}

// The byte offset at which character `k` of the UTF-8 text (of `length` bytes) begins; the length
// when it has no more than k characters.
static size_t OffsetOfCharacter(const char *text, size_t length, int k)
{
    int characters = 0;
    for (size_t i = 0; i < length; i++) {
        if (((unsigned char)text[i] & 0xc0) == 0x80) continue;   // within a character
        if (characters++ == k) return i;
    }
    return length;
}

// Appends one line of UTF-8 text, cut to `columns` characters, "..." among them, when longer.
static void AddLine(std::string &out, const char *line, size_t length, int columns)
{
    if (OffsetOfCharacter(line, length, columns) == length) {
        out.append(line, length);
        return;
    }
    out.append(line, OffsetOfCharacter(line, length, columns - (int)(sizeof Cut - 1)));
    out.append(Cut);
}

char *FitBoxText(const char *text, int lines, int columns)
{
    std::string out;
    int line = 0;
    for (const char *p = text;; line++) {
        const char *end = strchr(p, '\n');
        size_t length = end ? (size_t)(end - p) : strlen(p);
        if (line == lines - 1 && end) {
            // More lines than fit: the last one that fits says so.
            out.append(Cut);
            break;
        }
        AddLine(out, p, length, columns);
        if (!end) break;
        out.push_back('\n');
        p = end + 1;
    }
    return strdup(out.c_str());
}

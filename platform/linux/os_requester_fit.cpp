// A message box grows with its texts and never wraps them: a text wider or longer than the screen
// would make a box that cannot be shown whole. So each text keeps what fits of it, measured in
// pixels with the widths of the font the box draws it with, and "..." tells that more was cut.
#include <SDL.h>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/linux/os_requester_internal.h"

enum {
    // The screen assumed when none can be asked.
    BOX_SCREEN_WIDTH = 1024,
    BOX_SCREEN_HEIGHT = 768
};

static const char Cut[] = "...";

void FixedBoxFont(BoxFont *font, int charPixels, int linePixels)
{
    for (int &w : font->width) w = charPixels;
    font->widest = charPixels;
    font->lineHeight = linePixels;
}

void BoxArea(SDL_Window *near, SDL_Rect *area)
{
    *area = {0, 0, BOX_SCREEN_WIDTH, BOX_SCREEN_HEIGHT};
    if (!SDL_WasInit(SDL_INIT_VIDEO)) return;
    int index = near ? SDL_GetWindowDisplayIndex(near) : 0;
    SDL_Rect usable;
    if (SDL_GetDisplayUsableBounds(index < 0 ? 0 : index, &usable) == 0 && usable.w > 0 && usable.h > 0)
        *area = usable;
}

// The width of the character at p (of at most `left` bytes) and its length in bytes: a byte that
// starts no valid sequence is one character as wide as the widest.
static int CharacterWidth(const BoxFont *font, const char *p, size_t left, int *bytes)
{
    unsigned codepoint;
    *bytes = DecodeUtf8((const unsigned char *)p, left, &codepoint);
    if (*bytes == 0) {
        *bytes = 1;
        return font->widest;
    }
    return codepoint < 256 ? font->width[codepoint] : font->widest;
}

// Appends one line of UTF-8 text (`length` bytes, no line feed) cut to `pixels`: when it is wider,
// the longest start that leaves room for "..." and then "..."; with no room for "..." beside a
// character, the longest start that fits, at least one character.
static void AddLine(std::string &out, const char *line, size_t length, int pixels, const BoxFont *font)
{
    long cutWidth = 0;
    for (const char *c = Cut; *c; c++) cutWidth += font->width[(unsigned char)*c];
    long width = 0;
    size_t withCut = 0, fits = 0, at = 0;
    while (at < length) {
        int bytes;
        int w = CharacterWidth(font, line + at, length - at, &bytes);
        if (width + w + cutWidth <= pixels) withCut = at + (size_t)bytes;
        if (width + w > pixels) break;
        width += w;
        at += (size_t)bytes;
        fits = at;
    }
    if (at == length) {
        out.append(line, length);
        return;
    }
    if (withCut > 0) {
        out.append(line, withCut);
        out.append(Cut);
        return;
    }
    int first;
    if (fits == 0) CharacterWidth(font, line, length, &first), fits = (size_t)first;
    out.append(line, fits);
}

long BoxTextWidth(const char *text, size_t length, const BoxFont *font)
{
    long width = 0;
    for (size_t at = 0; at < length;) {
        int bytes;
        width += CharacterWidth(font, text + at, length - at, &bytes);
        at += (size_t)bytes;
    }
    return width;
}

// A copy of the text in which each of the characters `blanks` names is a space: the box's font
// draws no such control character.
static std::string Blanked(const char *text, const char *blanks)
{
    std::string copy = text;
    for (char &c : copy)
        if (c && strchr(blanks, c)) c = ' ';
    return copy;
}

char *FitBoxText(const char *text, int lines, int pixels, const BoxFont *font)
{
    std::string blanked = Blanked(text, "\t\r");
    std::string out;
    int line = 0;
    for (const char *p = blanked.c_str();; line++) {
        const char *end = strchr(p, '\n');
        size_t length = end ? (size_t)(end - p) : strlen(p);
        if (line == lines - 1 && end) {
            // More lines than fit: the last one that fits says so.
            out.append(Cut);
            break;
        }
        AddLine(out, p, length, pixels, font);
        if (!end) break;
        out.push_back('\n');
        p = end + 1;
    }
    return strdup(out.c_str());
}

char *FitBoxLine(const char *text, int pixels, const BoxFont *font)
{
    std::string line = Blanked(text, "\n\t\r");
    std::string out;
    AddLine(out, line.data(), line.size(), pixels, font);
    return strdup(out.c_str());
}

int FitBox(const SDL_MessageBoxData *in, const BoxRoom *room, const BoxFont *font, FittedBox *out)
{
    memset(out, 0, sizeof *out);
    if (in->numbuttons < 0 || in->numbuttons > OS_REQ_MAX_BUTTONS) return 0;
    out->box = *in;
    out->box.buttons = out->buttons;
    out->title = room->titlePixels > 0 ? FitBoxLine(in->title, room->titlePixels, font) : strdup(in->title ? in->title : "");
    out->message = FitBoxText(in->message ? in->message : "", room->lines, room->textPixels, font);
    int ok = out->title && out->message;
    for (int i = 0; i < in->numbuttons; i++) {
        out->buttons[i] = in->buttons[i];
        out->labels[i] = FitBoxLine(in->buttons[i].text ? in->buttons[i].text : "", room->labelPixels, font);
        out->buttons[i].text = out->labels[i];
        ok = ok && out->labels[i];
    }
    out->box.title = out->title;
    out->box.message = out->message;
    if (!ok) FreeFittedBox(out);
    return ok;
}

void FreeFittedBox(FittedBox *box)
{
    free(box->title);
    free(box->message);
    for (char *&label : box->labels) {
        free(label);
        label = nullptr;
    }
    box->title = box->message = nullptr;
}

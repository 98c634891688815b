// Fuzz target of the requester answers (the KV_REQUESTER_ANSWERS file): any bytes as answers,
// taken by every kind of requester in turn, as helper output through the UTF-8 reader, as a
// message box's text and as a title cut to what a box holds in a font whose widths come from the
// input too, and as the message and the '|'-separated labels of a row box laid out on a screen
// whose size comes from the input.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include <fcntl.h>
#include <unistd.h>

#include "platform/linux/os_requester_internal.h"
#include "platform/os.h"

// Whether the line of UTF-8 text (up to a line feed) is no wider than `pixels`, is only one
// character (at least that much of a text is kept) or is the "..." that stands for cut lines.
static int Fits(const char *line, int pixels, const BoxFont *font)
{
    size_t length = strcspn(line, "\n");
    if (length == 3 && strncmp(line, "...", 3) == 0) return 1;
    long width = 0;
    int characters = 0;
    for (size_t at = 0; at < length; characters++) {
        unsigned codepoint;
        int bytes = DecodeUtf8((const unsigned char *)line + at, length - at, &codepoint);
        width += bytes == 0 || codepoint > 255 ? font->widest : font->width[codepoint];
        at += bytes ? (size_t)bytes : 1;
    }
    return width <= pixels || characters <= 1;
}

// The row box for the labels between the input's '|' (up to a requester's most buttons) on a
// screen of 320 x 240 to 2367 x 1263: every button lies in the box, in list order, one row after
// another, and the box with the window manager's frame within the screen wherever a row of
// buttons and a line of the message fit it.
static void LayBox(const std::string &input, const BoxFont *font, size_t size)
{
    std::vector<std::string> labels;
    for (size_t from = 0; labels.size() < OS_REQ_MAX_BUTTONS;) {
        size_t bar = input.find('|', from);
        labels.push_back(input.substr(from, bar == std::string::npos ? std::string::npos : bar - from));
        if (bar == std::string::npos) break;
        from = bar + 1;
    }
    SDL_MessageBoxButtonData buttons[OS_REQ_MAX_BUTTONS];
    for (size_t i = 0; i < labels.size(); i++) buttons[i] = {0, (int)i, labels[i].c_str()};
    SDL_MessageBoxData box = {};
    box.title = input.c_str();
    box.message = input.c_str();
    box.numbuttons = (int)labels.size();
    box.buttons = buttons;
    SDL_Rect area = {0, 0, 320 + (int)(size * 37 % 2048), 240 + (int)(size * 11 % 1024)};
    RowLayout l;
    if (!LayRowBox(&box, &area, font, &l)) abort();
    const int outerWidth = l.buttonWidth + 2 * l.border, outerHeight = l.buttonHeight + 2 * l.border;
    for (int i = 0; i < box.numbuttons; i++) {
        const SDL_Point &b = l.buttons[i];
        if (b.x < 0 || b.y < 0 || b.x + outerWidth > l.width || b.y + outerHeight > l.height) abort();
        if (i % l.columns && (b.y != l.buttons[i - 1].y || b.x < l.buttons[i - 1].x + outerWidth)) abort();
        if (i % l.columns == 0 && i && b.y < l.buttons[i - 1].y + outerHeight) abort();
    }
    const int frameWidth = 10, frameHeight = 40;
    if (l.width > area.w - frameWidth) abort();
    // (a row and a line of the message: margins, the gap, the row and the line)
    if (2 * l.margin + 16 + outerHeight + l.pitch <= area.h - frameHeight && l.height > area.h - frameHeight) abort();
    FreeFittedBox(&l.fitted);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Every requester prints its line on standard error: silenced while they run (a crash is
    // still found; running the crash input again shows its report).
    static int devNull = open("/dev/null", O_WRONLY);
    int savedErr = dup(2);
    dup2(devNull, 2);
    std::string answers((const char *)data, size);
    OsSetRequesterAnswers(answers.c_str());
    for (int round = 0; round < 4; round++) {
        OsFileRequestResult r;
        if (OsFileRequest("T", "png", round == 0 ? OS_FILEREQ_MULTIPLE : OS_FILEREQ_OPEN, nullptr, nullptr, &r) == 0 &&
            r.chosen) {
            const char *name = r.names;
            for (int i = 0; i < r.count; i++) name += strlen(name) + 1;
            if (name - r.names < 0) abort();
        }
        OsFreeFileRequest(&r);
        if (OsPathRequest("T", 0, nullptr, &r) == 0 && r.chosen && !r.directory) abort();
        OsFreeFileRequest(&r);
        char text[OS_STRINGREQ_SIZE];
        memset(text, 'x', sizeof text);
        OsStringRequest("T", "P", "d", text, round * 3, 0, round & 1);
        if (!memchr(text, 0, sizeof text)) abort();
        OsRunRequester("T", "text", "A|B|C", OS_REQKIND_BUTTONS, 0);
        OsRunRequester("T", "text", nullptr, round, 0);
    }
    OsSetRequesterAnswers(nullptr);
    dup2(savedErr, 2);
    close(savedErr);
    char *latin1 = Utf8TextToLatin1((const char *)data, size);
    free(latin1);
    // Character widths of 1 to 16 pixels taken from the input, and room of 20 to 83 pixels.
    BoxFont font;
    FixedBoxFont(&font, 1, 1);
    for (size_t i = 0; i < 256; i++) font.width[i] = 1 + (size ? data[i % size] % 16 : 0);
    font.widest = 16;
    int pixels = 20 + (int)(size % 64);
    int lines = 1 + (int)(size % 7);
    char *fitted = FitBoxText(answers.c_str(), lines, pixels, &font);
    // Never longer than the cuts add: a cut line has at least one character (a byte) less and
    // "..." more, and a last "..." may stand for the lines cut.
    if (fitted && strlen(fitted) > answers.size() + 2 * (size_t)lines + 3) abort();
    for (const char *line = fitted; line; line = strchr(line, '\n') ? strchr(line, '\n') + 1 : nullptr)
        if (!Fits(line, pixels, &font)) abort();
    free(fitted);
    char *one = FitBoxLine(answers.c_str(), pixels, &font);
    if (one && (strchr(one, '\n') || !Fits(one, pixels, &font))) abort();
    free(one);
    font.lineHeight = 8 + (int)(size % 33);
    LayBox(answers, &font, size);
    return 0;
}

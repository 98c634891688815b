// The row box's layout: on every screen the box with the window manager's frame stays within the
// screen and every button within the box, in list order; labels fit their buttons and stay apart
// wherever the screen has room for that; one row where it holds the buttons.
#include <gtest/gtest.h>

#include <SDL.h>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "platform/linux/os_requester_internal.h"

namespace {

// Widths like those of the core font the box draws with: 'W' 16 pixels, a space 4, every other 8.
BoxFont CoreFont(void)
{
    BoxFont font;
    FixedBoxFont(&font, 8, 17);
    font.width['W'] = font.widest = 16;
    font.width[' '] = 4;
    return font;
}

// COUNT labels: TEXT each, or "TEXT 1" to "TEXT COUNT".
std::vector<std::string> Labels(const char *text, int count, bool numbered)
{
    std::vector<std::string> labels;
    for (int i = 1; i <= count; i++) labels.push_back(numbered ? std::string(text) + " " + std::to_string(i) : text);
    return labels;
}

struct Laid {
    RowLayout layout;
    int ok;
};

Laid Lay(const std::vector<std::string> &labels, const std::string &message, int width, int height)
{
    static BoxFont font = CoreFont();
    SDL_MessageBoxButtonData buttons[OS_REQ_MAX_BUTTONS];
    for (size_t i = 0; i < labels.size(); i++) buttons[i] = {0, (int)i, labels[i].c_str()};
    SDL_MessageBoxData box = {};
    box.title = "Title";
    box.message = message.c_str();
    box.buttons = buttons;
    box.numbuttons = (int)labels.size();
    SDL_Rect area = {0, 0, width, height};
    Laid laid;
    laid.ok = LayRowBox(&box, &area, &font, &laid.layout);
    return laid;
}

TEST(RowBoxLayout, TheBoxAndEveryButtonLieOnTheScreenInListOrder)
{
    BoxFont font = CoreFont();
    std::string lines;
    for (int i = 0; i < 512; i++) lines += std::string(256, 'W') + "\n";
    struct {
        std::vector<std::string> labels;
        const char *message;
    } boxes[] = {
        {Labels("W", 32, false), "Thirty-two buttons"},
        {Labels("W", 28, false), "Twenty-eight buttons"},
        {Labels("WWWWWWWW", 32, false), "Thirty-two wide labels"},
        {Labels("Button", 32, true), lines.c_str()},
        {Labels("Button", 8, true), "Eight buttons"},
        {Labels(std::string(300, 'W').c_str(), 9, true), lines.c_str()},
        {Labels("", 32, false), ""},
    };
    const int screens[][2] = {{640, 480}, {800, 600}, {1024, 768}, {1920, 1080}, {320, 240}};
    for (const auto &screen : screens)
        for (const auto &b : boxes) {
            Laid laid = Lay(b.labels, b.message, screen[0], screen[1]);
            ASSERT_EQ(laid.ok, 1);
            const RowLayout &l = laid.layout;
            std::string where = std::to_string(screen[0]) + "x" + std::to_string(screen[1]) + ", " +
                                std::to_string(b.labels.size()) + " labels " + b.labels[0].substr(0, 20);
            // Room is kept for a frame of 10 x 40 pixels.
            EXPECT_LE(l.width + 10, screen[0]) << where;
            EXPECT_LE(l.height + 40, screen[1]) << where;
            int outerWidth = l.buttonWidth + 2 * l.border, outerHeight = l.buttonHeight + 2 * l.border;
            int lines = 1;
            for (const char *c = l.fitted.message; *c; c++) lines += *c == '\n';
            for (size_t i = 0; i < b.labels.size(); i++) {
                SDL_Point p = l.buttons[i];
                EXPECT_GE(p.x, 0) << where << ", button " << i;
                EXPECT_GE(p.y, l.margin + lines * l.pitch) << where << ", button " << i;
                EXPECT_LE(p.x + outerWidth, l.width) << where << ", button " << i;
                EXPECT_LE(p.y + outerHeight, l.height) << where << ", button " << i;
                if (i == 0) continue;
                SDL_Point q = l.buttons[i - 1];
                EXPECT_TRUE((p.y == q.y && p.x >= q.x + outerWidth) || p.y >= q.y + outerHeight)
                    << where << ", button " << i << " is not after the one before";
            }
            EXPECT_EQ(l.rows, (int)(b.labels.size() + l.columns - 1) / l.columns) << where;
            // Each label fits its button wherever a character does.
            for (size_t i = 0; i < b.labels.size() && screen[0] >= 640; i++)
                EXPECT_LE(BoxTextWidth(l.fitted.labels[i], strlen(l.fitted.labels[i]), &font), l.buttonWidth)
                    << where << ", button " << i;
            FreeFittedBox(&laid.layout.fitted);
        }
}

// The fewest rows that keep the labels apart: one where it does, more where one row would cut
// "Button 1" to "Button 32" to the same few letters.
TEST(RowBoxLayout, RowsKeepTheLabelsApart)
{
    std::vector<std::string> mixed = Labels("", 31, true);
    for (std::string &label : mixed) label.erase(0, 1);
    mixed.push_back("Thirty-two");
    struct {
        std::vector<std::string> labels;
        int width, height, rows;
    } cases[] = {
        {{"One", "Two", "Three", "Four", "Five", "Six", "Seven", "Eight", "Nine"}, 1024, 768, 1},
        {mixed, 1024, 768, 1},
        {Labels("W", 32, false), 1024, 768, 1},
        {Labels("W", 32, false), 640, 480, 2},
        {Labels("Button", 32, true), 640, 480, 5},
        {Labels("Button", 32, true), 800, 600, 4},
        {Labels("Button", 32, true), 1024, 768, 3},
        {Labels("Button", 32, true), 1920, 1080, 2},
        {Labels("Button", 8, true), 640, 480, 1},
        {Labels("Button", 9, true), 640, 480, 2},
    };
    for (const auto &c : cases) {
        Laid laid = Lay(c.labels, "Message", c.width, c.height);
        ASSERT_EQ(laid.ok, 1);
        std::string where = std::to_string(c.width) + "x" + std::to_string(c.height) + ", " +
                            std::to_string(c.labels.size()) + " labels " + c.labels[0];
        EXPECT_EQ(laid.layout.rows, c.rows) << where;
        std::set<std::string> shown(laid.layout.fitted.labels, laid.layout.fitted.labels + c.labels.size());
        EXPECT_EQ(shown.size(), std::set<std::string>(c.labels.begin(), c.labels.end()).size()) << where;
        FreeFittedBox(&laid.layout.fitted);
    }
}

}  // namespace

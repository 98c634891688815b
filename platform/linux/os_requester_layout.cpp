// Where the row box's parts lie. Its message stands above its buttons, which stand in rows in list
// order, from left to right and from the top down, all as wide as the widest label; one row where
// the screen holds it. The box with the window manager's frame stays within the screen's area: its
// buttons share the width there is, in as many rows as it takes for each label to fit its button
// and for the labels, cut to their buttons, to stay as unlike one another as they are whole; the
// message keeps the lines the rows leave room for.
#include <cstdlib>
#include <cstring>

#include "platform/linux/os_requester_internal.h"

enum {
    ROW_MARGIN = 10,          // around the message and the rows
    ROW_GAP = 16,             // between the message and the rows
    ROW_LINE_SPACING = 2,
    ROW_LABEL_SIDES = 3,      // beside a label within its button
    ROW_LABEL_TOPS = 5,       // above and below it
    ROW_SPACING = 2,          // between two buttons, and between two rows
    ROW_BORDER = 1,           // around each button
    ROW_MIN_WIDTH = 200,
    ROW_BUTTON_WIDTH = 64,    // the least width of a button where the row has room for it
    // Room kept free for the window manager's frame.
    ROW_FRAME_WIDTH = 10,
    ROW_FRAME_HEIGHT = 40
};

static int Within(int value, int least, int most)
{
    return value < least ? least : value > most ? most : value;
}

// How well buttons with room for `pixels` of a label show the labels: whether every cut label fits
// its button, and how many different labels they show. The cut labels go to `labels` (malloc'd);
// 0 when memory ran out.
struct Showing {
    int fits, different;
};
static int ShowLabels(const SDL_MessageBoxData *box, const BoxFont *font, int pixels, char **labels, Showing *showing)
{
    showing->fits = 1;
    showing->different = 0;
    for (int i = 0; i < box->numbuttons; i++) {
        labels[i] = FitBoxLine(box->buttons[i].text ? box->buttons[i].text : "", pixels, font);
        if (!labels[i]) {
            for (int j = 0; j < i; j++) free(labels[j]);
            return 0;
        }
        if (BoxTextWidth(labels[i], strlen(labels[i]), font) > pixels) showing->fits = 0;
        int seen = 0;
        for (int j = 0; j < i && !seen; j++) seen = strcmp(labels[i], labels[j]) == 0;
        showing->different += !seen;
    }
    return 1;
}

int LayRowBox(const SDL_MessageBoxData *box, const SDL_Rect *area, const BoxFont *font, RowLayout *layout)
{
    memset(layout, 0, sizeof *layout);
    int count = box->numbuttons;
    if (count < 1 || count > OS_REQ_MAX_BUTTONS) return 0;
    layout->margin = ROW_MARGIN;
    layout->pitch = font->lineHeight + ROW_LINE_SPACING;
    layout->labelTop = ROW_LABEL_TOPS;
    layout->border = ROW_BORDER;
    layout->buttonHeight = font->lineHeight + 2 * ROW_LABEL_TOPS;
    int outerHeight = layout->buttonHeight + 2 * ROW_BORDER;
    int roomWidth = area->w - ROW_FRAME_WIDTH - 2 * ROW_MARGIN;
    int roomHeight = area->h - ROW_FRAME_HEIGHT - 2 * ROW_MARGIN - ROW_GAP;
    if (roomWidth < 1) roomWidth = 1;

    // Rows of `columns` buttons, each `outer` pixels wide with its border: the fewest rows of those
    // that show the labels best, that leave a line for the message.
    int rows = 0, columns = 0, outer = 0;
    Showing best = {-1, -1};
    char *labels[OS_REQ_MAX_BUTTONS] = {};
    for (int tryRows = 1; tryRows <= count; tryRows++) {
        int tryColumns = (count + tryRows - 1) / tryRows;
        if ((count + tryColumns - 1) / tryColumns != tryRows) continue;   // (as many rows as fewer do)
        if (tryRows > 1 && tryRows * outerHeight + (tryRows - 1) * ROW_SPACING + layout->pitch > roomHeight) break;
        int tryOuter = (roomWidth - (tryColumns - 1) * ROW_SPACING) / tryColumns;
        char *tried[OS_REQ_MAX_BUTTONS];
        Showing showing;
        if (!ShowLabels(box, font, tryOuter - 2 * (ROW_BORDER + ROW_LABEL_SIDES), tried, &showing)) {
            for (char *&label : labels) free(label);
            return 0;
        }
        if (showing.fits > best.fits || (showing.fits == best.fits && showing.different > best.different)) {
            for (int i = 0; i < count; i++) {
                free(labels[i]);
                labels[i] = tried[i];
            }
            best = showing, rows = tryRows, columns = tryColumns, outer = tryOuter;
        } else {
            for (int i = 0; i < count; i++) free(tried[i]);
        }
    }
    layout->rows = rows;
    layout->columns = columns;

    // (The texts are cut to the room: their widths are small numbers.)
    int labelWidth = 0;
    for (int i = 0; i < count; i++) {
        int w = (int)BoxTextWidth(labels[i], strlen(labels[i]), font);
        if (w > labelWidth) labelWidth = w;
    }
    int most = outer - 2 * ROW_BORDER;
    int least = most < ROW_BUTTON_WIDTH ? most : ROW_BUTTON_WIDTH;
    layout->buttonWidth = Within(labelWidth + 2 * ROW_LABEL_SIDES, least, most);
    if (layout->buttonWidth < 1) layout->buttonWidth = 1;
    int rowsHeight = rows * outerHeight + (rows - 1) * ROW_SPACING;
    int rowWidth = columns * (layout->buttonWidth + 2 * ROW_BORDER) + (columns - 1) * ROW_SPACING;

    // The message in the lines left, the title as it is; the labels as cut for the rows.
    BoxRoom room = {(roomHeight - rowsHeight) / layout->pitch, roomWidth, 0, 0};
    if (room.lines < 1) room.lines = 1;
    int ok = FitBox(box, &room, font, &layout->fitted);
    for (int i = 0; i < count; i++) {
        if (ok) {
            free(layout->fitted.labels[i]);
            layout->fitted.labels[i] = labels[i];
            layout->fitted.buttons[i].text = labels[i];
        } else {
            free(labels[i]);
        }
    }
    if (!ok) return 0;
    int textWidth = 0, lines = 0;
    for (const char *line = layout->fitted.message;; lines++) {
        const char *end = strchr(line, '\n');
        size_t length = end ? (size_t)(end - line) : strlen(line);
        int w = (int)BoxTextWidth(line, length, font);
        if (w > textWidth) textWidth = w;
        if (!end) break;
        line = end + 1;
    }
    lines++;

    int widest = area->w - ROW_FRAME_WIDTH;
    layout->width = (textWidth > rowWidth ? textWidth : rowWidth) + 2 * ROW_MARGIN;
    layout->width = Within(layout->width, widest < ROW_MIN_WIDTH ? widest : ROW_MIN_WIDTH, widest);
    if (layout->width < 1) layout->width = 1;
    layout->height = ROW_MARGIN + lines * layout->pitch + ROW_GAP + rowsHeight + ROW_MARGIN;
    // The rows right-aligned below the message, each row filled from the left.
    int left = layout->width - ROW_MARGIN - rowWidth, top = layout->height - ROW_MARGIN - rowsHeight;
    for (int i = 0; i < count; i++) {
        layout->buttons[i].x = left + (i % columns) * (layout->buttonWidth + 2 * ROW_BORDER + ROW_SPACING);
        layout->buttons[i].y = top + (i / columns) * (outerHeight + ROW_SPACING);
    }
    return 1;
}

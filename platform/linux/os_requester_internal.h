// Words shared by the requester and clipboard files of the Linux platform layer: the helper
// programs they run, the test hooks, and the text conversions of what the helpers print.
#pragma once
#include <SDL_messagebox.h>
#include <SDL_rect.h>
#include <cstddef>
#include <string>
#include <vector>

#include "platform/os.h"

// Non-zero when dialog and clipboard helpers may run: a real display, or the test mode.
int HelperProgramsAllowed(void);
// 1 when `name` is an executable file in one of the directories of PATH.
int FindOnPath(const char *name);

// How a helper run ended.
enum { HELPER_EXITED = 0, HELPER_SIGNALLED, HELPER_STOPPED, HELPER_TIMEOUT, HELPER_FAILED };

// One run of a helper program, started with posix_spawnp (no shell: every argument reaches it
// as it is) and watched while the event pump keeps running. Standard error goes nowhere.
struct HelperRun {
    char *const *argv;          // argv[0] is looked up on PATH
    const void *input;          // written to its standard input, which is then closed
    size_t inputSize;           // (none: an empty input)
    int captureOutput;          // 1: standard output collected, else discarded
    size_t maxOutput;           // more than this much output ends the run as HELPER_FAILED
    int timeoutMillis;          // 0: no limit
    int inheritedFd;            // a descriptor above 2 the helper keeps under its number; 0: none
    // Results: the output of a helper that ended by itself, HELPER_EXITED or HELPER_SIGNALLED
    // (malloc'd, with a terminating zero byte past outputSize, or none), and, for HELPER_EXITED,
    // the exit status.
    char *output;
    size_t outputSize;
    int exitStatus;
};
// Runs the helper to its end. When the pump reports the stop flag, or the time runs out, the
// helper is killed (HELPER_STOPPED, HELPER_TIMEOUT). Every child is reaped.
int RunHelper(HelperRun *run);
// Starts a program without waiting for it (standard input, output and error go nowhere); a
// background thread reaps it. 1 when it started.
int SpawnReaped(char *const argv[]);

// The length of the valid UTF-8 sequence at p (of at most `left` bytes; surrogates and
// overlong forms are invalid) with its code point in *codepoint, or 0 when none starts there.
int DecodeUtf8(const unsigned char *p, size_t left, unsigned *codepoint);
// Strict Latin-1 -> UTF-8 (every byte above 127 is one Latin-1 character). malloc'd, or none.
char *Latin1TextToUtf8(const char *text);
// UTF-8 -> Latin-1 of `length` bytes: characters above U+00FF become '?', a byte that starts
// no valid sequence is kept as it is; the result ends at a zero byte. malloc'd, or none.
char *Utf8TextToLatin1(const char *text, size_t length);

// The window of the display a requester belongs to (os_requester_box.cpp): the current display's
// while it is shown, else the one with the input focus; none when neither is. Its X11 window
// (0 when there is none or the video driver is not X11's), for the dialog helpers.
struct SDL_Window;
SDL_Window *RequesterParent(void);
unsigned long RequesterParentXid(void);
// The X11 window of an SDL window (0: none, or not an X11 one).
unsigned long WindowXid(SDL_Window *window);
// Shows a message box through a requester process while the event pump keeps running; a stop
// of the player ends it. BOX_CLOSED with the clicked button's id in *chosen (-1: closed without a
// choice, or ended by a stop); BOX_NOT_STARTED when there is no requester process or it ended
// without showing the box (the caller shows the box itself). BOX_NOT_SHOWN: the caller's own
// box failed too.
enum { BOX_CLOSED = 0, BOX_NOT_SHOWN = 1, BOX_NOT_STARTED = 2 };
int ShowBoxAside(const SDL_MessageBoxData *box, int *chosen);
// How a requester process ended, from how its run ended (RunHelper's result), its exit status
// and its output: BOX_CLOSED with the clicked button's id in *chosen (-1: none) once it said its
// box was shown or answered, else BOX_NOT_STARTED (BOX_CLOSED too for a stop of the player).
int BoxOutcome(int how, int exitStatus, const char *output, int *chosen);

// The widths a message box's texts are measured with (os_requester_fit.cpp): in pixels, each
// Latin-1 character's by its code, any other character's (and a byte that starts no valid UTF-8
// sequence) the widest; and the height of a line.
struct BoxFont {
    int width[256];
    int widest;
    int lineHeight;
};
// Every character `charPixels` wide, lines `linePixels` high.
void FixedBoxFont(BoxFont *font, int charPixels, int linePixels);
// The usable area of the screen that holds `near` (the first screen without one, or a
// 1024 x 768 screen when none can be asked).
void BoxArea(SDL_Window *near, SDL_Rect *area);
// What a box has room for: lines of its message and pixels a line of it, pixels of a label, and
// of the title (0: the title is kept as it is).
struct BoxRoom {
    int lines;
    int textPixels;
    int labelPixels;
    int titlePixels;
};
// The width in pixels of `length` bytes of UTF-8 text on one line.
long BoxTextWidth(const char *text, size_t length, const BoxFont *font);
// A UTF-8 text cut to `lines` lines of `pixels`, its tabs and carriage returns shown as spaces,
// "..." marking each cut (malloc'd, or none).
char *FitBoxText(const char *text, int lines, int pixels, const BoxFont *font);
// A one-line UTF-8 text (a title or a label) cut to `pixels`, its line feeds, tabs and carriage
// returns shown as spaces, "..." marking a cut where there is room for it; at least its first
// character is kept.
char *FitBoxLine(const char *text, int pixels, const BoxFont *font);
// A box with what fits of its texts in the room: a copy of `in` whose texts are its own.
struct FittedBox {
    SDL_MessageBoxData box;
    SDL_MessageBoxButtonData buttons[OS_REQ_MAX_BUTTONS];
    char *title, *message, *labels[OS_REQ_MAX_BUTTONS];
};
// 1 when `out` holds the fitted box (FreeFittedBox frees its texts), 0 when memory ran out or
// `in` has more buttons than a requester takes.
int FitBox(const SDL_MessageBoxData *in, const BoxRoom *room, const BoxFont *font, FittedBox *out);
void FreeFittedBox(FittedBox *box);

// The widths of the font SDL's X11 message box draws with, measured on the X display as the box
// loads it, in this process's locale (os_requester_font.cpp); 0 when it cannot be loaded.
int MeasureSdlBoxFont(BoxFont *font);
// The most buttons SDL's message box takes in a row.
enum { SDLBOX_MAX_BUTTONS = 8 };
// Shows a message box in this process and waits for it (os_requester_here.cpp): its message and
// labels cut to what the screen holds in the font it is drawn with; SDL's box, or under X the row
// box for more buttons than SDL's box takes or holds in a row on the screen. 0 with the clicked
// button's id in *chosen (-1: closed without a choice), -1 when it could not be shown.
int ShowBoxHere(const SDL_MessageBoxData *box, int *chosen);
// The row box (os_requester_row.cpp): a box of this player's own on the X display, with up to
// OS_REQ_MAX_BUTTONS buttons in rows, list order from left to right and from the top down,
// transient for the X window `parent` (0: none), in `area`. Its message and labels are cut to what
// fits. Returns as ShowBoxHere does.
int ShowRowBox(const SDL_MessageBoxData *box, unsigned long parent, const SDL_Rect *area, int *chosen);
// Where the row box's parts lie (os_requester_layout.cpp), in pixels of its window: its texts as
// they fit, its size, its message's first line (its top at `margin`, `margin` from the left, a
// line every `pitch`), and its buttons: all of one size within a border, in `rows` rows of
// `columns`, each label `labelTop` below the top of its button.
struct RowLayout {
    FittedBox fitted;
    int width, height;
    int margin, pitch;
    int rows, columns;
    int buttonWidth, buttonHeight, border, labelTop;
    SDL_Point buttons[OS_REQ_MAX_BUTTONS];   // where each button's border begins
};
// Lays out the box for the area of the screen it is shown in, with the widths of the font it is
// drawn with: the box and the window manager's frame fit the area wherever its buttons do. 1 when
// `layout` holds it (FreeFittedBox frees layout->fitted), 0 when memory ran out or `box` has no
// buttons or more than a requester takes.
int LayRowBox(const SDL_MessageBoxData *box, const SDL_Rect *area, const BoxFont *font, RowLayout *layout);
// The command that runs the player's own file again (os_requester_command.cpp): /proc/self/exe,
// or, for a player started through the dynamic loader, the loader with the options it was given
// and the player's file as the descriptor held since start names it, which *inherited is then
// set to (the child must keep it open), else -1. Empty where the player's file is not held.
std::vector<std::string> OwnCommand(int *inherited);
// In a requester process (os_requester_shown.cpp): watches the X display for the box titled
// `title` to appear and then says "shown" on standard output; 0 when it cannot watch. SayShown
// says it at once.
int WatchForShownBox(const char *title);
void SayShown(void);

// Test hook answers (os_requester.cpp).
enum { REQ_HOOK_NONE = 0, REQ_HOOK_ANSWER = 1, REQ_HOOK_CANCEL = 2 };
// Whether a test hook answers this requester: REQ_HOOK_NONE (show it), REQ_HOOK_CANCEL, or
// REQ_HOOK_ANSWER with *answer pointing at the next answer (valid until the next call).
int TakeHookAnswer(const char **answer);
// The requester line on standard error: title, text and, when given, the button list.
void PrintRequesterLine(const char *title, const char *text, const char *buttons);

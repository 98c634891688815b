// Message requesters shown by a process of their own. SDL's message box holds the thread that
// shows it until the box is closed; shown by the player's main thread it would leave the player's
// windows unserved meanwhile (no answer to the window manager's pings, no redraw, no stop signal
// taken). So the player starts its own executable as a requester process, which shows the box on
// a connection of its own, transient for the display it belongs to, while the player waits for
// it as for the dialog helpers, serving its windows. The requester process dies with the player.
#include <SDL.h>
#include <SDL_syswm.h>
#include <clocale>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <pthread.h>
#include <string>
#include <vector>
#include <sys/prctl.h>
#include <unistd.h>

#include "platform/linux/os_internal.h"
#include "platform/linux/os_requester_internal.h"

// The first argument that makes the player a requester process; the parent's process id and
// video driver follow.
static const char RequesterFlag[] = "--kestrovia-requester-process";
// Whether the executable's entry serves requester processes (OsServeRequesters was called).
static int ServesRequesters = 0;

enum { BOX_MAX_INPUT = 1 << 20, BOX_MAX_OUTPUT = 64 };

SDL_Window *RequesterParent(void)
{
    if (!OsVideoStarted()) return nullptr;
    void *current = OsUp.currentOwner ? OsUp.currentOwner() : nullptr;
    SDL_Window *focused = nullptr;
    for (OsWindowRecord *w = OsWindowList(); w; w = w->next) {
        if (!w->window || w->windowState != 1 || (w->flags & OS_WF_BACKDROP)) continue;
        if (current && w->owner == current) return w->window;
        if (w->active && !focused) focused = w->window;
    }
    return focused;
}

unsigned long RequesterParentXid(void)
{
    return WindowXid(RequesterParent());
}

unsigned long WindowXid(SDL_Window *window)
{
    if (!window) return 0;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return 0;
    return (unsigned long)info.info.x11.window;
}

// ---- the player's side ----

static void AddField(std::string &out, const char *text)
{
    out.append(text ? text : "");
    out.push_back('\0');
}

static void AddNumber(std::string &out, unsigned long value)
{
    AddField(out, std::to_string(value).c_str());
}

// The button id the requester process printed after the line "shown" (or alone): 1 with the
// id in *chosen (-1: closed without a choice), 0 for anything else.
static int ChosenButton(const char *output, int *chosen)
{
    if (!output) return 0;
    if (strncmp(output, "shown\n", 6) == 0) output += 6;
    char *end;
    long id = strtol(output, &end, 10);
    if (end == output || (*end != '\n' && *end) || id < -1 || id > INT32_MAX) return 0;
    *chosen = (int)id;
    return 1;
}

int ShowBoxAside(const SDL_MessageBoxData *box, int *chosen)
{
    if (!ServesRequesters) return BOX_NOT_STARTED;
    // The request, one field after the other, each ended by a zero byte: flags, the parent's X
    // window (0: none), title, message, the number of buttons and each button's flags, id and text.
    std::string input;
    AddNumber(input, box->flags);
    AddNumber(input, RequesterParentXid());
    AddField(input, box->title);
    AddField(input, box->message);
    AddNumber(input, (unsigned long)box->numbuttons);
    for (int i = 0; i < box->numbuttons; i++) {
        AddNumber(input, box->buttons[i].flags);
        AddNumber(input, (unsigned long)box->buttons[i].buttonid);
        AddField(input, box->buttons[i].text);
    }
    std::string parent = std::to_string((long)getpid());
    const char *driver = OsVideoStarted() ? SDL_GetCurrentVideoDriver() : nullptr;
    int inherited;
    std::vector<std::string> command = OwnCommand(&inherited);
    if (command.empty()) return BOX_NOT_STARTED;
    command.insert(command.end(), {RequesterFlag, parent, driver ? driver : ""});
    std::vector<char *> argv;
    for (std::string &a : command) argv.push_back((char *)a.c_str());
    argv.push_back(nullptr);
    HelperRun run = {};
    run.argv = argv.data();
    run.input = input.data();
    run.inputSize = input.size();
    run.captureOutput = 1;
    run.maxOutput = BOX_MAX_OUTPUT;
    run.inheritedFd = inherited > 2 ? inherited : 0;
    int how = RunHelper(&run);
    int outcome = BoxOutcome(how, run.exitStatus, run.output, chosen);
    free(run.output);
    return outcome;
}

int BoxOutcome(int how, int exitStatus, const char *output, int *chosen)
{
    *chosen = -1;
    // Stopped, the player ends.
    if (how == HELPER_STOPPED) return BOX_CLOSED;
    if (how == HELPER_EXITED && exitStatus == 0 && ChosenButton(output, chosen)) return BOX_CLOSED;
    *chosen = -1;
    // Shown and ended without an answer (killed, or its window was), the box was closed without a
    // choice; a process that showed nothing leaves the box to the player.
    return output && strncmp(output, "shown\n", 6) == 0 ? BOX_CLOSED : BOX_NOT_STARTED;
}

// ---- the requester process ----

// SDL shows its X11 box in a process it forks: that process dies with this one too.
static pid_t Forker = 0;

static void NoteForker(void)
{
    Forker = getpid();
}

static void DieWithForker(void)
{
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != Forker) _exit(1);
}

// The next field of the request at *at (within end), or none when the request ends early.
static const char *NextField(const char **at, const char *end)
{
    const char *field = *at;
    const char *zero = field < end ? (const char *)memchr(field, 0, (size_t)(end - field)) : nullptr;
    if (!zero) return nullptr;
    *at = zero + 1;
    return field;
}

static int NextNumber(const char **at, const char *end, unsigned long max, unsigned long *value)
{
    const char *field = NextField(at, end);
    if (!field || *field < '0' || *field > '9') return 0;
    char *stop;
    *value = strtoul(field, &stop, 10);
    return *stop == 0 && *value <= max;
}

// Shows the requester read from standard input; the line "shown" once it is on the screen, then
// the clicked button's id (-1: closed without a choice) go to standard output. The exit status:
// 0 answered, 1 the player is gone, 2 not shown.
static int ShowRequesterHere(const char *parentPid, const char *driver)
{
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || (long)getppid() != strtol(parentPid, nullptr, 10))
        return 1;
    if (pthread_atfork(NoteForker, nullptr, DieWithForker) != 0) return 2;

    std::string input;
    char chunk[4096];
    ssize_t n;
    while ((n = read(0, chunk, sizeof chunk)) != 0) {
        if (n < 0) return 2;
        input.append(chunk, (size_t)n);
        if (input.size() > BOX_MAX_INPUT) return 2;
    }
    const char *at = input.data(), *end = at + input.size();
    SDL_MessageBoxData box = {};
    SDL_MessageBoxButtonData buttons[OS_REQ_MAX_BUTTONS];
    unsigned long flags, xid, count;
    if (!NextNumber(&at, end, UINT32_MAX, &flags) || !NextNumber(&at, end, UINT32_MAX, &xid) ||
        !(box.title = NextField(&at, end)) || !(box.message = NextField(&at, end)) ||
        !NextNumber(&at, end, OS_REQ_MAX_BUTTONS, &count))
        return 2;
    for (unsigned long i = 0; i < count; i++) {
        unsigned long buttonFlags, id;
        if (!NextNumber(&at, end, UINT32_MAX, &buttonFlags) || !NextNumber(&at, end, INT32_MAX, &id) ||
            !(buttons[i].text = NextField(&at, end)))
            return 2;
        buttons[i].flags = (Uint32)buttonFlags;
        buttons[i].buttonid = (int)id;
    }
    box.flags = (Uint32)flags;
    box.numbuttons = (int)count;
    box.buttons = buttons;

    // The box is measured and drawn in the user's locale, as SDL's box takes it.
    setlocale(LC_ALL, "");
    // Under X the box is watched for from before it exists; elsewhere it is as good as shown
    // once the video system is up.
    int watched = strcmp(driver, "x11") == 0 && WatchForShownBox(box.title);
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (*driver) SDL_SetHint(SDL_HINT_VIDEODRIVER, driver);
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return 2;
    if (!watched) SayShown();
    // The display's window, known to SDL here as a foreign one, makes the box transient for it.
    if (xid && strcmp(SDL_GetCurrentVideoDriver(), "x11") == 0)
        box.window = SDL_CreateWindowFrom((const void *)(uintptr_t)xid);
    int chosen = -1;
    if (ShowBoxHere(&box, &chosen) != 0) return 2;
    char answer[32];
    int length = snprintf(answer, sizeof answer, "%d\n", chosen);
    return write(1, answer, (size_t)length) == length ? 0 : 2;
}

void OsServeRequesters(int argc, char **argv)
{
    ServesRequesters = 1;
    // The player names itself as the parent: any other command line (a script named as the
    // option among them) is the player's own.
    if (argc != 4 || strcmp(argv[1], RequesterFlag) != 0 ||
        strcmp(argv[2], std::to_string((long)getppid()).c_str()) != 0)
        return;
    // Nothing of the player's runs here, so nothing is ended at the exit.
    _exit(ShowRequesterHere(argv[2], argv[3]));
}

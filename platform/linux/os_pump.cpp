// The event pump, installed as the interpreter's line hook and called by every waiting loop.
// It must cost next to nothing per script line: with an empty queue it returns within 10 ms of
// its last run after one queue look and one clock read.
#include <SDL.h>

#include "platform/linux/os_internal.h"

enum { PUMP_PACE_MICROS = 10000, REAP_PACE_MICROS = 1000000 };

static OsTimeVal LastPump = {0, 0};
static OsTimeVal LastReap = {0, 0};
static uint32_t WakeType = 0;
// The interpreter state the platform layer's own waits pump with (OsServeWindows): the applet's,
// from the system library's opening to its closing; none outside them.
static lua_State *PumpState = nullptr;

int OsCtrlCQuit = 1, OsLeftMouseQuit = 0, OsEscapeQuit = 0;

uint32_t OsWakeEventType(void)
{
    return WakeType;
}

void OsTrimEventTypes(void)
{
    // Every event the pump takes should be one it uses.
    static const Uint32 Unused[] = {
        SDL_JOYAXISMOTION, SDL_JOYBALLMOTION, SDL_JOYHATMOTION, SDL_JOYBUTTONDOWN, SDL_JOYBUTTONUP,
        SDL_JOYDEVICEADDED, SDL_JOYDEVICEREMOVED, SDL_JOYBATTERYUPDATED, SDL_CONTROLLERAXISMOTION,
        SDL_CONTROLLERBUTTONDOWN, SDL_CONTROLLERBUTTONUP, SDL_CONTROLLERDEVICEADDED,
        SDL_CONTROLLERDEVICEREMOVED, SDL_CONTROLLERDEVICEREMAPPED, SDL_CONTROLLERTOUCHPADDOWN,
        SDL_CONTROLLERTOUCHPADMOTION, SDL_CONTROLLERTOUCHPADUP, SDL_CONTROLLERSENSORUPDATE,
        SDL_FINGERDOWN, SDL_FINGERUP, SDL_FINGERMOTION, SDL_DOLLARGESTURE, SDL_DOLLARRECORD,
        SDL_MULTIGESTURE, SDL_AUDIODEVICEADDED, SDL_AUDIODEVICEREMOVED, SDL_SENSORUPDATE,
        SDL_KEYMAPCHANGED, SDL_TEXTEDITING, SDL_TEXTEDITING_EXT, SDL_SYSWMEVENT, SDL_LOCALECHANGED,
        SDL_DISPLAYEVENT, SDL_RENDER_TARGETS_RESET, SDL_RENDER_DEVICE_RESET, SDL_APP_TERMINATING,
        SDL_APP_LOWMEMORY, SDL_APP_WILLENTERBACKGROUND, SDL_APP_DIDENTERBACKGROUND,
        SDL_APP_WILLENTERFOREGROUND, SDL_APP_DIDENTERFOREGROUND, SDL_QUIT,
    };
    for (Uint32 type : Unused) SDL_EventState(type, SDL_IGNORE);
    // The mouse's synthetic touch events and the touch's synthetic mouse events are off too.
    SDL_SetHint(SDL_HINT_MOUSE_TOUCH_EVENTS, "0");
    if (!WakeType) {
        Uint32 type = SDL_RegisterEvents(1);
        if (type != (Uint32)-1) WakeType = type;
    }
}

// The quit conditions and the requests each window carries; the flags are cleared on every pass.
// A mode switch or a finished resize is handed up only after the walk: the display side may
// close and reopen windows, which changes the list. Both come from one event, and a pass takes
// one event, so there is at most one of each.
static int CheckWindows(lua_State *L)
{
    int quit = 0;
    void *switchOwner = nullptr, *resizeOwner = nullptr;
    int switchTo = 0;
    int32_t width = 0, height = 0;
    for (OsWindowRecord *w = OsWindowList(); w; w = w->next) {
        if (w->leftButton && OsLeftMouseQuit) quit = 1;
        if (w->escape && OsEscapeQuit) quit = 1;
        if (w->ctrlC && OsCtrlCQuit) quit = 1;
        if (w->pendingModeSwitch != -1) {
            switchOwner = w->owner;
            switchTo = w->pendingModeSwitch;
            w->pendingModeSwitch = -1;
        }
        if (w->resized) {
            resizeOwner = w->owner;
            width = w->width;
            height = w->height;
        }
        if (w->closeRequested && !(OsUp.hasCloseHandler && OsUp.hasCloseHandler(w->owner))) quit = 1;
        w->closeRequested = 0;
        w->resized = 0;
        w->ctrlC = 0;
        w->escape = 0;
    }
    if (switchOwner && OsUp.switchMode) OsUp.switchMode(L, switchOwner, switchTo);
    if (resizeOwner && OsUp.resizeDone) OsUp.resizeDone(L, resizeOwner, width, height);
    return quit;
}

int OsSdlEventWaiting(void)
{
    SDL_Event e;
    return SDL_PeepEvents(&e, 1, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) == 1;
}

// Non-zero while SDL's queue holds few enough events to take the host's next ones: window
// management (a frame's sizes, a move) reaches SDL as soon as it arrives, and SDL's queue stays
// within a few takes of the host's queue.
static int SdlQueueHasRoom(void)
{
    enum { SDL_QUEUE_TAKE_BELOW = 64 };
    static SDL_Event peeked[SDL_QUEUE_TAKE_BELOW];
    return SDL_PeepEvents(peeked, SDL_QUEUE_TAKE_BELOW, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) <
           SDL_QUEUE_TAKE_BELOW;
}

int OsPumpEvents(lua_State *L, lua_Debug *ar)
{
    OsTimeVal now;
    OsGetSysTime(&now);
    int video = OsVideoStarted();
    int waiting = video && OsSdlEventWaiting();
    if (!OsSignalPending() && !waiting) {
        int64_t since = OsTimeDiffMicros(&now, &LastPump);
        if (since >= 0 && since < PUMP_PACE_MICROS) return OsStopSet();
    }
    if (video) {
        if (!waiting || SdlQueueHasRoom()) OsTakeHostEvents();
        SDL_Event e;
        if (SDL_PeepEvents(&e, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) == 1) OsTranslateEvent(&e);
    }
    OsApplySignals();
    if (CheckWindows(L)) OsSetStop();
    OsPresentDue();

    int64_t sinceReap = OsTimeDiffMicros(&now, &LastReap);
    int reap = sinceReap < 0 || sinceReap >= REAP_PACE_MICROS;
    if (reap) {
        LastReap = now;
        OsFadeExpire();
    }
    if (OsUp.audioPump) OsUp.audioPump(reap);
    LastPump = now;
    OsSignalsTaken();
    return OsStopSet();
}

void OsSetHelperPumpState(lua_State *L)
{
    PumpState = L;
}

// The number of times a wait of the player's own served the windows (only the main thread serves).
static uint64_t Serves = 0;

OsInputHold OsHoldInputBegin(void)
{
    OsInputHold hold;
    OsGetSysTime(&hold.since);
    hold.serves = Serves;
    return hold;
}

void OsHoldInputEnd(const OsInputHold *hold)
{
    if (hold->serves != Serves) OsInputHeld(&hold->since);
}

void OsInputHeld(const OsTimeVal *since)
{
    OsTimeVal now;
    OsGetSysTime(&now);
    for (OsWindowRecord *w = OsWindowList(); w; w = w->next)
        if (w->mouseMoved) OsHoldStamp(&w->mouseMovedTime, since, &now);
    if (OsUp.holdEventAges) OsUp.holdEventAges(since);
}

int OsServeWindows(void)
{
    enum { EVENTS_AT_ONCE = 64 };
    Serves++;
    int stop = OsPumpEvents(PumpState, nullptr);
    for (int i = 0; !stop && i < EVENTS_AT_ONCE && OsVideoStarted() && OsSdlEventWaiting(); i++)
        stop = OsPumpEvents(PumpState, nullptr);
    OsPresentDue();
    return stop;
}

int OsServeWindowsFor(int64_t micros)
{
    if (OsServeWindows()) return 1;
    int64_t present = OsPresentWaitMicros();
    if (present >= 0 && present < micros) micros = present;
    OsWaitFdsAndHost(nullptr, 0, (int)((micros + 999) / 1000));
    return 0;
}

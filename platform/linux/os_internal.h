// Words shared by the files of the Linux platform layer, not part of its interface.
#pragma once
#include <cstddef>
#include <cstdint>
#include <sys/types.h>

// Non-zero once OsInitVideo has brought up SDL's video and event subsystems.
int OsVideoStarted(void);

// The permission bits that FILEATTR protection flags give (os_files.cpp).
mode_t OsProtectionMode(uint32_t flags);

// Text conversions between the script's Latin-1 and the system's UTF-8. Both return a MemAlloc
// allocation or none. Latin1ToUtf8 keeps a text that already is valid UTF-8 with non-ASCII
// characters as it is (paths from the command line and the environment arrive that way).
char *Latin1ToUtf8(const char *text);
// The script's text of a native name or path (see os_text.cpp), component by component: the
// Latin-1 form of a component that is valid UTF-8 of Latin-1 characters alone, else its bytes as
// they are. malloc'd, or none.
char *NativeToScriptText(const char *native);
// The UTF-8 form of the n Latin-1 bytes at text into out (room for 2 * n bytes, not terminated);
// returns its length.
size_t Latin1PartToUtf8(const char *text, size_t n, char *out);
// 1 when the n bytes at text are valid UTF-8.
int Utf8PartIsValid(const char *text, size_t n);

// ---------------------------------------------------------------------------------------------
// Windows, input and refresh (shared by the window, pump, refresh and pointer files)
#include "platform/os.h"

union SDL_Event;

// The registered upcalls (fields none until registered) and the stop flag behind them.
extern OsUpcalls OsUp;
int OsStopSet(void);
void OsSetStop(void);
// Posts an event through the upcall; none owner or no upcall: nothing.
void OsPost(OsWindowRecord *win, uint32_t type, uint32_t a, uint32_t b, uint32_t c,
            const void *extra = nullptr, size_t extraSize = 0);

// The quit switches (OsSetTag 8, 9, 10).
extern int OsCtrlCQuit, OsLeftMouseQuit, OsEscapeQuit;

// The platform's window list and lookup by SDL window id (none when unknown).
OsWindowRecord *OsWindowList(void);
OsWindowRecord *OsWindowById(uint32_t id);

// Lets the X server's errors about vanished windows pass instead of ending the program, and ends
// it with a message and the closing that needs no display when the connection is lost (video
// start under X11).
void OsHandleXErrors(void);
// The pointer relative to the window's content area, also outside the window.
void OsPointerInWindow(const OsWindowRecord *win, int32_t *x, int32_t *y);
// Translates one SDL event into window state and posted events.
void OsTranslateEvent(SDL_Event *e);
// Non-zero while SDL's queue holds an event (a look at its head only).
int OsSdlEventWaiting(void);
// Serves the windows from a wait of the platform layer's own (for a helper program, for the
// clipboard's owner): pumps every event SDL holds (a bounded number at once) and presents the
// drawing that is due. Non-zero when the player is to stop.
int OsServeWindows(void);
// A wait of the player's own inside a command (a save's turn, a look at the clipboard) that serves
// the windows keeps the input it takes for the script: it reaches the handlers after the command,
// as input typed during any command that blocks does, aged from the command's end. Begin notes
// the time; End, where the windows were served since, moves the windows' last pointer moves and
// the queued events' stamps on by the time the wait took (OsInputHeld), so that the dispatcher's
// age limit does not drop them.
struct OsInputHold {
    OsTimeVal since;
    uint64_t serves;
};
OsInputHold OsHoldInputBegin(void);
void OsHoldInputEnd(const OsInputHold *hold);
// Serves the windows as OsServeWindows and then waits up to `micros` for more to serve (the host's
// events, a signal, a wake-up, drawing that falls due): non-zero, without the wait, when the player
// is to stop.
int OsServeWindowsFor(int64_t micros);
// Looks a program up on PATH (a default path where none is set) as the shell would: 1 when an
// executable regular file of that name is found, its path (as found, not resolved) copied into
// found when found is given and the path fits size; else 0.
int OsFindProgram(const char *name, char *found, size_t size);
// Has SDL take the events the host has for it (os_xqueue.cpp): under X what a bounded read of
// the connection gives, less the input the player would drop anyway. Call it only while SDL's
// own queue holds few events, so that what SDL holds stays within a few takes. Non-zero when it
// stopped with events still to take (the next take goes on at once, without a wait).
int OsTakeHostEvents(void);
// Under X the server connection, -1 without an X display.
int OsHostConnection(void);
// Ends the player as a lost connection does when the server is gone: it is asked for an answer,
// and the connection closing before the answer comes (within a second) ends the player. A helper
// on a connection of its own may find the server gone before anything tells the player's.
void OsEndIfHostLost(void);
// Kills the helper program a requester waits for, if any (os_requester_helper.cpp): the player
// is ending without it.
void OsKillRunningHelper(void);
// While on (under X), the events read while SDL waits for the server's answer to a request wait
// for the next take instead of being read into the client library's queue with all that follows.
void OsHostDeferEvents(int on);
struct SDL_KeyboardEvent;
void OsTranslateKey(OsWindowRecord *win, SDL_KeyboardEvent *k);
void OsTranslateText(OsWindowRecord *win, const char *text);
// Forgets the held modifiers (a window lost the focus: their releases go elsewhere).
void OsForgetModifiers(void);
// The key code of an SDL keycode that names a special key (keypad Enter: 3), else 0.
int OsSpecialKeyCode(int32_t keycode);
// Applies signals that arrived since the last call (closes, Control+C, the stop flag).
void OsApplySignals(void);
// Non-zero while a signal waits to be applied.
int OsSignalPending(void);
// The pump that applied the signals returns: a signal from now on is taken as a first one.
void OsSignalsTaken(void);
// Non-zero once the orderly end has begun (OsShutdownHook): the windows are no longer served and
// a stop signal ends the process the default way.
int OsEndBegun(void);

// The user event that wakes waits (registered when video starts; 0 before).
uint32_t OsWakeEventType(void);
// Disables the SDL event types the player never uses; called once video is up.
void OsTrimEventTypes(void);

// Refresh: adds a window-coordinate rectangle (clipped to the window surface) to the dirty list;
// presents a window's dirty rectangles; presents when a monitor period passed since the last.
void OsAddDirty(OsWindowRecord *win, int32_t x, int32_t y, int32_t width, int32_t height);
void OsPresentWindow(OsWindowRecord *win);
void OsPresentDue(void);
// The window's drawing surface (fetched again after a resize), or none.
SDL_Surface *OsGetWindowSurface(OsWindowRecord *win);
// The current frame-rate limit; OsSetFrameLimit 0 ends the override.
int OsFrameLimit(void);
void OsSetFrameLimit(int32_t limit);
// Re-reads the monitor rate from the screen's current mode.
void OsRefreshMonitorRate(void);

// Microseconds until the first timer falls due (0 when one is due now), -1 with no timers.
int64_t OsTimerWaitMicros(void);
// Waits until one of `fds` (count at most 8) is ready, the X server sent something, a signal came
// or a wake-up was asked for, or timeoutMillis passed (-1: no limit; without an X connection the
// wait is at most 10 ms); what the server sent is taken for the pump. The number of `fds` with
// their revents set.
struct pollfd;
int OsWaitFdsAndHost(struct pollfd *fds, int count, int timeoutMillis);
// Ends such a wait from a signal handler (async-signal-safe).
void OsWakeFromSignal(void);
// Microseconds until a window's drawing falls due to be presented (0: now), -1 when none waits.
int64_t OsPresentWaitMicros(void);
// The monotonic clock in microseconds, and a sleep of the whole time (resumed after signals).
int64_t OsMonotonicMicros(void);
void OsSleepMicros(int64_t micros);
// Frees the busy and invisible pointers made on first use.
void OsFreeSystemCursors(void);
// Applies a window's pointer (hidden, custom or arrow) when it has the focus.
void OsApplyCursor(OsWindowRecord *win);
// Screen fades (os_fade.cpp). A ramp is OS_GAMMA_RAMP words: red, green and blue, 256 each.
// The hooks reach the windows' gamma ramps (0 on success) and the clock the fades step by; tests
// put fakes here, OsSetFadeHooks(nullptr) puts SDL's ramps and the monotonic clock back.
enum { OS_GAMMA_RAMP = 768 };
struct OsFadeHooks {
    int (*getRamp)(SDL_Window *window, uint16_t ramp[OS_GAMMA_RAMP]);
    int (*setRamp)(SDL_Window *window, const uint16_t ramp[OS_GAMMA_RAMP]);
    int64_t (*nowMicros)(void);
    void (*sleepMicros)(int64_t micros);
};
void OsSetFadeHooks(const OsFadeHooks *hooks);
// While a fade holds the screens: a window that opens joins it at the current level; one that
// closes gets its own ramp back first (OsOpenWindow, OsCloseWindow).
void OsFadeAdoptWindow(OsWindowRecord *win);
void OsFadeReleaseWindow(OsWindowRecord *win);
// Ends a reservation held for 10 s or more (the pump, once a second).
void OsFadeExpire(void);
// Puts every held window's ramp back and ends the reservation (OsShutdown).
void OsFadeEnd(void);

// The screen mode chosen by OsSetScreenMode, or none: the window goes full screen in it when it
// covers the whole screen.
int OsSwitchedModeFor(OsWindowRecord *win);
// The signed difference a - b in microseconds.
int64_t OsTimeDiffMicros(const OsTimeVal *a, const OsTimeVal *b);

// Names the path a failed call was about in the error message (through the upcall).
void OsNameInError(const char *path);

// SDL_image's routines, the library opened on first use; none when it can't be opened.
struct SDL_RWops;
struct OsImageRoutines {
    int (*isPNG)(SDL_RWops *src);
    int (*isJPG)(SDL_RWops *src);
    int (*isTIF)(SDL_RWops *src);
    int (*isWEBP)(SDL_RWops *src);
    SDL_Surface *(*loadPNG)(SDL_RWops *src);
    SDL_Surface *(*loadJPG)(SDL_RWops *src);
    SDL_Surface *(*loadTIF)(SDL_RWops *src);
    SDL_Surface *(*loadWEBP)(SDL_RWops *src);
    int (*savePNG)(SDL_Surface *surface, SDL_RWops *dst, int freedst);
    int (*saveJPG)(SDL_Surface *surface, SDL_RWops *dst, int freedst, int quality);
};
const OsImageRoutines *OsImageLibrary(void);
// The picture in the bytes, decoded by the reader of the raster format they are in (PNG, JPEG,
// TIFF or WebP; *type then "PNG", "JPG", "TIF" or "WEBP"), or none. Nothing else the library
// knows is decoded: its other readers (GIF among them, which frees a wild pointer on crafted
// files, and its vector reader) are not meant for untrusted bytes, and its own choice of reader
// goes by the first of its signature tests that passes, which takes a WebP or JPEG file holding
// "<svg" for a vector picture.
SDL_Surface *OsDecodeRaster(const OsImageRoutines *img, const void *data, size_t size, const char **type);
// What the library would act on before it finds anything wrong, checked before it has the
// bytes: 0 when they may go to it; 1000 when their header declares more than
// OS_MAX_PICTURE_PIXELS; 1358 when a PNG's chunks run past the end before its picture data
// (the library would read on over nothing, for ever or through gigabytes).
int OsImageBytesCheck(const uint8_t *data, size_t size);

// ---------------------------------------------------------------------------------------------
// Sound files
struct OsAudioFileIO;
// 1 when the sound decoder would go round for ever in the header of the file the callbacks
// read, never when it would open it or give up on it (os_audio_walk.cpp).
int OsAudioWalkLoops(const OsAudioFileIO *io);
// The length, its ten-byte header included, of the ID3v2 tag (versions 2 to 4) whose header the
// ten bytes are, as the sound decoder passes over one in front of a file; -1 when they are none.
int64_t OsId3TagLength(const uint8_t *header);
// What the sound decoder makes of an Ogg Vorbis file: OGG_LEFT when it is none (the decoder
// takes or refuses it on its own), OGG_REFUSED when the decoder would give up on its headers
// (leaving its header record behind) or open a stream whose comment or setup header libvorbis
// refuses, OGG_USABLE otherwise (a setup libvorbis takes may still fail to set up a decoder). The callbacks are left where they stood (os_audio_ogg_vorbis.cpp).
enum OggVerdict { OGG_LEFT, OGG_REFUSED, OGG_USABLE };
OggVerdict OsOggVorbisVerdict(const OsAudioFileIO *io);
// The frames the decoder delivers, read to its end, from a usable Ogg Vorbis file, up to
// `most`; counted from the packets, nothing decoded. *granulesBack is 1 when a page on the way
// named a granule position below one before it: the decoder's own seek then goes round for ever
// or lands where it did not say. The callbacks are left where they stood
// (os_audio_ogg_vorbis.cpp).
int64_t OsOggVorbisFrames(const OsAudioFileIO *io, int64_t most, int *granulesBack);
// The frames the decoder delivers from a FLAC stream whose STREAMINFO names no length, told by
// walking its frames as the decoder reads them, in time bounded by the file's bytes; -1 when its
// metadata does not read. The callbacks are left where they stood (os_audio_flac_length.cpp).
int64_t OsFlacFrames(const OsAudioFileIO *io);
// The most frames a file of `bytes` bytes can hold: more than any codec packs into a byte (FLAC's
// constant frames, Vorbis's and Opus's smallest packets come to a few thousand).
int64_t OsMostFramesIn(int64_t bytes);
// The most frames a file whose length only its decoding tells is decoded to: more than an hour
// and a half at 48 kHz, and at most a few seconds of work for the slowest decoder. A longer file
// plays that far, on any machine.
constexpr int64_t OS_AUDIO_COUNT_FRAMES_MAX = (int64_t)1 << 28;
// Ogg Opus files, read through libopusfile (os_audio_opus.cpp). OsIsOggOpus: 1 when the file's
// first stream is Opus (the callbacks are left where they stood). OsOpenOggOpus keeps io until
// OsCloseOggOpus: 0 with *info filled (48 kHz, 32-bit floats); 1235 when libopusfile refuses the
// stream (a chain whose later link it refuses opens with the links before it), 1294 when it
// holds no frame, 1000. With findLength the length is what a play from the start delivers;
// without, it is only held within what the bytes can hold. OsReadOggOpus reads up to `frames`
// frames from the frame position: the number read, fewer only at the stream's end or at data
// the decoder gives up on (a packet that does not decode plays as silence for its duration).
struct OsOggOpus;
int OsIsOggOpus(const OsAudioFileIO *io);
int OsOpenOggOpus(const OsAudioFileIO *io, int findLength, OsOggOpus **out, OsAudioFileInfo *info);
int64_t OsReadOggOpus(OsOggOpus *o, int64_t position, float *buffer, int64_t frames);
void OsCloseOggOpus(OsOggOpus *o);

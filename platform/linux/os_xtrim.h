// Which events of a backlog of X input the player keeps (os_xtrim.cpp), for the events of the X
// client library's queue and for those the XCB layer gives as they come off the connection.
#pragma once
#include <cstdint>

union _XEvent;

// Input beyond these is dropped from a backlog: `room` events that post into the player's
// queue (at most HOST_ROOM_MAX), and input older than `ageMillis` by the server's clock against
// the newest input (negative: no age limit).
struct OsTrimLimits {
    int room;
    int ageMillis;
    int xiOpcode;   // the X Input extension's opcode, -1 without it
};

enum { HOST_ROOM_MAX = 256 };

// What an event is to the trim.
enum OsInputKind {
    INPUT_OTHER,   // not input: always kept
    INPUT_HELD,    // a key or button press or release: a state change
    INPUT_WHEEL,   // a wheel click (press) or its release: no state
    INPUT_MOVE     // a pointer move or a raw device event: only the last one matters
};

struct OsInputClass {
    OsInputKind kind;
    int slot;       // the key, button or kind of move whose last event matters
    int posts;      // it becomes an event in the player's queue
    int timed;      // `time` holds the server's time of the event
    uint32_t time;
};

OsInputClass OsClassifyXEvent(const _XEvent *e, int xiOpcode);
// An event as the XCB layer gives it (an xcb_generic_event_t; a generic event's data follows it).
OsInputClass OsClassifyWireEvent(const void *wire, int xiOpcode);

// Marks in keep[] the events (oldest first) that stay. Input older than the age limit and, oldest
// first, input beyond the room goes, but the last press or release of each key and button among
// it stays, so the key and button states end as the input left them. Of the pointer moves and raw
// device events only the last of each kind stays. Anything not input stays.
void OsTrimClasses(const OsInputClass *classes, long n, const OsTrimLimits *limits, unsigned char *keep);
// The same for events of the client library's queue.
void OsTrimInput(const _XEvent *events, long n, const OsTrimLimits *limits, unsigned char *keep);

// A queue holding no more input than this is left alone unless some of it is too old.
enum { HOST_INPUT_BACKLOG = 256 };

// Events read off the connection and not yet handed on, oldest first, with their classes: at
// most `cap` of them. The buffer owns the events (malloc'ed, as the XCB layer gives them).
struct OsReadBuffer {
    void **events;
    OsInputClass *classes;
    unsigned char *keep;
    long n, cap;
};

// 0 when there is no memory for it.
int OsReadBufferInit(OsReadBuffer *b, long cap);
void OsReadBufferFree(OsReadBuffer *b);
// Appends a wire event; 0 when the buffer is full (the event is then not taken).
int OsReadBufferAdd(OsReadBuffer *b, void *wire, int xiOpcode);
// 1 when the buffer holds a backlog: more input than HOST_INPUT_BACKLOG or input too old.
int OsReadBufferBacklog(const OsReadBuffer *b, const OsTrimLimits *limits);
// Trims the buffer's input as OsTrimClasses does: the dropped events are freed and the rest close
// up in their order. Returns how many were dropped.
long OsReadBufferTrim(OsReadBuffer *b, const OsTrimLimits *limits);

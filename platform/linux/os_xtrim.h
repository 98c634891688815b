// Which events of a backlog in the X client library's queue the player keeps (os_xtrim.cpp).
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

// Marks in keep[] the events of the queue (oldest first) that stay. Input older than the age
// limit and, oldest first, input beyond the room goes, but the last press or release of each key
// and button among it stays, so the key and button states end as the input left them. Of the
// pointer moves and raw device events only the last of each kind stays. Anything not input stays.
void OsTrimInput(const _XEvent *events, long n, const OsTrimLimits *limits, unsigned char *keep);

// A queue holding no more input than this is left alone unless some of it is too old.
enum { HOST_INPUT_BACKLOG = 256 };

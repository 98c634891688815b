// Saves of one file that write it over in place take turns (os_save_turn.cpp).
#pragma once

// How the wait for a turn ended: the turn is the save's; a holder that is no save of the player's
// kept the file past the bound; the player is to stop.
enum { SAVE_TURN_TAKEN = 0, SAVE_TURN_HELD = 1, SAVE_TURN_STOPPED = 2 };

// What a save holds while it writes a file over: the file's exclusive lock (flock) and its mark,
// each where it could be had, and how the wait for them ended (nothing is held unless taken).
struct SaveTurn {
    int locked;
    int marked;
    int end;
};

// Waits for the turn to write the file fd (open for writing) over; see os_save_turn.cpp.
SaveTurn OsTakeSaveTurn(int fd);
// Lets go of what the turn holds.
void OsEndSaveTurn(int fd, SaveTurn turn);

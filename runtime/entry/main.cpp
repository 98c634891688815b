// Process entry of the player.
#include "platform/os.h"
#include "runtime/player.h"

int main(int argc, char **argv)
{
    OsServeRequesters(argc, argv);   // (a requester process ends in there)
    return PlayerMain(argc, argv);
}

// How the player starts itself again as a requester process. /proc/self/exe is the player's own
// file, except when the player was started through the dynamic loader (as launchers that bring
// their own libraries start programs): then it is the loader, which is run again with the options
// it was given before the player's file (their paths made absolute at start) and that file, as the
// descriptor held since start names it: the name may have come to name another program since.
#include "platform/linux/os_own_file.h"
#include "platform/linux/os_requester_internal.h"

std::vector<std::string> OwnCommand(int *inherited)
{
    *inherited = -1;
    const OwnFile *own = FindOwnFile(0, nullptr);
    if (!own) return {"/proc/self/exe"};
    // Without /proc the file found through argv[0] is all there is.
    if (!own->viaLoader) return {own->byMapping ? std::string("/proc/self/exe") : own->path};
    if (own->descriptor < 0) return {};
    *inherited = own->descriptor;
    std::vector<std::string> command = {"/proc/self/exe"};
    command.insert(command.end(), own->loaderOptions.begin(), own->loaderOptions.end());
    command.push_back(own->source);
    return command;
}

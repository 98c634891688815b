// The real player run by a sound test: where the built player and assembler are, the text of a
// file it wrote, and waiting a bounded time for it to end.
#pragma once
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

inline const std::string Player = std::string(KV_BINARY_DIR) + "/KestroviaPlayer";
inline const std::string Kvasm = std::string(KV_BINARY_DIR) + "/kvasm";

inline std::string ReadText(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Waits up to ms for the child to end; its wait status, or -1 while it still runs.
inline int WaitChild(pid_t child, int ms)
{
    for (int waited = 0; waited <= ms; waited += 10) {
        int status = 0;
        if (waitpid(child, &status, WNOHANG) == child) return status;
        usleep(10000);
    }
    return -1;
}

// The real player run by a sound test: where the built player and assembler are, starting it,
// the text of a file it wrote, and waiting a bounded time for it to end.
#pragma once
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

inline const std::string Player = std::string(KV_BINARY_DIR) + "/KestroviaPlayer";
inline const std::string Kvasm = std::string(KV_BINARY_DIR) + "/kvasm";

// Starts the player on s.kva in dir, without a screen and with SDL's given audio driver (writing
// to audioFile in dir when given), its standard output in out.txt there; the child's pid, or -1.
inline pid_t StartPlayer(const std::string &dir, const char *audioDriver, const char *audioFile = nullptr)
{
    pid_t child = fork();
    if (child != 0) return child;
    if (chdir(dir.c_str()) != 0 || !freopen("out.txt", "w", stdout)) _exit(127);
    setenv("SDL_AUDIODRIVER", audioDriver, 1);
    if (audioFile) setenv("SDL_DISKAUDIOFILE", audioFile, 1);
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    execl(Player.c_str(), Player.c_str(), "s.kva", "-debugdevice", "1", "-quiet", (char *)nullptr);
    _exit(127);
}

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

// As WaitChild, but a child still running after ms is killed and reaped: -1 then.
inline int WaitChildOrKill(pid_t child, int ms)
{
    int status = WaitChild(child, ms);
    if (status == -1) {
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
    }
    return status;
}

// Work that may never end on the old code (a decoder walking a hostile file), run in a child
// process that is killed when it has not ended in time, so the test ends either way.
#pragma once
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>

// Runs work() in a child process and hands back what it returns; false when the child had not
// ended after ms milliseconds (it is killed then) or died without an answer.
template <typename Work>
bool RunBounded(Work work, int ms, int64_t *answer)
{
    int ends[2];
    if (pipe(ends) != 0) return false;
    pid_t child = fork();
    if (child < 0) {
        close(ends[0]);
        close(ends[1]);
        return false;
    }
    if (child == 0) {
        close(ends[0]);
        const int64_t value = work();
        _exit(write(ends[1], &value, sizeof value) == (ssize_t)sizeof value ? 0 : 1);
    }
    close(ends[1]);
    int status = 0;
    bool ended = false;
    for (int waited = 0; waited <= ms && !ended; waited += 10) {
        ended = waitpid(child, &status, WNOHANG) == child;
        if (!ended) usleep(10000);
    }
    if (!ended) {
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
    }
    const bool told = ended && read(ends[0], answer, sizeof *answer) == (ssize_t)sizeof *answer;
    close(ends[0]);
    return told;
}

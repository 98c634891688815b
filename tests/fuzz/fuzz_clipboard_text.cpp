// Fuzz target of the clipboard's texts under X: any bytes as an owner's answer in one of X's text
// encodings (the first byte chooses which), converted to the player's UTF-8 and from that to its
// Latin-1. Compound text goes through Xlib's conversion, which knows its type only on an X
// connection: to an Xvfb of the target's own (killed with it), else to the server DISPLAY names;
// without either it is left out, and the target says so.
#include <X11/Xlib.h>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/linux/os_clipboard_internal.h"
#include "platform/linux/os_internal.h"
#include "platform/linux/os_requester_internal.h"

static Display *Connection = nullptr;
static pid_t Server = -1;

static void EndServer(void)
{
    if (Connection) XCloseDisplay(Connection);
    Connection = nullptr;
    if (Server > 0) {
        kill(Server, SIGTERM);
        waitpid(Server, nullptr, 0);
    }
    Server = -1;
}

// Starts Xvfb on a display it picks and connects to it: the connection, or none.
static Display *StartServer(void)
{
    int fds[2];
    if (pipe(fds) != 0) return nullptr;
    pid_t parent = getpid();
    Server = fork();
    if (Server == 0) {
        // (the server ends with the target, whichever way the target ends)
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent) _exit(1);
        close(fds[0]);
        int quiet = open("/dev/null", O_WRONLY);
        dup2(quiet, 1);
        dup2(quiet, 2);
        char fd[16];
        snprintf(fd, sizeof fd, "%d", fds[1]);
        execlp("Xvfb", "Xvfb", "-displayfd", fd, "-nolisten", "tcp", "-screen", "0", "64x64x24", (char *)nullptr);
        _exit(1);
    }
    close(fds[1]);
    char number[16] = {0};
    size_t got = 0;
    pollfd p = {fds[0], POLLIN, 0};
    while (Server > 0 && got + 1 < sizeof number && !memchr(number, '\n', got) && poll(&p, 1, 10000) == 1) {
        ssize_t n = read(fds[0], number + got, sizeof number - 1 - got);
        if (n <= 0) break;
        got += (size_t)n;
    }
    close(fds[0]);
    std::string name = ":" + std::string(number, strcspn(number, "\n"));
    Display *d = got ? XOpenDisplay(name.c_str()) : nullptr;
    if (!d && Server > 0) {
        kill(Server, SIGKILL);
        waitpid(Server, nullptr, 0);
        Server = -1;
    }
    return d;
}

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    Connection = StartServer();
    if (!Connection) Connection = XOpenDisplay(nullptr);
    if (!Connection) fprintf(stderr, "fuzz_clipboard_text: no X server, compound text is not fuzzed\n");
    atexit(EndServer);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1) return 0;
    int encoding = data[0] % XTEXT_ENCODINGS;
    if (encoding == XTEXT_COMPOUND && !Connection) return 0;
    const char *bytes = (const char *)data + 1;
    size_t length = strnlen(bytes, size - 1);
    char *utf8 = XTextToUtf8(Connection, encoding, bytes, size - 1);
    // Only compound text can fail to convert; the rest keep every byte up to the first zero.
    if (!utf8) {
        if (encoding != XTEXT_COMPOUND) abort();
        return 0;
    }
    size_t out = strlen(utf8);
    if (encoding == XTEXT_UTF8 && (out != length || memcmp(utf8, bytes, length) != 0)) abort();
    if ((encoding == XTEXT_STRING || encoding == XTEXT_TEXT || encoding == XTEXT_C_STRING) &&
        (out < length || out > 2 * length || !Utf8PartIsValid(utf8, out)))
        abort();
    char *latin1 = Utf8TextToLatin1(utf8, out);
    if (!latin1 || strlen(latin1) > out) abort();
    free(latin1);
    free(utf8);
    return 0;
}

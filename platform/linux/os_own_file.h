// The player's own file: found once, at start, by the mapping of the player's code, so that it
// is the player's file even when the process was started through the dynamic loader (then
// /proc/self/exe is the loader), and whatever folder the player has changed to since.
#pragma once
#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

struct OwnFile {
    std::string path;     // absolute, as at start (a file deleted since: the name it had)
    std::string source;   // a name that reads the file found at start: /proc/self/fd of a
                          // descriptor opened then; the path where /proc is hidden
    dev_t device;         // identity of the file found at start (0/0 unknown)
    ino_t inode;
    int byMapping;        // found through /proc; else from argv[0]
    int viaLoader;        // started through the dynamic loader (another file than /proc/self/exe)
    // With viaLoader: the loader's options (the arguments before the player's file), relative
    // paths among them made absolute against the folder the player started in.
    std::vector<std::string> loaderOptions;
};

// The player's own file; the first call that finds it fixes it for the life of the process.
// Through /proc where it can be read, else through argv[0] (argc/argv may be 0/none, and then
// nothing is found without /proc). None while unknown. The record never changes once returned.
const OwnFile *FindOwnFile(int argc, char **argv);

// The options a dynamic loader was started with, from its command line args (the loader first):
// the arguments before the program it runs, which isPlayer must accept. The loader's options are
// read as the loader reads them, so the value of an option (--argv0 naming the player's file,
// say) is never taken for the program. Relative paths among the values are made absolute against
// startDir: every directory of --library-path, and the names with a "/" of --preload, --audit,
// --inhibit-rpath and --argv0 (a bare name is looked up by the loader, not in the folder).
// 1 with the options in *options, or 0 when the program the loader runs is not the player's.
int LoaderOptions(const std::vector<std::string> &args, const std::function<bool(const std::string &)> &isPlayer,
                  const std::string &startDir, std::vector<std::string> *options);

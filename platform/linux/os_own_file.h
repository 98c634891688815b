// The player's own file: found once, at start, by the mapping of the player's code, so that it
// is the player's file even when the process was started through the dynamic loader (then
// /proc/self/exe is the loader), and whatever folder the player has changed to since.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

struct stat;

struct OwnFile {
    std::string path;     // absolute, as at start (a file deleted since: the name it had)
    int named;            // path names the file; else no name of it was found, and path, the
                          // link of its mapping in /proc, is for messages only: no folder is its
    std::string source;   // a name that reads the file found at start: /proc/self/fd of the
                          // descriptor; the path where /proc is hidden; "" where the file found
                          // through /proc could not be held (no name is sure to read it)
    int descriptor;       // held for the life of the process, close-on-exec, 3 or above; -1 none
    dev_t device;         // identity of the file found at start, as stat gives it (0/0 unknown)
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

// ---- the mapping of the player's code (os_own_mapping.cpp) ----

struct OwnMapping {
    unsigned long long from, to;
    unsigned major, minor;      // the mapped file's device and inode as the kernel numbers them
    unsigned long long inode;
    std::string text;           // its path as /proc/self/maps writes it
};

// The mapping of a file that holds `address`, from /proc/self/maps. 0 when /proc can't be read or
// no mapped file holds it.
int OwnMappingOf(uintptr_t address, OwnMapping *m);
// The text /proc/self/maps writes for the path `name`.
std::string MapsText(const std::string &name);
// The paths there are that /proc/self/maps writes as `text` (an absolute path, its last part
// with or without the kernel's mark of a deleted file), found folder by folder from the root, at
// most a few dozen; none when `text` is no absolute path. Which of them is the mapped file, if
// any, only its device and inode tell.
std::vector<std::string> NamesWrittenAs(const std::string &text);
// `name` without the kernel's mark of a deleted file at its end, where it has one.
std::string WithoutDeletedMark(const std::string &name);
// Appends `name`, and after it the name without the kernel's mark of a deleted file where it
// ends with one.
void AddNameAndUnmarked(std::vector<std::string> *names, const std::string &name);
// 1 when the open file fd, of status st, is the file mapped in m (its device and inode).
int IsMappedFile(int fd, const struct stat &st, const OwnMapping &m);

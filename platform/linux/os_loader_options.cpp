// The command line of the dynamic loader: its options, the program it runs, and the paths among
// the options made absolute, so that they name the same files from another folder.
#include <cstring>

#include "platform/linux/os_own_file.h"

enum LoaderValue {
    VALUE_NONE,    // a switch
    VALUE_KEPT,    // a value that names no file of the folder (subdirectory names, say)
    VALUE_DIRS,    // a list of directories: every relative one is the folder's
    VALUE_NAMES    // a list of files: those named with a "/" are the folder's, the others are
                   // looked up by the loader
};

struct LoaderOption {
    const char *name;
    LoaderValue value;
    const char *separators;   // of the list; "" for a single name
};

static const LoaderOption LoaderOptionTable[] = {
    {"--list", VALUE_NONE, ""},
    {"--verify", VALUE_NONE, ""},
    {"--inhibit-cache", VALUE_NONE, ""},
    {"--list-tunables", VALUE_NONE, ""},
    {"--list-diagnostics", VALUE_NONE, ""},
    {"--help", VALUE_NONE, ""},
    {"--version", VALUE_NONE, ""},
    {"--library-path", VALUE_DIRS, ":;"},
    {"--inhibit-rpath", VALUE_NAMES, ":"},
    {"--audit", VALUE_NAMES, ":"},
    {"--preload", VALUE_NAMES, " :"},
    {"--argv0", VALUE_NAMES, ""},
    {"--glibc-hwcaps-prepend", VALUE_KEPT, ""},
    {"--glibc-hwcaps-mask", VALUE_KEPT, ""},
};

static const LoaderOption *FindLoaderOption(const std::string &word)
{
    for (const LoaderOption &o : LoaderOptionTable)
        if (word == o.name) return &o;
    return nullptr;
}

// startDir joined with a relative name ("" and "." being the folder itself).
static std::string InFolder(const std::string &startDir, std::string name)
{
    while (name.compare(0, 2, "./") == 0) {
        size_t rest = name.find_first_not_of('/', 2);
        name.erase(0, rest == std::string::npos ? name.size() : rest);
    }
    if (name.empty() || name == ".") return startDir;
    return startDir + (startDir.empty() || startDir.back() != '/' ? "/" : "") + name;
}

static std::string ResolveEntry(const LoaderOption &o, const std::string &entry, const std::string &startDir)
{
    if (!entry.empty() && (entry[0] == '/' || entry[0] == '$')) return entry;   // absolute; $ORIGIN and kin
    if (o.value == VALUE_DIRS) return InFolder(startDir, entry);   // "" is the folder to the loader too
    if (entry.find('/') != std::string::npos) return InFolder(startDir, entry);
    return entry;
}

static std::string ResolveValue(const LoaderOption &o, const std::string &value, const std::string &startDir)
{
    if (o.value == VALUE_KEPT || value.empty()) return value;   // an empty list is no list
    std::string out, entry;
    for (char c : value) {
        if (*o.separators && strchr(o.separators, c)) {
            out += ResolveEntry(o, entry, startDir);
            out += c;
            entry.clear();
        } else {
            entry += c;
        }
    }
    return out + ResolveEntry(o, entry, startDir);
}

static bool IsLongOption(const std::string &word)
{
    return word.compare(0, 2, "--") == 0;
}

int LoaderOptions(const std::vector<std::string> &args, const std::function<bool(const std::string &)> &isPlayer,
                  const std::string &startDir, std::vector<std::string> *options)
{
    options->clear();
    for (size_t i = 1; i < args.size();) {
        const std::string &word = args[i];
        if (const LoaderOption *o = FindLoaderOption(word)) {
            options->push_back(word);
            i++;
            if (o->value == VALUE_NONE) continue;
            if (i == args.size()) break;   // an option without its value runs nothing
            options->push_back(ResolveValue(*o, args[i], startDir));
            i++;
            continue;
        }
        if (isPlayer(word)) return 1;
        if (!IsLongOption(word)) break;   // the loader runs another program
        // An option of a newer loader, kept as written, and the word after it unless that is the
        // player or another option.
        options->push_back(word);
        i++;
        if (i < args.size() && !isPlayer(args[i]) && !IsLongOption(args[i])) options->push_back(args[i++]);
    }
    options->clear();
    return 0;
}

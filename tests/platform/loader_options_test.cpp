// The dynamic loader's command line read back for the requester process: the player's file is
// the program the loader runs (never an option's value that names it), and the paths among the
// loader's options are made absolute against the folder the player started in.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/linux/os_own_file.h"

namespace {

using Words = std::vector<std::string>;

struct LoaderCase {
    const char *name;
    Words args;       // after the loader's own name
    int found;
    Words options;    // what the requester process's loader is given before the player
};

void PrintTo(const LoaderCase &c, std::ostream *os)
{
    *os << c.name;
}

// The player's file is "./KestroviaPlayer", "player" or "/opt/kv/KestroviaPlayer".
bool IsPlayer(const std::string &arg)
{
    return arg == "./KestroviaPlayer" || arg == "player" || arg == "/opt/kv/KestroviaPlayer";
}

const LoaderCase LoaderCases[] = {
    {"NoOptions", {"./KestroviaPlayer", "case.kva"}, 1, {}},
    {"RelativeLibraryPath", {"--library-path", "./lib", "./KestroviaPlayer", "case.kva"}, 1,
     {"--library-path", "/start/lib"}},
    {"LibraryPathList",
     {"--library-path", "lib:/usr/lib;.:sub/dir/:$ORIGIN/../lib::", "./KestroviaPlayer"}, 1,
     {"--library-path", "/start/lib:/usr/lib;/start:/start/sub/dir/:$ORIGIN/../lib:/start:/start"}},
    {"EmptyLibraryPathStaysEmpty", {"--library-path", "", "player"}, 1, {"--library-path", ""}},
    // The value after --argv0 names the player's file; the program comes after it.
    {"Argv0NamingThePlayer",
     {"--argv0", "./KestroviaPlayer", "--library-path", "lib", "./KestroviaPlayer", "case.kva"}, 1,
     {"--argv0", "/start/KestroviaPlayer", "--library-path", "/start/lib"}},
    {"Argv0BareName", {"--argv0", "player", "/opt/kv/KestroviaPlayer"}, 1, {"--argv0", "player"}},
    // Names with a "/" are the folder's; bare names are looked up by the loader.
    {"PreloadAuditInhibit",
     {"--preload", "libx.so ./y.so:z/w.so", "--audit", "a/audit.so:libaudit.so", "--inhibit-rpath",
      "./KestroviaPlayer:libz.so", "player"},
     1,
     {"--preload", "libx.so /start/y.so:/start/z/w.so", "--audit", "/start/a/audit.so:libaudit.so",
      "--inhibit-rpath", "/start/KestroviaPlayer:libz.so"}},
    // Subdirectory names of the library directories, no paths of the folder.
    {"HwcapsAndSwitches",
     {"--inhibit-cache", "--glibc-hwcaps-prepend", "x86-64-v3", "--glibc-hwcaps-mask", "v2:v3", "player"}, 1,
     {"--inhibit-cache", "--glibc-hwcaps-prepend", "x86-64-v3", "--glibc-hwcaps-mask", "v2:v3"}},
    // An option of a newer loader is passed on as written, with its value.
    {"UnknownOptionWithValue", {"--newer", "value", "player"}, 1, {"--newer", "value"}},
    {"UnknownSwitch", {"--newer", "player", "x.kva"}, 1, {"--newer"}},
    // The loader runs another program, or nothing: no options for the player's.
    {"OtherProgram", {"--library-path", "lib", "other", "player"}, 0, {}},
    {"OptionWithoutValue", {"--library-path"}, 0, {}},
    {"OnlyTheArgv0Value", {"--argv0", "./KestroviaPlayer"}, 0, {}},
    {"NothingAfterTheLoader", {}, 0, {}},
};

struct LoaderOptionsTest : ::testing::TestWithParam<LoaderCase> {};

TEST_P(LoaderOptionsTest, OptionsBeforeThePlayerWithAbsolutePaths)
{
    const LoaderCase &c = GetParam();
    Words args = {"/lib64/ld-linux-x86-64.so.2"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    Words options = {"left over"};
    EXPECT_EQ(LoaderOptions(args, IsPlayer, "/start", &options), c.found);
    EXPECT_EQ(options, c.options);
}

INSTANTIATE_TEST_SUITE_P(CommandLines, LoaderOptionsTest, ::testing::ValuesIn(LoaderCases),
                         [](const ::testing::TestParamInfo<LoaderCase> &i) { return std::string(i.param.name); });

}  // namespace

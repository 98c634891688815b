// The player binary end to end: start-up choices, the final report, exports, malformed and
// packed applets, and applets appended to a copy of the player, started directly or through the
// dynamic loader.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <cstring>
#include <dirent.h>
#include <elf.h>
#include <filesystem>
#include <sys/stat.h>

#include "runtime/packfile.h"
#include "tests/common/command_output.h"
#include "tests/runtime/applet_fixture.h"

namespace {

const std::string Player = std::string(KV_BINARY_DIR) + "/KestroviaPlayer";

struct RunResult {
    std::string out;
    int status;
};

class PlayerRunTest : public ::testing::Test {
protected:
    std::string dir, tmp;
    void SetUp() override
    {
        char tmpl[] = "/tmp/kvplayer.XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        tmp = dir + "/tmp";
        mkdir(tmp.c_str(), 0700);
    }
    void TearDown() override { std::system(("rm -rf '" + dir + "'").c_str()); }
    std::string P(const std::string &name) { return dir + "/" + name; }

    // Runs a command line in the folder `sub` of the test directory ("" for the directory itself)
    // with TMPDIR pointing at a private folder and a time limit, so that a hang fails instead of
    // blocking. With stderrOnly the result holds standard error instead of standard output.
    RunResult RunIn(const std::string &sub, const std::string &command, bool stderrOnly = false)
    {
        std::string cmd = "cd '" + P(sub) + "' && TMPDIR='" + tmp +
                          "' SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy timeout 20 " + command +
                          (stderrOnly ? " 2>&1 >/dev/null" : " 2>/dev/null");
        RunResult r;
        r.status = RunCommandOutput(cmd, &r.out);
        return r;
    }
    RunResult Run(const std::string &args, const std::string &program = Player, bool stderrOnly = false)
    {
        return RunIn("", "'" + program + "' " + args, stderrOnly);
    }

    // A copy of the player at P(name) with the applet assembled from `script` appended by kvasm
    // --append (packed or not).
    void AppendApplet(const std::string &name, const std::string &script, bool pack = false)
    {
        const std::string kvasm = std::string(KV_BINARY_DIR) + "/kvasm";
        WriteFileBytes(P("applet.kvs"), script);
        std::string cmd = "cd '" + dir + "' && '" + kvasm + "' --append '" + Player + "'" + (pack ? " --pack" : "") +
                          " -o '" + P(name) + "' applet.kvs >/dev/null 2>&1";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
    }

    // A copy of the player at P(name) with an applet appended that prints what GetProgramInfo
    // says, deletes its own file when asked and then reads the file "data.txt" linked into it.
    void AppendReader(const std::string &name, bool pack, bool deleteSelf)
    {
        WriteFileBytes(P("source.txt"), "linked line\nsecond\n");
        AppendApplet(name,
                     std::string(".link \"data.txt\" \"source.txt\"\n"
                                 ".reg type r10\n"
                                 ".reg exe r11\n"
                                 "  getglobal type, \"getprograminfo\"\n"
                                 "  call type, 0, 2\n"
                                 "  cmd DebugPrint(\"program:\", type, exe)\n") +
                         (deleteSelf ? "  cmd DeleteFile(exe)\n" : "") +
                         "  cmd OpenFile(1, \"data.txt\")\n"
                         "  cmd r5 = ReadLine(1)\n"
                         "  cmd DebugPrint(\"read:\", r5)\n"
                         "  cmd CloseFile(1)\n"
                         "  return r0\n",
                     pack);
    }

    // Copies of the player under names of every kind (below).
    void RunUnderNamesOfAnyKind(const std::string &hide);

    int TempFilesLeft()
    {
        int n = 0;
        DIR *d = opendir(tmp.c_str());
        if (!d) return -1;
        while (dirent *e = readdir(d))
            if (e->d_name[0] != '.') n++;
        closedir(d);
        return n;
    }

    // A copy of the player with the applet appended and the locator pointing at it.
    std::string AppendToPlayer(const std::string &appletBytes, const std::string &name)
    {
        std::string exe = ReadFileBytes(Player);
        std::string pattern("KVZ\0\0\0\0\0Quorvane", 16);
        size_t at = exe.find(pattern);
        if (at == std::string::npos) return "";
        uint32_t offset = (uint32_t)exe.size();
        exe[at + 40] = (char)(offset >> 24);
        exe[at + 41] = (char)(offset >> 16);
        exe[at + 42] = (char)(offset >> 8);
        exe[at + 43] = (char)offset;
        WriteFileBytes(P(name), exe + appletBytes);
        chmod(P(name).c_str(), 0755);
        return P(name);
    }
};

std::string FailingApplet(int line)
{
    Bytes s;
    s.u8(0x08).u32(1).u32(1).u32(100).u32(0).cstr("t.kvs");
    return Applet(s.s, FailingBytecode(line));
}

TEST_F(PlayerRunTest, NoArgumentsEndsSilently)
{
    RunResult r = Run("");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
}

TEST_F(PlayerRunTest, FailingScriptReportsFileLineAndMessageOnce)
{
    WriteFileBytes(P("t.kva"), FailingApplet(3));
    RunResult r = Run("t.kva -debugdevice 1 -quiet");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "t.kvs:3: Function nofunc() not found!\n");

    // Without QUIET the progress lines come first and the report is the one line after them.
    r = Run("t.kva -debugdevice 1");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "Opening script t.kva...done\nCompiling script...done\nLoading applet t.kva...done\n"
                     "Preparing display\nAnd Action!\nt.kvs:3: Function nofunc() not found!\n");

    // A progress line cut short by an error ends with "failed"; the report has a line of its own.
    WriteFileBytes(P("bad.kva"), std::string("KVA\0\x55", 5));
    r = Run("bad.kva -debugdevice 1");
    EXPECT_EQ(r.out, "Opening script bad.kva...failed\nError: Unknown section in applet!\n");
    WriteFileBytes(P("bad.kva"), Applet("", "not bytecode"));
    r = Run("bad.kva -debugdevice 1");
    EXPECT_EQ(r.out, "Opening script bad.kva...done\nCompiling script...failed\n---:-1: Bad bytecode signature!\n");

    // SCRIPTALIAS names the script in the progress line.
    r = Run("t.kva -debugdevice 1 -scriptalias shown.kva");
    EXPECT_EQ(r.out.substr(0, 27), "Opening script shown.kva...");
}

TEST_F(PlayerRunTest, CleanAppletEndsSilently)
{
    WriteFileBytes(P("ok.kva"), Applet(""));
    RunResult r = Run("ok.kva -debugdevice 1 -quiet");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
}

TEST_F(PlayerRunTest, CompileOptionIsRefusedAfterLoading)
{
    WriteFileBytes(P("ok.kva"), Applet(""));
    RunResult r = Run("ok.kva -compile out -debugdevice 1 -quiet");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "Error: Compilation is not possible with KestroviaPlayer!\n");
}

TEST_F(PlayerRunTest, Private1WritesTheCommandListAndLoadsNothing)
{
    RunResult r = Run("-private1 cmds.txt doesnotexist.kva -debugdevice 1 -quiet");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    std::string list = ReadFileBytes(P("cmds.txt"));
    ASSERT_GE(list.size(), 6u);
    EXPECT_EQ(list.substr(list.size() - 6), "::end\n");

    r = Run("-private2 consts.txt doesnotexist.kva -debugdevice 1 -quiet");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    struct stat st;
    EXPECT_EQ(stat(P("consts.txt").c_str(), &st), 0);

    // A list that cannot be written whole is an error (with both, after the commands are written).
    r = Run("-private1 /dev/full doesnotexist.kva -debugdevice 1 -quiet");
    EXPECT_EQ(r.out, "Error: Could not write all characters to file!\nCheck if there is enough free space!\n"
                     "File: /dev/full\n");
    r = Run("-private1 cmds.txt -private2 /dev/full doesnotexist.kva -debugdevice 1 -quiet");
    EXPECT_EQ(r.out, "Error: Could not write all characters to file!\nCheck if there is enough free space!\n"
                     "File: /dev/full\n");
    EXPECT_EQ(ReadFileBytes(P("cmds.txt")), list);
    r = Run("-private1 nofolder/cmds.txt doesnotexist.kva -debugdevice 1 -quiet");
    EXPECT_EQ(r.out, "Error: Cannot write to file nofolder/cmds.txt !\n");
}

TEST_F(PlayerRunTest, StartupErrorsAreReported)
{
    struct Case {
        const char *what;
        std::string data;  // written to t.kva unless empty
        std::string args;
        std::string out;
    } cases[] = {
        {"missing file", "", "missing.kva -debugdevice 1 -quiet", "Error: File missing.kva does not exist!\n"},
        {"plain text", "Print(1)\n", "t.kva -debugdevice 1 -quiet", "Error: t.kva is no Kestrovia applet!\n"},
        {"too short", "KVA", "t.kva -debugdevice 1 -quiet", "Error: t.kva is no Kestrovia applet!\n"},
        {"unknown tag", std::string("KVA\0\x55", 5), "t.kva -debugdevice 1 -quiet", "Error: Unknown section in applet!\n"},
        {"truncated", std::string("KVA\0\x05\x01", 6), "t.kva -debugdevice 1 -quiet", "Error: Unexpected end of file!\n"},
        {"version 4.8", std::string("KVA\0\x0a\x04\x08", 7), "t.kva -debugdevice 1 -quiet",
         "Error: This applet requires at least Kestrovia 4.8!\n"},
        {"version 5.0", std::string("KVA\0\x0a\x05\x00", 7), "t.kva -debugdevice 1 -quiet",
         "Error: This applet requires at least Kestrovia 5.0!\n"},
        {"negative 16-bit length", std::string("KVA\0\x04\xff\xff", 7) + "abc", "t.kva -debugdevice 1 -quiet",
         "Error: Unexpected end of file!\n"},
        // The bytecode is loaded with line information on, but no line is known yet.
        {"bad bytecode", Applet("", "not bytecode"), "t.kva -debugdevice 1 -quiet", "---:-1: Bad bytecode signature!\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        if (!c.data.empty()) WriteFileBytes(P("t.kva"), c.data);
        RunResult r = Run(c.args);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, c.out);
    }
}

// An error found before the options are applied is shown in a requester, which on a headless
// run is one line on standard error.
TEST_F(PlayerRunTest, OptionErrorBeforeDebugDeviceGoesToTheRequester)
{
    RunResult r = Run("a.kva b.kva -debugdevice 1", Player, true);
    EXPECT_NE(r.out.find("Wrong arguments specified!"), std::string::npos) << r.out;
    r = Run("a.kva b.kva -debugdevice 1");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
}

TEST_F(PlayerRunTest, DeclaredDisplayOpens)
{
    // A display section declares the first display: the applet runs with it.
    WriteFileBytes(P("t.kva"), Applet(Bytes().u8(0x03).u16(320).u16(200).s));
    RunResult r = Run("t.kva -debugdevice 1 -quiet");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
}

TEST_F(PlayerRunTest, PackedAppletRunsLikeThePlainOneAndLeavesNoTemporaryFile)
{
    WriteFileBytes(P("plain.kva"), FailingApplet(7));
    ASSERT_EQ(DeflateFile("KVZ\0", P("plain.kva").c_str(), P("packed.kva").c_str(), nullptr), 0);
    RunResult plain = Run("plain.kva -debugdevice 1 -quiet");
    RunResult packed = Run("packed.kva -debugdevice 1 -quiet");
    EXPECT_EQ(plain.out, "t.kvs:7: Function nofunc() not found!\n");
    EXPECT_EQ(packed.out, plain.out);
    EXPECT_EQ(packed.status, 0);
    EXPECT_EQ(TempFilesLeft(), 0);

    // A packed applet with a damaged stream fails and still leaves nothing behind.
    std::string bytes = ReadFileBytes(P("packed.kva"));
    bytes.resize(bytes.size() - 5);
    WriteFileBytes(P("broken.kva"), bytes);
    RunResult broken = Run("broken.kva -debugdevice 1 -quiet");
    EXPECT_EQ(broken.out, "Error: Invalid or incomplete deflate data (zlib)!\n");
    EXPECT_EQ(TempFilesLeft(), 0);
}

TEST_F(PlayerRunTest, PlayerHoldsExactlyOneLocator)
{
    std::string exe = ReadFileBytes(Player);
    std::string locator("KVZ\0\0\0\0\0Quorvane", 16);
    locator += std::string(24, '\0');
    locator += std::string("\xde\xad\xc0\xde\xc0\xde\xca\xfe\xc0\xca\xc0\x1a\0", 13);
    ASSERT_EQ(locator.size(), 53u);
    size_t first = exe.find(locator);
    ASSERT_NE(first, std::string::npos);
    EXPECT_EQ(exe.find(locator, first + 1), std::string::npos);
}

TEST_F(PlayerRunTest, AppendedAppletAlwaysRunsItsOwnApplet)
{
    std::string failing = FailingApplet(5);
    std::string exe = AppendToPlayer(failing, "plainapp");
    ASSERT_FALSE(exe.empty());
    // Quiet is forced: no progress lines, only the report.
    RunResult r = Run("-debugdevice 1", exe);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "t.kvs:5: Function nofunc() not found!\n");
    // A named script is ignored.
    WriteFileBytes(P("other.kva"), Applet(""));
    r = Run("other.kva -debugdevice 1", exe);
    EXPECT_EQ(r.out, "t.kvs:5: Function nofunc() not found!\n");

    // Packed and appended.
    WriteFileBytes(P("plain.kva"), failing);
    ASSERT_EQ(DeflateFile("KVZ\0", P("plain.kva").c_str(), P("packed.kvz").c_str(), nullptr), 0);
    std::string packedExe = AppendToPlayer(ReadFileBytes(P("packed.kvz")), "packedapp");
    r = Run("-debugdevice 1", packedExe);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "t.kvs:5: Function nofunc() not found!\n");
    EXPECT_EQ(TempFilesLeft(), 0);

    // An appended applet that ends normally prints nothing.
    std::string quietExe = AppendToPlayer(Applet(""), "okapp");
    r = Run("", quietExe);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
}

// The sanitizers read their options and the process's memory map from /proc.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define KV_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define KV_SANITIZED 1
#endif
#endif

// The dynamic loader the player's file names (its ELF interpreter); "" when it names none.
std::string LoaderOf(const std::string &path)
{
    std::string image = ReadFileBytes(path);
    Elf64_Ehdr eh;
    if (image.size() < sizeof eh) return "";
    memcpy(&eh, image.data(), sizeof eh);
    if (memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0 || eh.e_ident[EI_CLASS] != ELFCLASS64) return "";
    for (size_t i = 0; i < eh.e_phnum; i++) {
        Elf64_Phdr ph;
        size_t at = eh.e_phoff + i * eh.e_phentsize;
        if (at + sizeof ph > image.size()) return "";
        memcpy(&ph, image.data() + at, sizeof ph);
        if (ph.p_type == PT_INTERP && ph.p_offset + ph.p_filesz <= image.size())
            return std::string(image.data() + ph.p_offset, strnlen(image.data() + ph.p_offset, ph.p_filesz));
    }
    return "";
}

// The command that starts a program through the player's dynamic loader. (Started so, the loader
// is the program to the leak checker, which then takes the loader's own records of the libraries
// SDL opens for leaks: the player's are checked where it starts by itself.)
std::string ThroughLoader(void)
{
    std::string loader = LoaderOf(Player);
    return loader.empty() ? "" : "env ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0\" '" + loader + "'";
}

// Copies of the player with an applet appended (plain and packed), started directly and
// through the dynamic loader (from another folder, by a relative path), run their own applet:
// GetProgramInfo names the copy, and the file linked into the applet is read from the copy even
// after the applet has deleted it. No file of the linked name exists on disk.
TEST_F(PlayerRunTest, AppendedAppletReadsItsLinkedFile)
{
    const std::string loader = ThroughLoader();
    ASSERT_FALSE(loader.empty()) << "the player names no dynamic loader";
    mkdir(P("elsewhere").c_str(), 0700);
    struct stat st;
    for (bool pack : {false, true})
        for (bool viaLoader : {false, true}) {
            std::string name = std::string("reader") + (pack ? "_packed" : "_plain") + (viaLoader ? "_loaded" : "");
            SCOPED_TRACE(name);
            AppendReader(name, pack, true);
            RunResult r = viaLoader ? RunIn("elsewhere", loader + " ../" + name + " other.kva -debugdevice 1")
                                    : Run("other.kva -debugdevice 1", P(name));
            EXPECT_EQ(r.status, 0);
            EXPECT_EQ(r.out, "program: 2 " + P(name) + "\nread: linked line\n");
            EXPECT_NE(stat(P(name).c_str(), &st), 0) << "the applet did not delete its file";
            EXPECT_EQ(TempFilesLeft(), 0);
        }
    EXPECT_NE(stat(P("data.txt").c_str(), &st), 0);
}

// The player's file is the one its code is mapped from under any name, started directly and
// through the loader (with `hide`, a command that runs the rest of the line, before each). Beside
// each copy is another carrying another applet, under a name that reads alike: /proc/self/maps
// writes a line feed in a name as "\012" (which a name may also hold as it is), ends the name of a
// deleted file with " (deleted)" (which a name may also end with) and keeps spaces at its end; a
// folder's name may have more escapes, line feeds and "\012" as it is, than there are readings to
// try one by one. The name read back is checked against the mapped file, so that the other is
// never taken for it. The name is the system's: a backslash in it is part of a folder's name, not
// a folder separator as in a script's path, for the applet and the configuration file beside it.
// Each copy runs its own applet, GetProgramInfo names it and the one name of its configuration
// file reaches GetCommandLine, never the three of the configuration file beside the other copy.
void PlayerRunTest::RunUnderNamesOfAnyKind(const std::string &hide)
{
    const std::string loader = ThroughLoader();
    ASSERT_FALSE(loader.empty()) << "the player names no dynamic loader";
    mkdir(P("elsewhere").c_str(), 0700);
    WriteFileBytes(P("source.txt"), "linked line\n");
    std::string mixed = "mixed", lineFeeds = "mixed";
    for (int i = 0; i < 10; i++) {
        mixed += i % 2 ? "\\012" : "\n";
        lineFeeds += "\n";
    }
    const struct {
        std::string name, beside;   // beside: a copy carrying another applet ("": none)
    } cases[] = {
        {"line\nfeed/app", ""},
        {"spaced/app ", "spaced/app"},
        {"marked/app (deleted)", "marked/app"},
        {"escaped\n/app", "escaped\\012/app"},
        {"escaped\\012/app", "escaped\n/app"},
        {"back\\slash/app", ""},
        {"rule\\read/app", "rule/read/app"},
        {"named/back\\slash", ""},
        {"ending\\/app", "ending\\app"},
        {mixed + "/app", lineFeeds + "/app"},
    };
    // The copies are made once and copied to each name (each its own file).
    AppendApplet("own.app", ".link \"data.txt\" \"source.txt\"\n"
                            ".reg type r10\n.reg exe r11\n.reg args r12\n.reg count r13\n.reg line r15\n"
                            "  getglobal type, \"getprograminfo\"\n"
                            "  call type, 0, 2\n"
                            "  getglobal args, \"getcommandline\"\n"
                            "  call args, 0, 3\n"
                            "  cmd OpenFile(1, \"data.txt\")\n"
                            "  cmd line = ReadLine(1)\n"
                            "  cmd DebugPrint(\"program:\", type, exe, \"read:\", line, \"arguments:\", count)\n"
                            "  return r0\n");
    AppendApplet("other.app", "  cmd DebugPrint(\"the other applet\")\n  return r0\n");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        for (const std::string &file : {c.name, c.beside})
            for (size_t slash = file.find('/'); slash != std::string::npos; slash = file.find('/', slash + 1))
                mkdir(P(file.substr(0, slash)).c_str(), 0700);
        std::filesystem::copy_file(P("own.app"), P(c.name));
        WriteFileBytes(P(c.name + ".ini"), "Greeting = hello\n");
        if (!c.beside.empty()) {
            std::filesystem::copy_file(P("other.app"), P(c.beside));
            WriteFileBytes(P(c.beside + ".ini"), "One = 1\nTwo = 2\nThree = 3\n");
        }
        // Hidden links of map_files change nothing for a player started by itself.
        for (const std::string &start : {std::string(), loader + " "}) {
            if (!hide.empty() && start.empty()) continue;
            RunResult r = RunIn("elsewhere", hide + start + "'../" + c.name + "' -debugdevice 1");
            EXPECT_EQ(r.status, 0) << start;
            EXPECT_EQ(r.out, "program: 2 " + P(c.name) + " read: linked line arguments: 1\n") << start;
        }
        for (const std::string &file : {c.name, c.beside, c.beside.empty() ? c.beside : c.beside + ".ini"})
            if (!file.empty()) std::system(("rm -rf '" + P(file.substr(0, file.find('/'))) + "'").c_str());
    }
}

TEST_F(PlayerRunTest, AppendedAppletUnderNamesOfAnyKind)
{
    RunUnderNamesOfAnyKind("");
}

// Where the links of /proc/self/map_files cannot be read, the player started through the loader
// finds its file folder by folder from the text of /proc/self/maps.
TEST_F(PlayerRunTest, AppendedAppletUnderNamesOfAnyKindWithoutMapFiles)
{
    if (getuid() != 0 || std::system("unshare -m --propagation private true 2>/dev/null") != 0)
        GTEST_SKIP() << "no private mount namespace (needs root and unshare)";
    WriteFileBytes(P("hide_map_files.sh"), "mount -t tmpfs none /proc/$$/map_files || exit 99\nexec \"$@\"\n");
    RunUnderNamesOfAnyKind("unshare -m --propagation private sh ../hide_map_files.sh ");
}

// A player started through the loader, where the links of /proc/self/map_files cannot be read,
// in one of 128 sibling folders whose names read alike in /proc/self/maps (seven escapes each,
// line feeds or "\012" as they are): more readings than are tried. Its file is the one the loader
// was given, checked against the mapping. Where the loader's command line is hidden too, nothing
// tells which reading is the player's: the start fails naming none of the others, and the
// (malformed) configuration file beside another copy in the all-line-feed folder is never read.
TEST_F(PlayerRunTest, AppendedAppletAmongMoreReadingsOfItsFolderThanAreTried)
{
    if (getuid() != 0 || std::system("unshare -m --propagation private true 2>/dev/null") != 0)
        GTEST_SKIP() << "no private mount namespace (needs root and unshare)";
    const std::string loader = ThroughLoader();
    ASSERT_FALSE(loader.empty()) << "the player names no dynamic loader";
    mkdir(P("elsewhere").c_str(), 0700);
    for (int kind = 0; kind < 128; kind++) {
        std::string name = "q";
        for (int i = 0; i < 7; i++) name += kind >> i & 1 ? "\\012" : "\n";
        ASSERT_EQ(mkdir(P(name).c_str(), 0700), 0);
    }
    const std::string other = "q" + std::string(7, '\n');
    std::string literal = "q";
    for (int i = 0; i < 7; i++) literal += "\\012";
    AppendReader(literal + "/app", false, false);
    AppendApplet(other + "/app", "  cmd DebugPrint(\"the other applet\")\n  return r0\n");
    WriteFileBytes(P(other + "/app.ini"), "not a configuration\n");

    const std::string hideMapFiles = "mount -t tmpfs none /proc/$$/map_files || exit 99\n";
    const struct {
        std::string hide;   // the commands run before the player, in its own mount namespace
        bool starts;
    } cases[] = {
        {hideMapFiles, true},
        {hideMapFiles + "mount --bind /dev/null /proc/$$/cmdline || exit 99\n", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.hide);
        WriteFileBytes(P("hide.sh"), c.hide + "exec \"$@\"\n");
        RunResult r = RunIn("elsewhere", "unshare -m --propagation private sh ../hide.sh " + loader + " '../" +
                                             literal + "/app' -debugdevice 1");
        EXPECT_EQ(r.status, 0);
        if (c.starts) {
            EXPECT_EQ(r.out, "program: 2 " + P(literal + "/app") + "\nread: linked line\n");
        } else {
            EXPECT_NE(r.out.find("does not exist!"), std::string::npos) << r.out;
            EXPECT_EQ(r.out.find("q\n"), std::string::npos) << r.out;
        }
    }
}

// Where /proc is hidden, the player's file is argv[0] as the shell found it, a name on PATH or a
// path, taken at start, before the applet moves to the executable's folder.
TEST_F(PlayerRunTest, WithoutProcThePlayersFileIsItsArgv0)
{
#ifdef KV_SANITIZED
    GTEST_SKIP() << "the sanitizers need /proc";
#endif
    if (getuid() != 0 || std::system("unshare -m --propagation private true 2>/dev/null") != 0)
        GTEST_SKIP() << "no private mount namespace (needs root and unshare)";
    mkdir(P("bin").c_str(), 0700);
    mkdir(P("elsewhere").c_str(), 0700);
    AppendReader("bin/kvapp", false, false);
    WriteFileBytes(P("hide_proc.sh"), "mount -t tmpfs none /proc || exit 99\nexec \"$@\"\n");
    const std::string hidden = "unshare -m --propagation private sh ../hide_proc.sh ";
    const std::string cases[] = {
        "env PATH='" + P("bin") + "':\"$PATH\" kvapp",
        ThroughLoader() + " ../bin/kvapp",
    };
    for (const std::string &start : cases) {
        SCOPED_TRACE(start);
        RunResult r = RunIn("elsewhere", hidden + start + " -debugdevice 1");
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, "program: 2 " + P("bin/kvapp") + "\nread: linked line\n");
    }
}

}  // namespace

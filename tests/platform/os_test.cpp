// Platform start-up services: time values, mutexes, dates, paths, temporary files, requesters.
#include <gtest/gtest.h>

#include <SDL.h>
#include <atomic>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "platform/linux/os_requester_internal.h"
#include "platform/os.h"
#include "runtime/memory.h"

namespace {

TEST(OsTime, SubAddAndCompare)
{
    OsTimeVal a = {5, 100}, b = {3, 200};
    OsSubTime(&a, &b);
    EXPECT_EQ(a.seconds, 1u);
    EXPECT_EQ(a.micros, 999900u);
    OsTimeVal c = {1, 999999}, d = {0, 1};
    OsAddTime(&c, &d);
    EXPECT_EQ(c.seconds, 2u);
    EXPECT_EQ(c.micros, 0u);

    struct { OsTimeVal a, b; int r; } cases[] = {
        {{1, 5}, {1, 5}, 0}, {{1, 6}, {1, 5}, 1}, {{1, 5}, {1, 6}, -1},
        {{2, 0}, {1, 999999}, 1}, {{1, 999999}, {2, 0}, -1},
    };
    for (auto &t : cases) EXPECT_EQ(OsCmpTime(&t.a, &t.b), t.r);
}

TEST(OsTime, MonotonicClockAndInjectedClock)
{
    OsTimeVal t1, t2;
    OsGetSysTime(&t1);
    OsGetSysTime(&t2);
    EXPECT_LE(OsCmpTime(&t1, &t2), 0);
    EXPECT_LT(t1.micros, 1000000u);

    OsSetClock([](OsTimeVal *out) { *out = {42, 7}; });
    OsGetSysTime(&t1);
    EXPECT_EQ(t1.seconds, 42u);
    EXPECT_EQ(t1.micros, 7u);
    EXPECT_DOUBLE_EQ(OsGetTimeSeconds(), 42.000007);
    OsSetClock(nullptr);
    OsGetSysTime(&t1);
    EXPECT_NE(t1.seconds, 42u);
}

TEST(OsDates, TimeToDateRoundTripAndDateStrings)
{
    int date[6] = {30, 15, 12, 5, 2, 2009};   // 5 March 2009 12:15:30
    time_t t = OsDateToTime(date);
    ASSERT_NE(t, 0);
    int back[6];
    OsTimeToDate(t, back);
    for (int i = 0; i < 6; i++) EXPECT_EQ(back[i], date[i]);

    char t1[64], t2[64];
    OsGetDateString(1, t1, t2);
    int m, d, y, h, mi, s;
    EXPECT_EQ(sscanf(t1, "%2d-%2d-%2d", &m, &d, &y), 3) << t1;
    EXPECT_EQ(strlen(t1), 8u);
    EXPECT_EQ(sscanf(t2, "%2d:%2d:%2d", &h, &mi, &s), 3) << t2;
    OsGetDateString(2, t1, nullptr);
    EXPECT_EQ(strlen(t1), 8u);
    OsGetDateString(0, t1, nullptr);
    EXPECT_GT(strlen(t1), 0u);
    OsGetDateString(3, t1, nullptr);
    EXPECT_GT(strlen(t1), 0u);

    // Dates never touch the process locale: numbers still print the "C" way.
    EXPECT_STREQ(setlocale(LC_NUMERIC, nullptr), "C");
    char num[16];
    snprintf(num, sizeof(num), "%.1f", 1.5);
    EXPECT_STREQ(num, "1.5");
}

TEST(OsMutex, RecursiveLockNeedsAsManyUnlocks)
{
    OsMutex *m = OsCreateMutex();
    ASSERT_NE(m, nullptr);
    OsLockMutex(m);
    OsLockMutex(m);
    EXPECT_EQ(OsTryLockMutex(m), 1);   // the owner may lock again
    OsUnlockMutex(m);
    auto otherThreadGets = [m] {
        std::atomic<int> got{-1};
        std::thread t([&] {
            got = OsTryLockMutex(m);
            if (got) OsUnlockMutex(m);
        });
        t.join();
        return got.load();
    };
    EXPECT_EQ(otherThreadGets(), 0);
    OsUnlockMutex(m);
    EXPECT_EQ(otherThreadGets(), 0);   // still locked once
    OsUnlockMutex(m);
    EXPECT_EQ(otherThreadGets(), 1);
    OsDeleteMutex(m);
    OsDeleteMutex(nullptr);
}

TEST(OsProcess, TempFilesAreCreatedAtomically)
{
    char a[1024], b[1024];
    ASSERT_EQ(OsTempFileName(a, sizeof(a)), 1);
    ASSERT_EQ(OsTempFileName(b, sizeof(b)), 1);
    EXPECT_STRNE(a, b);
    struct stat st;
    EXPECT_EQ(stat(a, &st), 0);   // the file exists already: nobody else can take the name
    EXPECT_EQ(st.st_size, 0);
    unlink(a);
    unlink(b);
    char tiny[8];
    EXPECT_EQ(OsTempFileName(tiny, sizeof(tiny)), 0);
    EXPECT_STREQ(tiny, "");
}

TEST(OsProcess, ExecutableAndBundlePaths)
{
    char exe[1024], bundle[1024];
    ASSERT_EQ(OsGetExecutablePath(0, nullptr, exe, sizeof(exe)), 1);
    EXPECT_EQ(access(exe, X_OK), 0) << exe;
    ASSERT_EQ(OsGetBundlePath(bundle, sizeof(bundle)), 1);
    const char *slash = strrchr(exe, '/');
    ASSERT_NE(slash, nullptr);
    EXPECT_EQ(std::string(bundle), std::string(exe, (size_t)(slash - exe)));
    char small[4];
    EXPECT_EQ(OsGetExecutablePath(0, nullptr, small, sizeof(small)), 0);
    EXPECT_EQ(OsGetBundlePath(small, sizeof(small)), 0);

    char args[16] = "junk";
    OsGetLaunchArgs(0, nullptr, args, sizeof(args));
    EXPECT_STREQ(args, "");
    EXPECT_EQ(OsGetLaunchDocument(), nullptr);
    EXPECT_GT(OsGetPhysicalMemory(), 0u);
}

TEST(OsPaths, FullPathChangeDirAndNativePath)
{
    char cwd[1024], full[1024];
    ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
    EXPECT_EQ(OsFullPath("no_such_file_here.txt", full, sizeof(full)), 1);
    EXPECT_EQ(std::string(full), std::string(cwd) + "/no_such_file_here.txt");
    EXPECT_EQ(OsFullPath("/abs/missing", full, sizeof(full)), 1);
    EXPECT_STREQ(full, "/abs/missing");
    char small[4];
    EXPECT_EQ(OsFullPath("/abs/missing", small, sizeof(small)), 0);

    char *previous = OsChangeDir("/");
    ASSERT_NE(previous, nullptr);
    EXPECT_STREQ(previous, cwd);
    char now[1024];
    EXPECT_STREQ(getcwd(now, sizeof(now)), "/");
    char *root = OsChangeDir(previous);
    EXPECT_STREQ(root, "/");
    EXPECT_STREQ(getcwd(now, sizeof(now)), cwd);
    MemFree(root);
    MemFree(previous);

    char *n = OsNativePath("a\\b\\c");
    EXPECT_STREQ(n, "a/b/c");
    MemFree(n);
    n = OsNativePath("caf\xe9");            // Latin-1 e acute
    EXPECT_STREQ(n, "caf\xc3\xa9");
    MemFree(n);
    n = OsNativePath("caf\xc3\xa9");        // already UTF-8: kept
    EXPECT_STREQ(n, "caf\xc3\xa9");
    MemFree(n);
}

// Names as the system gives them join with a '/' alone: a backslash ending a folder's name is
// part of it, and the entries of such a folder are listed under it.
TEST(OsPaths, SystemNamesJoinWithASlash)
{
    const struct {
        const char *path, *name, *joined;
    } cases[] = {
        {"a", "b", "a/b"},
        {"a/", "b", "a/b"},
        {"a\\", "b", "a\\/b"},
        {"", "b", "b"},
    };
    for (const auto &c : cases) {
        char path[16];
        strcpy(path, c.path);
        ASSERT_EQ(OsAddPart(path, c.name, strlen(c.joined) + 1), 1) << c.path;
        EXPECT_STREQ(path, c.joined);
        strcpy(path, c.path);
        EXPECT_EQ(OsAddPart(path, c.name, strlen(c.joined)), 0) << c.path;   // one byte short
        EXPECT_STREQ(path, c.path);
    }

    char tmpl[] = "/tmp/kv_osjoin_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    std::string folder = std::string(tmpl) + "/ending\\";
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    FILE *f = fopen((folder + "/inside").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fclose(f);
    OsLockHandle *lock = OsLockNative(folder.c_str());
    ASSERT_NE(lock, nullptr);
    const char *name = nullptr;
    int isDir = -1;
    ASSERT_EQ(OsExamineNext(lock, &name, &isDir, nullptr), 1);
    EXPECT_STREQ(name, "inside");
    EXPECT_EQ(isDir, 0);
    OsUnLock(lock);

    // A script's name put into such a folder: its own backslashes part folders, and each of its
    // names is the one found in that folder (a Latin-1 name kept raw where it lies so), else new.
    f = fopen((folder + "/caf\xe9").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fclose(f);
    const struct {
        const char *name, *native;
    } names[] = {
        {"caf\xe9", "/caf\xe9"},
        {"na\xefve", "/na\xc3\xafve"},
        {"sub\\caf\xe9", "/sub/caf\xc3\xa9"},
    };
    for (const auto &n : names) {
        char *native = OsNativePathIn(folder.c_str(), n.name);
        ASSERT_NE(native, nullptr);
        EXPECT_EQ(std::string(native), folder + n.native) << n.name;
        MemFree(native);
    }
    std::system(("rm -rf '" + std::string(tmpl) + "'").c_str());
}

TEST(OsPaths, LocksSpeakLatin1)
{
    char tmpl[] = "/tmp/kv_oslock_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    char real[1024];
    ASSERT_NE(realpath(tmpl, real), nullptr);   // locks report real paths
    std::string dir = real;
    FILE *f = fopen((dir + "/caf\xc3\xa9.txt").c_str(), "wb");   // UTF-8 on disk
    ASSERT_NE(f, nullptr);
    fputs("abc", f);
    fclose(f);

    OsLockHandle *lock = OsLock((dir + "/caf\xe9.txt").c_str(), 0);   // Latin-1 from the script
    ASSERT_NE(lock, nullptr);
    OsFileInfo info;
    EXPECT_EQ(OsExamineLock(lock, &info), 0);
    EXPECT_EQ(info.size, 3);
    EXPECT_EQ(info.directory, 0);
    char path[1024];
    ASSERT_EQ(OsLockPath(lock, path, sizeof(path)), 1);
    EXPECT_EQ(std::string(path), dir + "/caf\xe9.txt");
    int isDir = -1;
    EXPECT_EQ(OsCheckDirLock(lock, &isDir), 1250);
    EXPECT_EQ(isDir, 0);
    OsUnLock(lock);

    lock = OsLock(dir.c_str(), 0);
    ASSERT_NE(lock, nullptr);
    const char *name = nullptr;
    ASSERT_EQ(OsExamineNext(lock, &name, &isDir, &info), 1);
    EXPECT_STREQ(name, "caf\xe9.txt");
    EXPECT_EQ(isDir, 0);
    EXPECT_EQ(OsExamineNext(lock, &name, &isDir, &info), 0);   // "." and ".." never come
    OsUnLock(lock);

    EXPECT_EQ(OsLock((dir + "/missing").c_str(), 0), nullptr);
    EXPECT_EQ(OsLock(dir.c_str(), 1), nullptr);   // write locks are refused
    char *previous = OsChangeDir(dir.c_str());
    lock = OsLock("", 0);   // "" is the current directory
    ASSERT_NE(lock, nullptr);
    OsLockPath(lock, path, sizeof(path));
    EXPECT_EQ(std::string(path), dir);
    OsUnLock(lock);
    MemFree(OsChangeDir(previous));
    MemFree(previous);

    EXPECT_EQ(OsDelete((dir + "/caf\xe9.txt").c_str()), 1);
    EXPECT_EQ(OsDelete(dir.c_str()), 1);
    EXPECT_EQ(OsDelete(dir.c_str()), 0);
}

TEST(OsRequester, HeadlessRequestersNeverBlock)
{
    // The tests run with the dummy video driver: no real display.
    ASSERT_EQ(OsHasRealDisplay(), 0);
    EXPECT_EQ(OsRequester("Title", "Body", "Yes|No", OS_REQ_CAUTION), 0);   // as cancelled
    EXPECT_EQ(OsRequester("Title", "Body", nullptr, OS_REQ_STOP), 0);
    OsSetRequesterHook(1, 2);
    EXPECT_EQ(OsRequester("Title", "Body", "A|B|C", OS_REQ_NOTE), 2);
    OsSetRequesterHook(0, 0);
}

// Only the player starts a requester process, naming itself as its parent: any other command
// line that begins with the requester option (a script of that name among them) is the player's.
// (Serving requesters from here on changes nothing: the tests have no display to show one on.)
TEST(OsRequester, OnlyThePlayerStartsARequesterProcess)
{
    std::string notParent = std::to_string((long)getppid() + 1);
    const char *lines[][4] = {
        {"player", "--kestrovia-requester-process", "-debugdevice", "1"},
        {"player", "--kestrovia-requester-process", notParent.c_str(), "x11"},
        {"player", "--kestrovia-requester-process", "", ""},
    };
    for (auto &line : lines) {
        OsServeRequesters(4, (char **)line);   // (a requester process would end here)
        SUCCEED() << line[2];
    }
}

// Widths of a font where every character is one pixel wide: pixels count characters.
BoxFont Columns(void)
{
    BoxFont font;
    FixedBoxFont(&font, 1, 1);
    return font;
}

// A font of wide and narrow characters: 'W' 15 pixels, '.' 3 and 'i' 3, every other 8.
BoxFont Proportional(void)
{
    BoxFont font;
    FixedBoxFont(&font, 8, 20);
    font.width['W'] = font.widest = 15;
    font.width['.'] = font.width['i'] = 3;
    return font;
}

// A text longer than a box on the screen holds is cut by lines and by pixels (not bytes),
// "..." marking each cut.
TEST(OsRequester, BoxTextIsCutToWhatTheScreenHolds)
{
    BoxFont columns = Columns(), proportional = Proportional();
    struct {
        const char *text;
        int lines, pixels;
        const BoxFont *font;
        const char *fitted;
    } cases[] = {
        {"short\ntwo", 3, 10, &columns, "short\ntwo"},
        {"0123456789", 3, 10, &columns, "0123456789"},
        {"0123456789A", 3, 10, &columns, "0123456..."},
        {"a\nb\nc", 3, 10, &columns, "a\nb\nc"},
        {"a\nb\nc\nd", 3, 10, &columns, "a\nb\n..."},
        {"\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9", 3, 5, &columns, "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9"},
        {"\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9", 3, 5, &columns, "\xc3\xa9\xc3\xa9..."},
        {"", 3, 10, &columns, ""},
        // Tabs and carriage returns are shown as spaces, and take their room.
        {"Tabs\tin text\r\nx", 3, 20, &columns, "Tabs in text \nx"},
        {"a\t\t\t\t\t\t\t\t\tb", 3, 10, &columns, "a      ..."},
        // 100 pixels hold 6 'W' and no more, 6 with "..." (9 pixels); narrow characters more.
        {"WWWWWW", 3, 100, &proportional, "WWWWWW"},
        {"WWWWWWW", 3, 100, &proportional, "WWWWWW..."},
        {"WiWiWiWiWiWi", 3, 100, &proportional, "WiWiWiWiWi..."},
        {"iiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiii", 3, 100, &proportional, "iiiiiiiiiiiiiiiiiiiiiiiiiiiiii..."},
        // Characters beyond Latin-1 and bytes that start no character count as the widest.
        {"\xe2\x82\xac\xe2\x82\xac\xe2\x82\xac\xe2\x82\xac\xe2\x82\xac\xe2\x82\xac\xe2\x82\xac", 3, 100, &proportional,
         "\xe2\x82\xac\xe2\x82\xac\xe2\x82\xac\xe2\x82\xac\xe2\x82\xac\xe2\x82\xac..."},
        {"\xff\xff\xff\xff\xff\xff\xff", 3, 100, &proportional, "\xff\xff\xff\xff\xff\xff..."},
    };
    for (const auto &c : cases) {
        char *fitted = FitBoxText(c.text, c.lines, c.pixels, c.font);
        ASSERT_NE(fitted, nullptr);
        EXPECT_STREQ(fitted, c.fitted) << c.text;
        free(fitted);
    }
    // 65536 lines of 44 characters in 20 lines of 100 pixels: 19 lines of 11 characters and "...",
    // and a last line that says more lines were cut.
    std::string text, cut;
    for (int i = 0; i < 65536; i++) text += std::string(44, 'x') + "\n";
    for (int i = 0; i < 19; i++) cut += std::string(11, 'x') + "...\n";
    char *fitted = FitBoxText(text.c_str(), 20, 100, &proportional);
    ASSERT_NE(fitted, nullptr);
    EXPECT_EQ(fitted, cut + "...");
    free(fitted);
}

// A title or a label keeps what fits of it on one line, its line feeds, tabs and carriage returns
// shown as spaces; with no room for "..." beside a character, what fits without it, and at least
// the first character.
TEST(OsRequester, OneLineTextsShowLineBreaksAndTabsAsSpacesAndKeepWhatFits)
{
    BoxFont proportional = Proportional();
    struct {
        const char *text;
        int pixels;
        const char *fitted;
    } cases[] = {
        {"Two\nlines", 1000, "Two lines"},
        {"Yes\nplease\n", 1000, "Yes please "},
        {"Tabs\tin\rtitle\r\n", 1000, "Tabs in title  "},
        {"Two\nlines", 41, "Two ..."},
        {"WWWWWWWWWW", 100, "WWWWWW..."},
        {"Thirty-two", 25, "Th..."},
        {"Thirty-two", 16, "Th"},
        {"Thirty-two", 0, "T"},
        {"\xc3\xa9t\xc3\xa9", 0, "\xc3\xa9"},
        {"", 0, ""},
    };
    for (const auto &c : cases) {
        char *fitted = FitBoxLine(c.text, c.pixels, &proportional);
        ASSERT_NE(fitted, nullptr);
        EXPECT_STREQ(fitted, c.fitted) << c.text << " in " << c.pixels;
        free(fitted);
    }
}

// A box fitted to its room: the message by lines and pixels, each label to its pixels, the title
// kept unless it has a width of its own; a 33rd button is refused.
TEST(OsRequester, FittedBoxesKeepTheirButtonsAndCutTheirTexts)
{
    BoxFont proportional = Proportional();
    SDL_MessageBoxButtonData buttons[OS_REQ_MAX_BUTTONS + 1];
    for (int i = 0; i <= OS_REQ_MAX_BUTTONS; i++)
        buttons[i] = {(Uint32)(i == 0 ? SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT : 0), i, "WWWWWWWWWW"};
    SDL_MessageBoxData box = {};
    box.title = "A\ntitle of no width";
    box.message = "WWWWWWWWWW\nline two\nline three";
    box.buttons = buttons;
    box.numbuttons = OS_REQ_MAX_BUTTONS;
    BoxRoom room = {2, 100, 50, 0};
    FittedBox fitted;
    ASSERT_EQ(FitBox(&box, &room, &proportional, &fitted), 1);
    EXPECT_STREQ(fitted.box.title, "A\ntitle of no width");
    EXPECT_STREQ(fitted.box.message, "WWWWWW...\n...");
    ASSERT_EQ(fitted.box.numbuttons, OS_REQ_MAX_BUTTONS);
    for (int i = 0; i < OS_REQ_MAX_BUTTONS; i++) {
        EXPECT_STREQ(fitted.box.buttons[i].text, "WW...");
        EXPECT_EQ(fitted.box.buttons[i].buttonid, i);
    }
    EXPECT_EQ(fitted.box.buttons[0].flags, (Uint32)SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT);
    FreeFittedBox(&fitted);
    room.titlePixels = 1000;
    ASSERT_EQ(FitBox(&box, &room, &proportional, &fitted), 1);
    EXPECT_STREQ(fitted.box.title, "A title of no width");
    FreeFittedBox(&fitted);
    box.numbuttons = OS_REQ_MAX_BUTTONS + 1;
    EXPECT_EQ(FitBox(&box, &room, &proportional, &fitted), 0);
}

// What a requester process said before it ended tells how the request ends: with its answer, or
// without a choice once its box was shown, however the process ended then; a process that showed
// nothing leaves the box to the player.
TEST(OsRequester, ARequesterProcessThatShowedItsBoxEndsTheRequest)
{
    struct {
        int how, status;
        const char *output;
        int outcome, chosen;
    } cases[] = {
        {HELPER_EXITED, 0, "shown\n1\n", BOX_CLOSED, 1},
        {HELPER_EXITED, 0, "0\n", BOX_CLOSED, 0},
        {HELPER_EXITED, 0, "shown\n-1\n", BOX_CLOSED, -1},
        {HELPER_SIGNALLED, -1, "shown\n", BOX_CLOSED, -1},
        {HELPER_EXITED, 1, "shown\n", BOX_CLOSED, -1},
        {HELPER_EXITED, 0, "shown\n1x\n", BOX_CLOSED, -1},
        {HELPER_STOPPED, -1, nullptr, BOX_CLOSED, -1},
        {HELPER_SIGNALLED, -1, nullptr, BOX_NOT_STARTED, -1},
        {HELPER_SIGNALLED, -1, "sho", BOX_NOT_STARTED, -1},
        {HELPER_EXITED, 2, "", BOX_NOT_STARTED, -1},
        {HELPER_FAILED, -1, nullptr, BOX_NOT_STARTED, -1},
    };
    for (const auto &c : cases) {
        int chosen = 7;
        EXPECT_EQ(BoxOutcome(c.how, c.status, c.output, &chosen), c.outcome) << c.how << " " << c.output;
        EXPECT_EQ(chosen, c.chosen) << c.how << " " << c.output;
    }
    // A helper killed after it wrote keeps what it wrote.
    char *argv[] = {(char *)"sh", (char *)"-c", (char *)"echo shown; kill -KILL $$", nullptr};
    HelperRun run = {};
    run.argv = argv;
    run.captureOutput = 1;
    run.maxOutput = 64;
    ASSERT_EQ(RunHelper(&run), HELPER_SIGNALLED);
    EXPECT_STREQ(run.output, "shown\n");
    free(run.output);
}

TEST(OsStart, InitStartsNoVideoSystem)
{
    ASSERT_EQ(OsInit(), 0);
    EXPECT_EQ(SDL_WasInit(SDL_INIT_VIDEO), 0u);
    EXPECT_EQ(OsPumpEvents(nullptr, nullptr), 0);   // no display: nothing to do
    ASSERT_EQ(OsInitVideo(), 0);                    // the dummy driver
    EXPECT_NE(SDL_WasInit(SDL_INIT_VIDEO), 0u);
    EXPECT_EQ(OsHasRealDisplay(), 0);
    for (int i = 0; i < 1000; i++) OsPumpEvents(nullptr, nullptr);
    OsShutdown();
    EXPECT_EQ(SDL_WasInit(SDL_INIT_VIDEO), 0u);
    OsShutdown();   // twice is harmless
}

}  // namespace

// File, folder and text requesters and OpenURL driven through fake zenity, kdialog and xdg-open
// programs: the argument lists they receive, how their output is read, and how a cancel, a
// killed helper or a stop of the player ends a requester.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "platform/os.h"
#include "runtime/filelayer.h"
#include "tests/stdlib/fake_helpers.h"

namespace {

using Strings = std::vector<std::string>;

// What a requester gave, "directory: name;name;" ("-" when cancelled); the result is freed.
std::string Chosen(OsFileRequestResult *r)
{
    // When the requester was cancelled only "-" starts the text; otherwise the directory and a
    // colon come first.
    std::string all = r->chosen ? std::string(r->directory) + ":" : "-";
    const char *p = r->names;
    // The names are packed one after another, each ended by a NUL, and the pointer steps past each
    // terminator. For example, count 2 over "one.png\0tw\xe9.png\0" appends " one.png;
    // tw\xe9.png;".
    for (int i = 0; i < r->count; i++, p += strlen(p) + 1) all += " " + std::string(p) + ";";
    // The result is freed here, so a caller must not touch r after Chosen returns.
    OsFreeFileRequest(r);
    return all;
}

TEST(FileRequester, ZenityGetsEveryTextAsOneArgumentAndItsOutputIsSplit)
{
    FakeHelpers fakes;
    // Two files, the second with an é in UTF-8.
    fakes.Add("zenity", "printf '/tmp/pics/one.png\\n/tmp/pics/tw\\303\\251.png\\n'");
    OsFileRequestResult r;
    // The title holds shell syntax and a Latin-1 é. The expected arguments show that neither is
    // interpreted and that the é arrives in UTF-8. The pattern "png|.JPG" becomes one case-blind
    // glob per alternative, with or without a leading dot.
    ASSERT_EQ(0, OsFileRequest("Pick; rm -rf $(x) `y` \xe9", "png|.JPG", OS_FILEREQ_MULTIPLE,
                               "/start dir", "first.png", &r));
    // The multiple mode adds a newline separator, and the output is split on it. The start
    // directory and the file name are joined with one slash.
    EXPECT_EQ(fakes.Args("zenity"),
              (Strings{"--file-selection", "--title=Pick; rm -rf $(x) `y` \xc3\xa9", "--multiple",
                       "--separator=\n", "--filename=/start dir/first.png",
                       "--file-filter=*.[pP][nN][gG] *.[jJ][pP][gG]"}));
    // The helper's UTF-8 lines come back in Latin-1: the shared folder becomes the directory and
    // the rest of each line becomes a name.
    EXPECT_EQ(Chosen(&r), "/tmp/pics: one.png; tw\xe9.png;");
}

TEST(FileRequester, ModesAndPatternsBuildTheirArguments)
{
    FakeHelpers fakes;
    fakes.Add("zenity", "echo /out/new.txt");
    // Each case lists the exact arguments zenity must receive. fakes.Args reports the latest run,
    // so every case is checked on its own.
    struct {
        int mode;
        const char *pattern, *path, *file;
        Strings args;
    } cases[] = {
        {OS_FILEREQ_OPEN, "", nullptr, nullptr, {"--file-selection", "--title=T"}},
        {OS_FILEREQ_OPEN, "#?", "/a/", nullptr, {"--file-selection", "--title=T", "--filename=/a/"}},
        {OS_FILEREQ_OPEN, "*.png", "", "x", {"--file-selection", "--title=T", "--filename=x"}},
        {OS_FILEREQ_SAVE, "txt|", "/out", nullptr,
         {"--file-selection", "--title=T", "--save", "--filename=/out/", "--file-filter=*.[tT][xX][tT]"}},
    };
    // Across the cases, an empty or "#?" pattern adds no filter. A path already ending in a slash
    // gets no second one. An empty path leaves the file name bare, and an empty alternative such
    // as "txt|" is dropped. The save mode adds --save.
    for (const auto &c : cases) {
        OsFileRequestResult r;
        ASSERT_EQ(0, OsFileRequest("T", c.pattern, c.mode, c.path, c.file, &r));
        EXPECT_EQ(fakes.Args("zenity"), c.args) << c.pattern;
        EXPECT_EQ(Chosen(&r), "/out: new.txt;");
    }
}

TEST(FileRequester, KdialogServesWhenZenityIsMissing)
{
    FakeHelpers fakes;
    // Only kdialog is installed here, so every requester in this test must fall back to it.
    fakes.Add("kdialog", "printf '/k/a.txt\\n/k/b.txt\\n'");
    OsFileRequestResult r;
    // With no file name the path still ends in a slash, and kdialog takes the filter as a separate
    // last argument.
    ASSERT_EQ(0, OsFileRequest("T", "txt", OS_FILEREQ_MULTIPLE, "/start", nullptr, &r));
    EXPECT_EQ(fakes.Args("kdialog"), (Strings{"--title", "T", "--multiple", "--separate-output",
                                              "--getopenfilename", "/start/", "*.[tT][xX][tT]"}));
    EXPECT_EQ(Chosen(&r), "/k: a.txt; b.txt;");

    ASSERT_EQ(0, OsPathRequest("Where", 0, nullptr, &r));
    EXPECT_EQ(fakes.Args("kdialog"), (Strings{"--title", "Where", "--getexistingdirectory", "."}));
    // The fake still prints two lines, but a path request keeps only the first as the folder, and
    // a missing start path becomes ".".
    EXPECT_EQ(Chosen(&r), "/k/a.txt:");   // the first line is the folder

    char text[OS_STRINGREQ_SIZE];
    // The arguments after the buffer are the maximum length, the password switch and the numeric
    // switch. The password form drops the default text.
    EXPECT_EQ(0, OsStringRequest("T", "Prompt", "def", text, 0, 0, 0));
    EXPECT_EQ(fakes.Args("kdialog"), (Strings{"--title", "T", "--inputbox", "Prompt", "def"}));
    EXPECT_EQ(0, OsStringRequest("T", "Prompt", "def", text, 0, 1, 0));
    EXPECT_EQ(fakes.Args("kdialog"), (Strings{"--title", "T", "--password", "Prompt"}));
}

TEST(FileRequester, NoHelperMeansCancelledWithOneLine)
{
    // No fake is added, so neither helper can be found.
    FakeHelpers fakes;
    testing::internal::CaptureStderr();
    OsFileRequestResult r;
    EXPECT_EQ(0, OsFileRequest("Files", "", OS_FILEREQ_OPEN, nullptr, nullptr, &r));
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(Chosen(&r), "-");
    // Exactly one stderr line, led by the requester's title, reports the missing helpers.
    EXPECT_EQ(err, "Files: the file requester cannot be shown: neither zenity nor kdialog is installed; "
                   "cancelled\n");
}

// Every way a helper can end without an answer cancels the requester.
TEST(FileRequester, CancelFailureAndKilledHelperCancel)
{
    // A nonzero exit and a kill both cancel, even when a path was already printed.
    const char *bodies[] = {
        "exit 1",                          // the user pressed Cancel
        "echo /a/b.txt; exit 5",           // an error, even with output
        "echo /a/b.txt; kill -9 $$",       // the helper was killed
    };
    for (const char *body : bodies) {
        FakeHelpers fakes;
        fakes.Add("zenity", body);
        OsFileRequestResult r;
        EXPECT_EQ(0, OsFileRequest("T", "", OS_FILEREQ_OPEN, nullptr, nullptr, &r)) << body;
        EXPECT_EQ(Chosen(&r), "-") << body;
        char text[OS_STRINGREQ_SIZE];
        // A text request reports the cancel as 1003 and leaves an empty string, while a file
        // request still returns 0 with nothing chosen.
        EXPECT_EQ(1003, OsStringRequest("T", "P", "d", text, 0, 0, 0)) << body;
        EXPECT_STREQ(text, "") << body;
    }
}

// A stop of the player (the pump reports its stop flag) ends the dialog at once.
TEST(FileRequester, AStopEndsAWaitingHelper)
{
    FakeHelpers fakes;
    fakes.Add("zenity", "/bin/sleep 20; echo /late/file");
    // The flag is set before the call, so the pump sees a stop as soon as it looks. It is static
    // because the upcall table keeps only its address.
    static volatile int stop = 1;
    OsUpcalls up = {};
    up.stopFlag = &stop;
    OsSetUpcalls(&up);
    auto start = std::chrono::steady_clock::now();
    OsFileRequestResult r;
    EXPECT_EQ(0, OsPathRequest("Folder", 0, nullptr, &r));
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The upcalls are cleared so that later tests are not stopped.
    OsSetUpcalls(nullptr);
    EXPECT_EQ(Chosen(&r), "-");
    // The helper sleeps 20 seconds, so finishing in under 5 shows it was ended rather than
    // awaited.
    EXPECT_LT(seconds, 5.0);
}

TEST(FolderRequester, ArgumentsAndAnswer)
{
    FakeHelpers fakes;
    fakes.Add("zenity", "echo '/home/user/Mus\303\251e'");
    OsFileRequestResult r;
    ASSERT_EQ(0, OsPathRequest("Where", 1, "/home", &r));
    // Passing 1 puts --save after the title, and --directory comes right after --file-selection.
    EXPECT_EQ(fakes.Args("zenity"),
              (Strings{"--file-selection", "--directory", "--title=Where", "--save", "--filename=/home/"}));
    // The whole line becomes the directory, converted from UTF-8 to Latin-1, with no names after
    // it.
    EXPECT_EQ(Chosen(&r), "/home/user/Mus\xe9" "e:");
}

// The cases trace the checks. A maximum of 3 cuts the default "123456" to "123" and the answer
// "abcdefgh" to "abc". In numeric mode a non-numeric default such as "abc" becomes "0". The answer
// "-12.5.3abc" keeps its longest numeric start, "-12.5", while "x12" has none and gives "0". A €
// outside Latin-1 becomes "?".
TEST(TextRequester, TheTextIsCheckedAfterTheHelper)
{
    struct {
        const char *output, *defaultText;
        int maxLength, password, numeric;
        Strings args;
        const char *text;
    } cases[] = {
        {"hello world", "def", 0, 0, 0,
         {"--entry", "--title=T", "--text=P", "--entry-text=def"}, "hello world"},
        {"secret", "", 0, 1, 0, {"--entry", "--title=T", "--text=P", "--entry-text=", "--hide-text"}, "secret"},
        {"abcdefgh", "123456", 3, 0, 0, {"--entry", "--title=T", "--text=P", "--entry-text=123"}, "abc"},
        {"-12.5.3abc", "abc", 0, 0, 1, {"--entry", "--title=T", "--text=P", "--entry-text=0"}, "-12.5"},
        {"x12", "-.", 0, 0, 1, {"--entry", "--title=T", "--text=P", "--entry-text=-."}, "0"},
        {"-", "7", 0, 0, 1, {"--entry", "--title=T", "--text=P", "--entry-text=7"}, "-"},
        {"123456", "", 4, 0, 1, {"--entry", "--title=T", "--text=P", "--entry-text=0"}, "1234"},
        {"\xe2\x82\xac\xc3\xa9", "", 0, 0, 0, {"--entry", "--title=T", "--text=P", "--entry-text="}, "?\xe9"},
    };
    for (const auto &c : cases) {
        FakeHelpers fakes;
        fakes.Add("zenity", std::string("printf '%s\\n' '") + c.output + "'");
        char text[OS_STRINGREQ_SIZE];
        EXPECT_EQ(0, OsStringRequest("T", "P", c.defaultText, text, c.maxLength, c.password, c.numeric))
            << c.output;
        EXPECT_EQ(fakes.Args("zenity"), c.args) << c.output;
        EXPECT_STREQ(text, c.text) << c.output;
    }
}

TEST(TextRequester, NumberRule)
{
    struct {
        const char *text;
        int ok;
    } cases[] = {{"", 0}, {"-", 1}, {".", 1}, {"-.", 1}, {"12", 1}, {"-1.5", 1}, {"1.2.", 0},
                 {"--1", 0}, {"1-", 0}, {"1e5", 0}, {" 1", 0}};
    // The rule is an optional leading minus, then digits with at most one dot. A lone "-", "." or
    // "-." passes, while an empty text, a second minus, an exponent or a space fails.
    for (const auto &c : cases) EXPECT_EQ(OsIsNumericText(c.text, strlen(c.text)), c.ok) << c.text;
}

// The test answers are the buttons a user would click, counted from 1; each kind maps them.
TEST(MessageRequester, AnswersAreClicksMappedByTheKind)
{
    std::string labels33;
    // The 33 labels exceed what the requester accepts, so that case returns -1 and consumes no
    // answer.
    for (int i = 1; i <= 33; i++) labels33 += std::to_string(i) + (i < 33 ? "|" : "");
    // The queued answers are used in order. YESNOCANCEL maps 1, 2, 3 to 1, 2, 0, and BUTTONS gives
    // the last button and any unknown number 0. Once the queue is empty, OKCANCEL gets 0.
    OsSetRequesterAnswers("1\n2\n1\n2\n3\n<cancel>\n1\n2\n3\n9\n");
    testing::internal::CaptureStderr();
    struct {
        int kind;
        const char *buttons;
        int result;
    } cases[] = {
        {OS_REQKIND_OKCANCEL, nullptr, 1}, {OS_REQKIND_YESNO, nullptr, 0},
        {OS_REQKIND_YESNOCANCEL, nullptr, 1}, {OS_REQKIND_YESNOCANCEL, nullptr, 2},
        {OS_REQKIND_YESNOCANCEL, nullptr, 0}, {OS_REQKIND_BUTTONS, "A|B", 0},
        {OS_REQKIND_OK, nullptr, 0}, {OS_REQKIND_BUTTONS, labels33.c_str(), -1},   // takes no answer
        {OS_REQKIND_BUTTONS, "A|B|C", 2}, {OS_REQKIND_BUTTONS, "A|B|C", 0},
        {OS_REQKIND_BUTTONS, "A|B|C", 0},                                          // 9: no such button
        {OS_REQKIND_OKCANCEL, nullptr, 0},                                         // none left
    };
    for (const auto &c : cases)
        EXPECT_EQ(OsRunRequester("T", "text", c.buttons, c.kind, OS_REQ_NOTE), c.result) << c.kind << c.buttons;
    OsSetRequesterAnswers(nullptr);
    std::string err = testing::internal::GetCapturedStderr();
    // Each requester also writes its title, text and button labels to stderr.
    EXPECT_NE(err.find("T: text [A|B|C]\n"), std::string::npos) << err;
    // Without answers and without a display: cancelled.
    EXPECT_EQ(OsRunRequester("T", "text", "A|B", OS_REQKIND_BUTTONS, 0), 0);
}

TEST(OpenURL, TheUrlArrivesAsOneArgumentInUtf8)
{
    FakeHelpers fakes;
    fakes.Add("xdg-open", "");
    const char *url = "http://example.org/a;b?c=$(id)&d=`e` f|g\xe9";
    EXPECT_EQ(0, OsOpenURL(url));
    Strings args;
    // OsOpenURL returns without waiting for the helper, so the arguments are polled for up to 200
    // × 10 ms.
    for (int i = 0; i < 200 && args.empty(); i++) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        args = fakes.Args("xdg-open");
    }
    // The shell characters arrive untouched in a single argument, and the Latin-1 é arrives in
    // UTF-8.
    EXPECT_EQ(args, (Strings{"http://example.org/a;b?c=$(id)&d=`e` f|g\xc3\xa9"}));
}

// A fake helper's first lines: the targets of the descriptors it was given beyond standard input,
// output and error go to NAME.fds.
const char ListGivenDescriptors[] =
    "for fd in /proc/$$/fd/*; do\n"
    "  case ${fd##*/} in 0|1|2) ;; *) /bin/readlink \"$fd\" ;; esac\n"
    "done > \"$0.fds\"\n";

TEST(Helpers, GetNoneOfTheFilesHeldOpenYetStillTheirInputAndOutput)
{
    FakeHelpers fakes;
    fakes.Add("zenity", std::string(ListGivenDescriptors) + "echo typed");
    fakes.Add("xclip", std::string(ListGivenDescriptors) + "/bin/cat > \"$0.data\"");
    std::string held = fakes.dir + "/held";
    ASSERT_EQ(mkdir(held.c_str(), 0700), 0);
    fakes.Write("held/old.txt", std::string(40, 'x'));
    char chunk[KV_PATH_SIZE];
    std::string old = held + "/old.txt";
    // The chunk name is built over old.txt so that one more kind of open file is held during the
    // helper runs.
    ASSERT_NE(MakeChunkName("part", chunk, sizeof chunk, 10, 20, 0, old.c_str(), nullptr), nullptr);
    struct {
        std::string name;
        int mode;
    } opens[] = {
        {old, FMODE_READ},           {held + "/new.txt", FMODE_WRITE},
        {held + "/both.txt", FMODE_READWRITE}, {old, FMODE_READWRITE},
        {held + "/saved.txt", FMODE_REPLACE},  {chunk, FMODE_READ},
    };
    std::vector<FileHandle *> handles;
    for (const auto &o : opens) {
        // The files are opened in every mode, and all of them stay open while the helpers run.
        handles.push_back(FOpen(o.name.c_str(), o.mode));
        ASSERT_NE(handles.back(), nullptr) << o.name;
    }
    OsLockHandle *folder = OsLock(held.c_str(), 0);
    ASSERT_NE(folder, nullptr);

    char text[OS_STRINGREQ_SIZE];
    EXPECT_EQ(0, OsStringRequest("T", "P", "", text, 0, 0, 0));
    EXPECT_STREQ(text, "typed");
    const uint32_t pixels[] = {0xff102030, 0x80405060};
    // The clipboard image goes to xclip, which stores its standard input, and the stored data
    // starts with the PNG signature.
    EXPECT_EQ(0, OsSetClipboardImage(pixels, 2, 1, 1));
    EXPECT_EQ(fakes.File("xclip.data").compare(0, 4, "\x89PNG"), 0);
    for (const char *helper : {"zenity", "xclip"}) {
        std::string given = fakes.File(std::string(helper) + ".fds");
        // None of the helpers' extra descriptors may point into the held folder. Standard input
        // and output still worked, as "typed" and the PNG data show.
        EXPECT_EQ(given.find(held), std::string::npos) << helper << " was given:\n" << given;
    }

    // The lock and the handles are released only after the helpers have been checked, so they stay
    // held the whole time.
    OsUnLock(folder);
    for (FileHandle *fh : handles) FDiscard(fh);
}

}  // namespace

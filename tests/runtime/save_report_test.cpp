// What a save tells the script agrees with what the file then holds. Each close, sync, rename and
// link a save makes between its first look at the destination and its end fails in turn (EIO: the
// call is skipped, or a close runs and then fails, as a real one that fails does), for SaveBrush
// and CopyFile over a new name and over a plain file: told 0, the name holds the new contents;
// told an error, it holds the old ones (nothing, for a new name), and nothing is left beside it.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/common/save_files.h"
#include "tests/common/traced_saves.h"

namespace {

namespace fs = std::filesystem;

// Each names begin.mark just before its save of dest/out.bin and end.mark just after; fresh.bin
// is the brush saved where nothing fails.
const char *const BrushSave = R"(
  cmd ExitOnError(0)
  cmd CreateBrush(1, 4, 4, 0xff0000)
  cmd SaveBrush(1, "fresh.bin", 0, #IMGFMT_ILBM)
  cmd r5 = Exists("begin.mark")
  cmd SaveBrush(1, "dest/out.bin", 0, #IMGFMT_ILBM)
  cmd r1 = GetLastError()
  cmd r5 = Exists("end.mark")
  cmd r10 = DebugPrint("told", r1)
  return r0, 0
)";

const char *const FileCopy = R"(
  cmd ExitOnError(0)
  cmd r5 = Exists("begin.mark")
  cmd CopyFile("source.bin", "dest", "out.bin")
  cmd r1 = GetLastError()
  cmd r5 = Exists("end.mark")
  cmd r10 = DebugPrint("told", r1)
  return r0, 0
)";

// The calls that fail in turn, by name for reports.
const std::map<long, const char *> FailedCalls = {
    {SYS_close, "close"},   {SYS_fsync, "fsync"},       {SYS_fdatasync, "fdatasync"},
    {SYS_rename, "rename"}, {SYS_renameat, "renameat"}, {SYS_renameat2, "renameat2"},
    {SYS_link, "link"},     {SYS_linkat, "linkat"},
};

class SaveReportTest : public TracedSaveTest {
protected:
    // dest/ anew, holding out.bin ("old") where there is an old file.
    void Reset(bool old) const
    {
        std::error_code ec;
        fs::remove_all(root + "/dest", ec);
        mkdir((root + "/dest").c_str(), 0755);
        if (old) WriteAll(root + "/dest/out.bin", "old");
    }
};

TEST_F(SaveReportTest, WhatASaveIsToldAgreesWithTheFileWhateverStepFails)
{
    struct Case {
        const char *what;
        const char *script;
        bool old;              // dest/out.bin is there before the save
        const char *contents;  // the file holding what the save writes
    } cases[] = {
        {"SaveBrush over a new name", BrushSave, false, "fresh.bin"},
        {"SaveBrush over a plain file", BrushSave, true, "fresh.bin"},
        {"CopyFile over a new name", FileCopy, false, "source.bin"},
        {"CopyFile over a plain file", FileCopy, true, "source.bin"},
    };
    WriteAll(root + "/source.bin", std::string(100000, 'n'));
    const std::string out = root + "/dest/out.bin";
    HeldRun run{root, "begin.mark", "out.bin", "end.mark"};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NO_FATAL_FAILURE(Assemble(root, c.script));
        Reset(c.old);
        run.failWith = 0;
        HeldResult recorded = RunHeld(run, nullptr, [] {});
        if (recorded.error.rfind("ptrace refused", 0) == 0) GTEST_SKIP() << "skipped: " << recorded.error;
        ASSERT_EQ(recorded.error, "");
        ASSERT_EQ(ReadText(root + "/out.txt"), "told 0\n") << ReadText(root + "/err.txt");
        const std::string written = ReadText(root + "/" + c.contents);
        ASSERT_GT(written.size(), 3u);
        ASSERT_EQ(ReadText(out), written);

        run.failWith = EIO;
        std::vector<std::string> failures;
        std::map<std::string, int> failed; // how many calls of each name failed
        for (const SyscallStep &step : recorded.window) {
            auto call = FailedCalls.find(step.nr);
            if (call == FailedCalls.end()) continue;
            Reset(c.old);
            HeldResult held = RunHeld(run, &step, [] {});
            std::string at = std::string(call->second) + " #" + std::to_string(step.occurrence) + ": ";
            if (!held.error.empty() || !held.held || !WIFEXITED(held.status) || WEXITSTATUS(held.status) != 0) {
                failures.push_back(at + (!held.error.empty() ? held.error : !held.held ? "never came" : "the player failed") +
                                   " " + ReadText(root + "/err.txt"));
                continue;
            }
            failed[call->second]++;
            int told = -1;
            std::string printed = ReadText(root + "/out.txt");
            if (sscanf(printed.c_str(), "told %d", &told) != 1) {
                failures.push_back(at + "printed " + printed);
                continue;
            }
            std::string now = ReadText(out);
            std::vector<std::string> left = Names(root + "/dest");
            bool there = !left.empty();
            if (told == 0 && (!there || now != written))
                failures.push_back(at + "told 0, but the file holds " + (there ? "\"" + now.substr(0, 8) + "\"" : "nothing"));
            if (told != 0 && (c.old ? !there || now != "old" : there))
                failures.push_back(at + "told " + std::to_string(told) + ", but the file holds " +
                                   (there ? "\"" + now.substr(0, 8) + "\"" : "nothing"));
            if (left.size() > 1 || (there && left[0] != "out.bin"))
                failures.push_back(at + "told " + std::to_string(told) + ", and " + std::to_string(left.size()) +
                                   " files are in the folder");
        }
        EXPECT_TRUE(failures.empty()) << "failed at:\n" << [&] {
            std::string all;
            for (const std::string &f : failures) all += f + "\n";
            return all;
        }();
        // The steps that decide the save were among those failed.
        EXPECT_GT(failed["fsync"] + failed["fdatasync"], 0);
        EXPECT_GT(failed["rename"] + failed["renameat"] + failed["renameat2"], 0);
        EXPECT_GT(failed["close"], 0);
    }
}

} // namespace

// The paths the text of /proc/self/maps stands for: a line feed is written "\012", which a name
// may also hold as it is, and a deleted file's name ends with " (deleted)", which a name may also
// end with. Only paths there are come back, found folder by folder, and never more than a few
// dozen however many readings the text has.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/linux/os_own_file.h"

namespace {

class NamesWrittenAsTest : public ::testing::Test {
protected:
    std::string dir;
    void SetUp() override
    {
        char tmpl[] = "/tmp/kvownmap.XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }
    void TearDown() override { std::system(("rm -rf '" + dir + "'").c_str()); }
    void Touch(const std::string &path) { close(creat(path.c_str(), 0600)); }
    std::vector<std::string> Sorted(std::vector<std::string> v)
    {
        std::sort(v.begin(), v.end());
        return v;
    }
};

// Every reading there is, of few escapes and of many; others and missing readings are left out.
TEST_F(NamesWrittenAsTest, TheReadingsThereAre)
{
    std::string many = "m", lineFeeds = "m", other = "m";
    for (int i = 0; i < 10; i++) {
        many += i % 2 ? "\\012" : "\n";
        lineFeeds += "\n";
        other += "\\012";
    }
    const struct {
        std::vector<std::string> files;   // the first one's text is looked up
        std::vector<std::string> found;
    } cases[] = {
        {{"a\nb", "a\\012b", "a\\012c"}, {"a\nb", "a\\012b"}},
        {{"x (deleted)", "x", "y"}, {"x (deleted)", "x"}},
        {{"f\\012 (deleted)", "f\n", "f\n (deleted)"}, {"f\\012 (deleted)", "f\n", "f\n (deleted)"}},
        {{many, lineFeeds, other + "x"}, {many, lineFeeds}},
        {{"plain"}, {"plain"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(MapsText(c.files[0]));
        mkdir((dir + "/d\n").c_str(), 0700);
        for (const std::string &f : c.files) Touch(dir + "/d\n/" + f);
        std::vector<std::string> wanted;
        for (const std::string &f : c.found) wanted.push_back(dir + "/d\n/" + f);
        EXPECT_EQ(Sorted(NamesWrittenAs(MapsText(dir + "/d\n/" + c.files[0]))), Sorted(wanted));
        std::system(("rm -rf '" + dir + "/d\n'").c_str());
    }
    EXPECT_TRUE(NamesWrittenAs("relative\\012").empty());
}

// Thirty folders deep, each reachable by both readings of its name (one a link to the other):
// 2^30 paths stand for the text, a few dozen of them come back.
TEST_F(NamesWrittenAsTest, AtMostAFewDozenOfManyReadings)
{
    std::string path = dir;
    for (int i = 0; i < 30; i++) {
        ASSERT_EQ(mkdir((path + "/a\n").c_str(), 0700), 0);
        ASSERT_EQ(symlink("a\n", (path + "/a\\012").c_str()), 0);
        path += "/a\n";
    }
    Touch(path + "/app");
    std::vector<std::string> names = NamesWrittenAs(MapsText(path + "/app"));
    EXPECT_GT(names.size(), 0u);
    EXPECT_LE(names.size(), 64u);
    EXPECT_EQ(names[0], path + "/app");   // all line feeds first
    struct stat st;
    for (const std::string &name : names) EXPECT_EQ(stat(name.c_str(), &st), 0) << MapsText(name);
}

}  // namespace

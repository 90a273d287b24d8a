// Where zpkhost writes: a chart goes only into a regular file, through a link to one, keeping the
// file's permission bits; anything else at the path is refused and left as it was. What it prints
// on stdout must arrive.
#include "zpkhost_runner.hpp"

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#if !defined(_WIN32)
#include <sys/stat.h>
#include <sys/types.h>
#endif

namespace zpk::test {
namespace {

namespace fs = std::filesystem;

constexpr const char *kPrices =
    "Date,Open,High,Low,Close\n"
    "2024-01-02,1,2,0.5,1.5\n"
    "2024-01-03,2,3,1.5,2.5\n";

class OutputPathTest : public ZpkhostTest {
protected:
    RunOutcome drawChart(const std::string &chart) {
        return run({"run", "--prices", writeFile("prices.csv", kPrices), "--module", "@Probe", "--chart", chart,
                    "ProbeArgs(0, close, U, \"\", 0)"});
    }
};

bool isSvg(const fs::path &path) { return readText(path).rfind("<?xml", 0) == 0; }

#if !defined(_WIN32)

TEST_F(OutputPathTest, WhatIsNotARegularFileIsRefusedAndLeftAsItWas) {
    fs::create_directory(dir_ / "folder.svg");
    ASSERT_EQ(::mkfifo(pathIn("fifo.svg").c_str(), 0644), 0);
    fs::create_symlink("folder.svg", dir_ / "link to folder.svg");
    fs::create_symlink("/dev/null", dir_ / "null.svg");
    const struct {
        std::string path;
        std::string says;
        fs::file_type stays;
    } cases[] = {
        {pathIn("folder.svg"), "is a directory", fs::file_type::directory},
        {pathIn("link to folder.svg"), "is a directory", fs::file_type::directory},
        {pathIn("fifo.svg"), "is a FIFO", fs::file_type::fifo},
        {pathIn("null.svg"), "is a device", fs::file_type::character},
        {"/dev/null", "must end in", fs::file_type::character},
    };
    for (const auto &c : cases) {
        RunOutcome outcome = drawChart(c.path);
        EXPECT_EQ(outcome.status, 2) << c.path;
        EXPECT_EQ(outcome.out, "") << c.path;
        EXPECT_NE(outcome.err.find(c.says), std::string::npos) << c.path << ": " << outcome.err;
        EXPECT_EQ(linesOf(outcome.err).size(), 1u) << outcome.err;
        EXPECT_EQ(fs::status(c.path).type(), c.stays) << c.path;
    }
}

TEST_F(OutputPathTest, ALinkIsFollowedAndTheFileKeepsItsPermissions) {
    writeFile("private.svg", "old");
    fs::permissions(dir_ / "private.svg", fs::perms::owner_read | fs::perms::owner_write);
    fs::create_symlink("private.svg", dir_ / "link.svg");
    fs::create_symlink("not yet there.svg", dir_ / "dangling.svg");

    for (const char *name : {"link.svg", "private.svg", "dangling.svg"}) {
        RunOutcome outcome = drawChart(pathIn(name));
        EXPECT_EQ(outcome.status, 0) << name << ": " << outcome.err;
    }
    EXPECT_TRUE(fs::is_symlink(dir_ / "link.svg"));
    EXPECT_TRUE(fs::is_symlink(dir_ / "dangling.svg"));
    EXPECT_TRUE(isSvg(dir_ / "private.svg"));
    EXPECT_TRUE(isSvg(dir_ / "not yet there.svg"));
    EXPECT_EQ(fs::status(dir_ / "private.svg").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(OutputPathTest, AFullDiskOnStdoutIsAnErrorAndAClosedPipeIsNot) {
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
    const std::string prices = writeFile("prices.csv", kPrices);
    const std::string command = "'" + zpkhostPath() + "' run --prices '" + prices + "' --module '" +
                                modulePath("Probe") + "' 'ProbeArgs(0, close, U, \"\", 0)'";
    const std::string full = writeFile("full.sh", command + " >/dev/full 2>'" + pathIn("full.err") + "'\n");
    EXPECT_NE(std::system(("sh '" + full + "'").c_str()), 0);
    EXPECT_EQ(linesOf(readText(dir_ / "full.err")).size(), 1u);
    EXPECT_NE(readText(dir_ / "full.err").find("No space left"), std::string::npos);

    // With SIGPIPE ignored the write fails with EPIPE instead of ending the process: still quiet.
    const std::string pipe = writeFile("pipe.sh", "trap '' PIPE\n" + command + " 2>'" + pathIn("pipe.err") +
                                                      "' | head -c 1 >/dev/null\n");
    EXPECT_EQ(std::system(("sh '" + pipe + "'").c_str()), 0);
    EXPECT_EQ(readText(dir_ / "pipe.err"), "");
}

#endif

// The chart is written in the format its name asks for; a name this build cannot honour is bad
// input, found before anything runs, and no file appears. (The PNG and PDF files themselves are
// read back in the chart tests.)
TEST_F(OutputPathTest, TheChartsExtensionChoosesItsFormatAndAnUnknownOneIsRefused) {
    const bool renders = ZPK_CHART_RENDERER != 0;
    const struct {
        const char *name;
        bool written;
        const char *says;  // when refused
    } cases[] = {
        {"chart.svg", true, ""},
        {"CHART.SVG", true, ""},
        {"chart.png", renders, "writes no PNG or PDF charts"},
        {"chart.Pdf", renders, "writes no PNG or PDF charts"},
        {"chart.html", ZPK_HTML_CHARTS != 0, "built without lightweight-charts"},
        {"chart.gif", false, "must end in"},
        {"chart.svg.bak", false, "must end in"},
        {"chart", false, "must end in"},
        {".svg", false, "must end in"},
    };
    for (const auto &c : cases) {
        const RunOutcome outcome = drawChart(pathIn(c.name));
        if (c.written) {
            EXPECT_EQ(outcome.status, 0) << c.name << ": " << outcome.err;
            EXPECT_TRUE(fs::is_regular_file(dir_ / c.name)) << c.name;
        } else {
            expectBadInput(outcome, c.says, c.name);
            EXPECT_FALSE(fs::exists(dir_ / c.name)) << c.name;
        }
    }
    EXPECT_TRUE(isSvg(dir_ / "chart.svg"));
}

TEST_F(OutputPathTest, AChartThatCannotBeWrittenLeavesTheOldOneAndNoTemporaryFile) {
    writeFile("chart.svg", "old");
    RunOutcome outcome = drawChart(pathIn("chart.svg/inside.svg"));
    EXPECT_EQ(outcome.status, 2);
    EXPECT_EQ(readText(dir_ / "chart.svg"), "old");
    for (const fs::directory_entry &entry : fs::directory_iterator(dir_)) {
        EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << entry.path();
    }
}

}  // namespace
}  // namespace zpk::test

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
    fs::create_directory(dir_ / "folder");
    ASSERT_EQ(::mkfifo(pathIn("fifo").c_str(), 0644), 0);
    fs::create_symlink("folder", dir_ / "link to folder");
    const struct {
        std::string path;
        std::string says;
        fs::file_type stays;
    } cases[] = {
        {pathIn("folder"), "is a directory", fs::file_type::directory},
        {pathIn("link to folder"), "is a directory", fs::file_type::directory},
        {pathIn("fifo"), "is a FIFO", fs::file_type::fifo},
        {"/dev/null", "is a device", fs::file_type::character},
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

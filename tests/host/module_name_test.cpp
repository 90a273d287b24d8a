// Modules named by a bare name in every subcommand: found beside zpkhost and in the build tree's
// modules folder (where these tests' zpkhost runs from), then in the folders of ZPK_MODULE_PATH;
// the file found is the one a path would name.
#include "zpkhost_runner.hpp"

#include <filesystem>
#include <string>
#include <vector>

namespace zpk::test {
namespace {

namespace fs = std::filesystem;

#if defined(_WIN32)
constexpr char kListSeparator[] = ";";
#else
constexpr char kListSeparator[] = ":";
#endif

// The file that `zpkhost info` says it loaded.
fs::path loadedModule(const RunOutcome &info) {
    const std::string prefix = "Module: ";
    if (info.out.rfind(prefix, 0) != 0) return {};
    return fs::u8path(info.out.substr(prefix.size(), info.out.find('\n') - prefix.size()));
}

bool sameFile(const fs::path &a, const fs::path &b) {
    std::error_code unknown;
    return fs::equivalent(a, b, unknown);
}

TEST_F(ZpkhostTest, EverySubcommandFindsOurModulesByNameInAnyLetterCase) {
    const std::string sample = samplePrices();
    const std::string formula = "MyMov(close, 10, Exponential)";
    struct Case {
        const char *what;
        std::vector<std::string> byName, byPath;
    };
    const Case cases[] = {
        {"run with formulas", {"run", "--prices", sample, "--module", "zenobar", formula},
         {"run", "--prices", sample, "--module", "@ZENOBAR", formula}},
        {"run of one function", {"run", "Ambrel", "AmbrelFunc", "--prices", sample},
         {"run", "@Ambrel", "AmbrelFunc", "--prices", sample}},
        {"scan", {"scan", "--prices", sample, "-m", "ZENOBAR", "-m", "AMBREL", formula, "AmbrelFunc()"},
         {"scan", "--prices", sample, "-m", "@ZENOBAR", "-m", "@Ambrel", formula, "AmbrelFunc()"}},
    };
    for (const Case &c : cases) {
        const RunOutcome byName = run(c.byName);
        ASSERT_EQ(byName.status, 0) << c.what << ": " << byName.err;
        EXPECT_EQ(byName.out, run(c.byPath).out) << c.what;
    }

    const RunOutcome info = run({"info", "Zenobar"});
    ASSERT_EQ(info.status, 0) << info.err;
    EXPECT_TRUE(sameFile(loadedModule(info), modulePath("ZENOBAR"))) << info.out;

    const RunOutcome check = run({"check", "ambrel", "--include", "loads"});
    EXPECT_EQ(check.status, 0) << check.out << check.err;
    EXPECT_NE(check.out.find("Ambrel"), std::string::npos) << check.out;
}

TEST_F(ZpkhostTest, ZpkModulePathAddsFoldersAfterOurOwn) {
    const fs::path suffix = fs::path(modulePath("Probe")).extension();
    fs::create_directories(dir_ / "empty");
    fs::create_directories(dir_ / "theirs");
    fs::copy_file(modulePath("Probe"), dir_ / "theirs" / ("Elsewhere" + suffix.string()));
    // A module of ours named again in a folder of the list: ours, found first, is the one loaded.
    fs::copy_file(modulePath("Probe"), dir_ / "theirs" / ("Ambrel" + suffix.string()));
    const ScopedVariable path("ZPK_MODULE_PATH", pathIn("empty") + kListSeparator + pathIn("theirs"));

    const RunOutcome elsewhere = run({"info", "elsewhere"});
    ASSERT_EQ(elsewhere.status, 0) << elsewhere.err;
    EXPECT_TRUE(sameFile(loadedModule(elsewhere), dir_ / "theirs" / ("Elsewhere" + suffix.string())))
        << elsewhere.out;
    const RunOutcome ambrel = run({"info", "Ambrel"});
    ASSERT_EQ(ambrel.status, 0) << ambrel.err;
    EXPECT_TRUE(sameFile(loadedModule(ambrel), modulePath("Ambrel"))) << ambrel.out;

    // Not found: one line naming the file looked for and every folder, the listed ones included.
    const RunOutcome missing = run({"run", "--prices", samplePrices(), "--module", "Nowhere", "close"});
    expectBadInput(missing, "no module 'Nowhere' (Nowhere" + suffix.string() + ")", "a name found nowhere");
    EXPECT_NE(missing.err.find(pathIn("theirs")), std::string::npos) << missing.err;
}

TEST_F(ZpkhostTest, AWordWithAFolderOrAnExtensionIsAPathAndNotLookedFor) {
    // Both would be found by their name alone; as paths they name files that are not there.
    for (const std::string word : {"ZENOBAR.x", "./ZENOBAR", "nowhere/Ambrel"}) {
        expectBadInput(run({"info", word}), "cannot load module '" + word + "'", word);
    }
}

}  // namespace
}  // namespace zpk::test

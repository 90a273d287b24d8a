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

TEST_F(ZpkhostTest, RunAndScanWithoutModuleCallOurLibrariesByName) {
    const std::string sample = samplePrices();
    const std::string formulas[] = {"close", "MyMov(BrevanePeriod(close), 10, Exponential)", "AmbrelFunc"};
    const RunOutcome unnamed = run({"run", "--prices", sample, formulas[0], formulas[1], formulas[2]});
    ASSERT_EQ(unnamed.status, 0) << unnamed.err;
    EXPECT_EQ(unnamed.out, run({"run", "--prices", sample, "-m", "@ZENOBAR", "-m", "@Brevane", "-m", "@Ambrel",
                                formulas[0], formulas[1], formulas[2]})
                               .out);
    const RunOutcome scan = run({"scan", "--prices", sample, formulas[1], "--format", "json"});
    ASSERT_EQ(scan.status, 0) << scan.err;
    EXPECT_EQ(scan.out, run({"scan", "--prices", sample, "-m", "@Brevane", "-m", "@ZENOBAR", formulas[1], "--format",
                             "json"})
                            .out);
    // Two words are MODULE FUNCTION only when the first names a module and the second its function.
    const RunOutcome twoFormulas = run({"run", "--prices", sample, "AmbrelFunc", "close"});
    ASSERT_EQ(twoFormulas.status, 0) << twoFormulas.err;
    EXPECT_EQ(linesOf(twoFormulas.out).front(), "Date,AmbrelFunc,close");
    const RunOutcome oneFunction = run({"run", "--prices", sample, "Ambrel", "AmbrelFunc"});
    ASSERT_EQ(oneFunction.status, 0) << oneFunction.err;
    EXPECT_EQ(linesOf(oneFunction.out).front(), "Date,AmbrelFunc");
}

TEST_F(ZpkhostTest, OneOfOurLibrariesNotFoundIsAnErrorOnlyForTheFormulaThatCallsIt) {
    // A zpkhost beside Ambrel and Brevane alone, with no modules folder: ZENOBAR is found nowhere.
    const fs::path program = fs::path(zpkhostPath());
    fs::create_directories(dir_ / "alone" / "bin");
    const fs::path lone = dir_ / "alone" / "bin" / program.filename();
    fs::copy_file(program, lone);
    for (const char *name : {"Ambrel", "Brevane"}) {
        fs::copy_file(modulePath(name), lone.parent_path() / fs::path(modulePath(name)).filename());
    }
    const ScopedVariable host("ZPKHOST", lone.string());

    const RunOutcome channel = run({"run", "--prices", samplePrices(), "ChannelHigh(high, 1, 0)", "AmbrelFunc"});
    EXPECT_EQ(channel.status, 0) << channel.err;
    EXPECT_EQ(channel.err, "");
    const RunOutcome average = run({"run", "--prices", samplePrices(), "close - MyMov(close, 5, S)"});
    expectBadInput(average, "MyMov(close, 5, S): no function MyMov in the modules loaded (Ambrel, Brevane); ZENOBAR "
                            "was not loaded: no module 'ZENOBAR'", "a function of the library not found");
    expectBadInput(run({"scan", "--prices", samplePrices(), "ZENOBAR.MyMov(close, 5, S)"}),
                   "no module called ZENOBAR is loaded (modules: Ambrel, Brevane); ZENOBAR was not loaded: no "
                   "module 'ZENOBAR'", "the library not found, by name");
}

TEST_F(ZpkhostTest, AWordWithAFolderOrAnExtensionIsAPathAndNotLookedFor) {
    // Both would be found by their name alone; as paths they name files that are not there.
    for (const std::string word : {"ZENOBAR.x", "./ZENOBAR", "nowhere/Ambrel"}) {
        expectBadInput(run({"info", word}), "cannot load module '" + word + "'", word);
    }
}

}  // namespace
}  // namespace zpk::test

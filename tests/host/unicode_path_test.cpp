// zpkhost over files whose names hold letters beyond ASCII (an accented Latin letter, CJK): module,
// price files, a scanned folder, a chart and a JUnit report. zpkhost takes its words as UTF-8; on
// Windows the names must reach the system as UTF-16, or none of these files is found or written
// where the user said.
#include "zpkhost_runner.hpp"

#include <filesystem>
#include <string>
#include <vector>

namespace zpk::test {
namespace {

namespace fs = std::filesystem;

// Names written as UTF-8 bytes so the test reads the same whatever the compiler's source charset.
const std::string kE = "\xC3\xA9";              // e with acute accent
const std::string kMarket = "\xE5\xB8\x82\xE5\x9C\xBA";  // two CJK letters
const std::string kShare = "\xE6\xA0\xAA";      // one CJK letter

class UnicodePathTest : public ZpkhostTest {
protected:
    // The path of `name` (UTF-8) in the test's folder, as the UTF-8 text zpkhost is given.
    std::string textIn(const std::string &name) const { return dir_.u8string() + "/" + name; }
    fs::path fileIn(const std::string &name) const { return fs::u8path(textIn(name)); }

    // Copies `from` to `name` in the test's folder; returns the UTF-8 path.
    std::string copyAs(const fs::path &from, const std::string &name) {
        fs::copy_file(from, fileIn(name), fs::copy_options::overwrite_existing);
        return textIn(name);
    }

    // The built module `module` copied under a name with an accent and CJK letters.
    std::string moduleCopy(const std::string &module) {
        const fs::path built(modulePath(module));
        return copyAs(built, module + "-" + kE + kMarket + built.extension().u8string());
    }
};

TEST_F(UnicodePathTest, InfoAndRunFindModuleAndPricesByTheirNames) {
    const std::string prices = copyAs(samplePrices(), "prix-" + kE + "t" + kE + "-" + kMarket + ".csv");
    const std::string ambrel = moduleCopy("Ambrel");

    const RunOutcome info = run({"info", ambrel});
    EXPECT_EQ(info.status, 0) << info.err;
    // The file it loaded is named as given, then the same answers as from the file of a plain name.
    const std::string plain = run({"info", modulePath("Ambrel")}).out;
    EXPECT_EQ(info.out, "Module: " + ambrel + "\n" + plain.substr(plain.find('\n') + 1));

    // One function, then formulas: the same rows as from the files of plain names.
    struct Case {
        const char *what;
        std::vector<std::string> renamed, plain;
    };
    const std::vector<Case> cases = {
        {"one function", {"run", ambrel, "AmbrelFunc", "--prices", prices},
         {"run", modulePath("Ambrel"), "AmbrelFunc", "--prices", samplePrices()}},
        {"a formula", {"run", "--prices", prices, "--module", ambrel, "AmbrelFunc() + close"},
         {"run", "--prices", samplePrices(), "--module", modulePath("Ambrel"), "AmbrelFunc() + close"}},
        // Known for the same file, or each of its functions would be ambiguous with itself.
        {"the same module named twice",
         {"run", "--prices", prices, "--module", ambrel, "--module", ambrel, "AmbrelFunc()"},
         {"run", "--prices", samplePrices(), "--module", modulePath("Ambrel"), "AmbrelFunc()"}},
    };
    for (const Case &c : cases) {
        const RunOutcome renamed = run(c.renamed);
        ASSERT_EQ(renamed.status, 0) << c.what << ": " << renamed.err;
        EXPECT_EQ(renamed.err, "") << c.what;
        EXPECT_GT(linesOf(renamed.out).size(), 1000u) << c.what;
        EXPECT_EQ(renamed.out, run(c.plain).out) << c.what;
    }
}

TEST_F(UnicodePathTest, AMissingFileIsNamedInTheMessageAsGiven) {
    const std::string missing = textIn("absent-" + kE + kShare + ".csv");
    expectBadInput(run({"run", modulePath("Ambrel"), "AmbrelFunc", "--prices", missing}),
                   "cannot open price file '" + missing + "'", "missing price file");
    const std::string module = textIn("absent-" + kE + kShare + ".dll");
    const RunOutcome outcome = run({"info", module});
    EXPECT_EQ(outcome.status, 2);
    EXPECT_NE(outcome.err.find("'" + module + "'"), std::string::npos) << outcome.err;
}

TEST_F(UnicodePathTest, AScanListsAFolderAndAPatternAndGivesTheSymbolsBack) {
    const std::string folder = "march" + kE + "s-" + kMarket;
    fs::create_directories(fileIn(folder));
    copyAs(samplePrices(), folder + "/" + kE + "t" + kE + ".csv");
    copyAs(samplePrices(), folder + "/" + kShare + kMarket + ".csv");
    copyAs(samplePrices(), folder + "/plain.csv");

    const RunOutcome all = run({"scan", "--prices", textIn(folder), "close"});
    ASSERT_EQ(all.status, 0) << all.err;
    const std::vector<std::string> rows = linesOf(all.out);
    ASSERT_EQ(rows.size(), 4u) << all.out;
    std::vector<std::string> symbols;
    for (std::size_t i = 1; i < rows.size(); ++i) symbols.push_back(fieldsOf(rows[i]).at(0));
    EXPECT_EQ(symbols, (std::vector<std::string>{"plain", kE + "t" + kE, kShare + kMarket}));

    // ? stands for one letter, however many bytes it takes: ??? is each of the three-letter names.
    const RunOutcome pattern = run({"scan", "--prices", textIn(folder + "/???.csv"), "close"});
    ASSERT_EQ(pattern.status, 0) << pattern.err;
    const std::vector<std::string> matched = linesOf(pattern.out);
    ASSERT_EQ(matched.size(), 3u) << pattern.out;
    EXPECT_EQ(fieldsOf(matched[1]).at(0), kE + "t" + kE);
    EXPECT_EQ(fieldsOf(matched[2]).at(0), kShare + kMarket);
}

TEST_F(UnicodePathTest, AChartAndAJUnitReportAreWrittenUnderTheNamesGiven) {
    const std::string pricesName = "prix-" + kE + kMarket + ".csv";
    const std::string prices = copyAs(samplePrices(), pricesName);
    const std::string ambrel = moduleCopy("Ambrel");
    const std::string chartName = "graphique-" + kE + kShare + ".svg";
    const RunOutcome charted = run({"run", "--prices", prices, "--module", ambrel, "--chart", textIn(chartName), "AmbrelFunc()"});
    ASSERT_EQ(charted.status, 0) << charted.err;
    ASSERT_TRUE(fs::exists(fileIn(chartName)));
    // The chart's title names the price file.
    EXPECT_NE(readText(fileIn(chartName)).find(pricesName), std::string::npos);

    const std::string reportName = "rapport-" + kE + kShare + ".xml";
    const RunOutcome checked = run({"check", "--junit", textIn(reportName), ambrel});
    EXPECT_EQ(checked.status, 0) << checked.out << checked.err;
    ASSERT_TRUE(fs::exists(fileIn(reportName)));
    const std::string moduleName = fs::u8path(ambrel).filename().u8string();
    EXPECT_NE(readText(fileIn(reportName)).find("classname=\"" + moduleName + "\""), std::string::npos);
}

}  // namespace
}  // namespace zpk::test

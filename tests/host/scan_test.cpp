// zpkhost scan: the same formulas over a folder of securities, one row each, a bad file named in
// its own row, and the same output whatever the number of workers.
#include "zpkhost_runner.hpp"

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace zpk::test {
namespace {

// Builds "scan --prices PRICES", then one "--module NAME" pair per module, then the rest in order.
// For example, ("p", {"@Probe"}, {"close"}) gives scan --prices p --module @Probe close, and run
// later turns @Probe into the built module's path.
std::vector<std::string> scanArgs(const std::string &prices, const std::vector<std::string> &modules,
                                  const std::vector<std::string> &rest) {
    std::vector<std::string> args = {"scan", "--prices", prices};
    for (const std::string &module : modules) {
        args.push_back("--module");
        args.push_back(module);
    }
    // The rest goes after the modules, so a second "--prices" pair placed in it, as the selection
    // test does, is passed on as written.
    args.insert(args.end(), rest.begin(), rest.end());
    return args;
}

class ScanTest : public ZpkhostTest {
protected:
    // A folder of three securities and a bad file: BBB's header lacks Close, CCC has no Volume,
    // and a text file that is no price file at all, which a folder scan leaves alone.
    std::string smallFolder() {
        // writeFile opens the file with an ofstream, which does not create folders, so the folder
        // must exist first.
        std::filesystem::create_directories(dir_ / "prices");
        // AAA's last bar (2024-01-05: open 3, close 3.5, volume 30) gives the expected row 3.5,
        // 0.5, 3.
        writeFile("prices/AAA.csv",
                  "Date,Open,High,Low,Close,Volume\n2024-01-02,1,2,0.5,1.5,10\n2024-01-03,2,3,1.5,2.5,20\n"
                  "2024-01-05,3,4,2.5,3.5,30\n");
        writeFile("prices/BBB.csv", "Date,Open,High,Low\n2024-01-02,1,2,0.5\n");
        writeFile("prices/CCC.csv",
                  "Date,Open,High,Low,Close\n2024-01-02,5,6,4,5.5\n2024-01-03,6,7,5,4\n");
        // DDD's last bar (2024-01-04: open 3, close 4, volume 50) gives 4, 1, 5.
        writeFile("prices/DDD.csv",
                  "Date,Open,High,Low,Close,Volume\n2024-01-03,2,3,1,3,5\n2024-01-04,3,5,2,4,50\n");
        writeFile("prices/notes.txt", "not prices\n");
        return pathIn("prices");
    }
};

TEST_F(ScanTest, EverySecurityGetsARowAndABadFileSaysWhatIsWrongInItsOwn) {
    const std::string folder = smallFolder();
    // Each formula becomes a column after Symbol and Date, and every row ends with an Error field.
    RunOutcome outcome = run(scanArgs(folder, {"@Probe"}, {"close", "close - open", "volume / 10"}));
    // Status 1 means the scan ran but one or more securities failed.
    EXPECT_EQ(outcome.status, 1) << "some securities failed";
    const std::vector<std::string> lines = linesOf(outcome.out);
    // The heading, two good rows and two failed rows. notes.txt is not a .csv file, so it gets no
    // row and is not counted in the "of 4" below.
    ASSERT_EQ(lines.size(), 5u) << outcome.out;
    EXPECT_EQ(lines[0], "Symbol,Date,close,close - open,volume / 10,Error");
    // Good rows end in a comma, because their Error field is empty.
    EXPECT_EQ(lines[1], "AAA,2024-01-05,3.5,0.5,3,");
    EXPECT_EQ(lines[2], "DDD,2024-01-04,4,1,5,");
    // Failed rows come last, by symbol, with the one-line reasons run gives.
    EXPECT_EQ(lines[3], "BBB,,,,," + (std::filesystem::path(folder) / "BBB.csv").string() +
                            " line 1: the header has no Close column (--columns Close=NAME names it)");
    // This reason holds a comma, so the CSV field is quoted. BBB's reason has no comma and stands
    // bare.
    EXPECT_EQ(lines[4], "CCC,,,,,\"volume / 10: volume names the volumes, but the price file has no Volume column\"");
    // The summary goes to standard error, while the rows stay on standard output.
    EXPECT_EQ(outcome.err, "2 of 4 securities could not be scanned; their rows say why\n");
}

TEST_F(ScanTest, AFileWithHolidaysIsNotedOnceAndItsOptionsAreRun) {
    std::filesystem::create_directories(dir_ / "prices");
    writeFile("prices/AAA.csv", "Date,Close\n2024-01-02,1\n2024-01-03,null\n2024-01-04,\n2024-01-05,3\n");
    writeFile("prices/BBB.csv", "Date,Close\n2024-01-02,5\n");
    std::vector<std::string> args = scanArgs(pathIn("prices"), {"@Probe"}, {"close"});
    // Options placed after the formulas still take effect: --missing previous, and two workers for
    // two files.
    args.insert(args.end(), {"--missing", "previous", "--jobs", "2"});
    RunOutcome outcome = run(args);
    // The holiday is only noted, so the status stays 0.
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(outcome.out, "Symbol,Date,close,Error\nAAA,2024-01-05,3,\nBBB,2024-01-02,5,\n");
    EXPECT_EQ(outcome.err, (std::filesystem::path(pathIn("prices")) / "AAA.csv").string() +
                               ": line 3 skipped: null in every price (a holiday)\n");
}

struct SelectionCase {
    const char *what;
    std::vector<std::string> options;
    std::vector<std::string> rows;  // the lines after the heading, errors left out
};

TEST_F(ScanTest, WhereSortTopAndAtChooseTheRowsAndTheBarLookedAt) {
    const std::string folder = smallFolder();
    // AAA bars: 01-02 close 1.5, 01-03 2.5, 01-05 3.5; DDD bars: 01-03 close 3, 01-04 4.
    const SelectionCase cases[] = {
        {"by symbol", {}, {"AAA,2024-01-05,3.5,0.5", "DDD,2024-01-04,4,1"}},
        {"where", {"--where", "close - open < 1"}, {"AAA,2024-01-05,3.5,0.5"}},
        {"where that holds nowhere", {"--where", "close > 100"}, {}},
        {"sort by a formula's number, largest first", {"--sort", "1"}, {"DDD,2024-01-04,4,1", "AAA,2024-01-05,3.5,0.5"}},
        {"sort by a formula as written, smallest first", {"--sort", "close - open", "--ascending"},
         {"AAA,2024-01-05,3.5,0.5", "DDD,2024-01-04,4,1"}},
        {"top", {"--sort", "close", "--top", "1"}, {"DDD,2024-01-04,4,1"}},
        {"at a date without a bar: the bar before", {"--at", "2024-01-04"},
         {"AAA,2024-01-03,2.5,0.5", "DDD,2024-01-04,4,1"}},
        {"at in another date form", {"--at", "01/03/2024"}, {"AAA,2024-01-03,2.5,0.5", "DDD,2024-01-03,3,1"}},
    };
    for (const SelectionCase &c : cases) {
        std::vector<std::string> rest = {"close", "close - open"};
        rest.insert(rest.end(), c.options.begin(), c.options.end());
        // Two patterns: AAA and DDD, the two good files with a Volume column.
        RunOutcome outcome = run(scanArgs(folder + "/A*.csv", {"@Probe"}, [&] {
            std::vector<std::string> more = {"--prices", folder + "/D??.csv"};
            more.insert(more.end(), rest.begin(), rest.end());
            return more;
        }()));
        // Every case exits with status 0, so every Error field is empty.
        ASSERT_EQ(outcome.status, 0) << c.what << ": " << outcome.err;
        std::vector<std::string> lines = linesOf(outcome.out);
        ASSERT_FALSE(lines.empty()) << c.what;
        std::vector<std::string> rows;
        for (std::size_t l = 1; l < lines.size(); ++l) rows.push_back(lines[l].substr(0, lines[l].size() - 1));
        EXPECT_EQ(rows, c.rows) << c.what << "\n" << outcome.out;
    }

    // A security without a bar on or before --at fails on its own.
    RunOutcome early = run(scanArgs(folder + "/DDD.csv", {"@Probe"}, {"close", "--at", "2024-01-02"}));
    // DDD's first bar is 2024-01-03, so nothing lies on or before 2024-01-02, and the one security
    // fails with status 1.
    EXPECT_EQ(early.status, 1);
    // The file as the user named it.
    EXPECT_NE(early.out.find("DDD,,," + folder + "/DDD.csv: no bar dated on or before 2024-01-02"),
              std::string::npos)
        << early.out;
}

// A folder of securities with prices that wander (dates within 2020, in order), some of them too
// short for the moving averages, one unreadable.
void writeWanderingFolder(const std::filesystem::path &folder, int securities) {
    std::filesystem::create_directories(folder);
    // The seed is fixed, so every call writes the same files and the runs can be compared.
    unsigned state = 12345;
    // A linear congruential step. Shifting by 8 and masking with 0xFFFF gives a draw in 0..65535.
    auto next = [&state] { return (state = state * 1103515245u + 12345u) >> 8 & 0xFFFF; };
    for (int s = 0; s < securities; ++s) {
        char name[16];
        std::snprintf(name, sizeof name, "S%03d.csv", s);
        std::FILE *file = std::fopen((folder / name).string().c_str(), "w");
        std::fprintf(file, "Date,Open,High,Low,Close,Volume\n");
        // Security numbers divisible by 7 get only 5 to 9 bars (s=7 gets 7), too few for the
        // moving averages. The others get 150+s bars (s=10 gets 160).
        const int bars = s % 7 == 0 ? 5 + s % 5 : 150 + s;
        double price = 50.0 + s;
        for (int b = 0; b < bars; ++b) {
            const double open = price;
            // Each bar moves the price by at most ±3%, since the draw / 65535 − 0.5 lies in
            // −0.5..0.5 and is then scaled by 0.06.
            price *= 1.0 + (static_cast<double>(next()) / 65535.0 - 0.5) * 0.06;
            const double high = (open > price ? open : price) * 1.01, low = (open < price ? open : price) * 0.99;
            // Dates are YYYYMMDD with 28 days to a month. Bar 30 is 20200203 (30/28=1 gives month
            // 2, 30%28=2 gives day 3). At most 209 bars reach month 8, so all dates stay in 2020
            // and in order.
            std::fprintf(file, "2020%02d%02d,%.2f,%.2f,%.2f,%.2f,%u\n", 1 + b / 28 % 12, 1 + b % 28, open, high,
                         low, price, 1000u + next() * 10u);
        }
        std::fclose(file);
    }
    // S999's close is "x", the unreadable security, and it has no Volume column.
    std::FILE *bad = std::fopen((folder / "S999.csv").string().c_str(), "w");
    std::fprintf(bad, "Date,Open,High,Low,Close\n2020-01-02,1,2,0.5,x\n");
    std::fclose(bad);
}

TEST_F(ScanTest, OneAndFourWorkersGiveTheSameOutputByteForByteAndRunAgrees) {
    // Sixty securities, S000 to S059, plus S999.
    writeWanderingFolder(dir_ / "many", 60);
    const std::vector<std::string> modules = {"@Brevane", "@ZENOBAR"};
    const std::vector<std::string> formulas = {"BrevanePeriod(close)", "MyMov(close, 10, E) - MyMov(close, 30, S)",
                                               "close > ChannelHigh(high, 1, 0)"};
    for (const char *format : {"csv", "json"}) {
        std::vector<RunOutcome> outcomes;
        // Each format is scanned with 1, 2 and 4 workers. The first outcome is the reference the
        // others must equal.
        for (const char *jobs : {"1", "2", "4"}) {
            std::vector<std::string> rest = formulas;
            rest.insert(rest.end(), {"--where", "volume > 1000", "--jobs", jobs, "--format", format});
            outcomes.push_back(run(scanArgs(pathIn("many"), modules, rest)));
        }
        // Status 1 comes from S999, whose row must still appear.
        EXPECT_EQ(outcomes[0].status, 1) << outcomes[0].err;
        EXPECT_NE(outcomes[0].out.find("S999"), std::string::npos);
        for (const RunOutcome &outcome : outcomes) {
            EXPECT_EQ(outcome.status, outcomes[0].status);
            EXPECT_EQ(outcome.out, outcomes[0].out) << format;
            EXPECT_EQ(outcome.err, outcomes[0].err) << format;
        }
    }

    // A security's row holds what run prints on its last bar.
    std::vector<std::string> runArgs = {"run", "--prices", pathIn("many/S010.csv"), "--module", "@Brevane",
                                        "--module", "@ZENOBAR"};
    runArgs.insert(runArgs.end(), formulas.begin(), formulas.end());
    // S010 has 160 bars and is not one of the short securities, so run succeeds on it.
    RunOutcome single = run(runArgs);
    ASSERT_EQ(single.status, 0) << single.err;
    std::vector<std::string> scanned = {"scan", "--prices", pathIn("many/S010.csv"), "--module", "@Brevane",
                                        "--module", "@ZENOBAR"};
    scanned.insert(scanned.end(), formulas.begin(), formulas.end());
    RunOutcome row = run(scanned);
    ASSERT_EQ(row.status, 0) << row.err;
    // A scan row is the symbol, then run's last output line (date and values in the same form),
    // then the empty Error field.
    EXPECT_EQ("S010," + linesOf(single.out).back() + ",", linesOf(row.out).at(1));
}

struct BadScanCase {
    const char *what;
    std::vector<std::string> args;  // after scan --module @Probe
    const char *message;
};

TEST_F(ScanTest, WhatNoSecurityCouldUseStopsTheScanBeforeItStartsWithExitStatus2) {
    const std::string folder = smallFolder();
    // An existing folder with no .csv in it. "nowhere" is never created.
    std::filesystem::create_directories(dir_ / "empty");
    const BadScanCase cases[] = {
        {"an unknown function", {"--prices", folder, "Nope(close)"}, "Nope(close): no function Nope"},
        {"a formula that does not read", {"--prices", folder, "close >"}, "ends where a value should be"},
        {"a condition that does not read", {"--prices", folder, "close", "--where", "(close"},
         "has a '(' that is never closed"},
        {"no formula", {"--prices", folder}, "scan needs one or more formulas"},
        {"a folder without price files", {"--prices", pathIn("empty"), "close"}, "holds no .csv file"},
        {"a pattern that matches nothing", {"--prices", folder + "/Z*.csv", "close"}, "matches no file"},
        {"nothing there", {"--prices", pathIn("nowhere"), "close"}, "is no file, folder or pattern"},
        {"a column that is none", {"--prices", folder, "close", "--sort", "3"}, "--sort 3: no such column"},
        {"a date that is none", {"--prices", folder, "close", "--at", "2024-02-30"}, "--at '2024-02-30' is no date"},
        {"no workers", {"--prices", folder, "close", "--jobs", "0"}, "--jobs"},
    };
    for (const BadScanCase &c : cases) {
        // Every case's words follow "scan --module @Probe".
        std::vector<std::string> args = {"scan", "--module", "@Probe"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        RunOutcome outcome = run(args);
        // Each must exit with status 2 and nothing on standard output, with the message in a
        // single line on standard error.
        expectBadInput(outcome, c.message, c.what);
    }
}

}  // namespace
}  // namespace zpk::test

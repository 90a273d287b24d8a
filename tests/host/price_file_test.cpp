// Price files as they come from the real world: read by zpkhost run and shown back through Probe,
// whose ProbeArgs(0, SERIES, U, "", 0) is SERIES itself over SERIES' valid range, so that each
// series' values and range can be read off the output.
#include "zpkhost_runner.hpp"

#include <string>
#include <vector>

namespace zpk::test {
namespace {

std::vector<std::string> echo(const std::string &prices, const std::vector<std::string> &series) {
    std::vector<std::string> args = {"run", "--module", "@Probe", "--prices", prices};
    for (const std::string &name : series) args.push_back("ProbeArgs(0, " + name + ", U, \"\", 0)");
    return args;
}

struct PriceFileCase {
    const char *what;
    std::string content;
    std::vector<std::string> series;  // the series to echo
    std::string expected;             // zpkhost's CSV
};

TEST_F(ZpkhostTest, PriceFilesInTheFormsTheyComeIn) {
    const std::string echoClose = "Date,\"ProbeArgs(0, close, U, \"\"\"\", 0)\"\n";
    const PriceFileCase cases[] = {
        {"semicolons with decimal commas, a byte order mark, CRLF, names in any case and order, "
         "MM/DD/YYYY dates, \"Open Interest\" for OpenInterest",
         "\xEF\xBB\xBF" "close;DATE;Open Interest;high;Low;open;VOLUME\r\n"
         "101,25;1/12/2024;7;102;100;100,5;1000\r\n"
         "102,5;01/13/2024;8;103;101;101;1100\r\n",
         {"close", "oi"},
         "Date,\"ProbeArgs(0, close, U, \"\"\"\", 0)\",\"ProbeArgs(0, oi, U, \"\"\"\", 0)\"\n"
         "2024-01-12,101.25,7\n2024-01-13,102.5,8\n"},
        {"YYYYMMDD dates, newest first: the bars are turned round",
         "Date,Open,High,Low,Close,Volume\n"
         "20240105,3,3,3,3,30\n20240104,2,2,2,2,20\n20240103,1,1,1,1,10\n",
         {"close"},
         echoClose + "2024-01-03,1\n2024-01-04,2\n2024-01-05,3\n"},
        {"quoted fields, one of them holding the separator",
         "\"Date\",\"Open\",\"High\",\"Low\",\"Close\",\"Volume\",\"Note\"\n"
         "\"2024-01-02\",\"1\",\"2\",\"0.5\",\"1.5\",\"10\",\"a, b\"\n",
         {"close"},
         echoClose + "2024-01-02,1.5\n"},
        {"blank cells at the start of Volume and the end of OpenInterest: their ranges start and "
         "end there",
         "Date,Open,High,Low,Close,Volume,OpenInterest\n"
         "2024-01-02,1,1,1,1,,5\n2024-01-03,2,2,2,2,,6\n2024-01-04,3,3,3,3,30,7\n"
         "2024-01-05,4,4,4,4,40,\n",
         {"volume", "oi"},
         "Date,\"ProbeArgs(0, volume, U, \"\"\"\", 0)\",\"ProbeArgs(0, oi, U, \"\"\"\", 0)\"\n"
         "2024-01-02,,5\n2024-01-03,,6\n2024-01-04,30,7\n2024-01-05,40,\n"},
        {"cells written as missing (N/A, -, #N/A) at the start of Volume and the end of OpenInterest: "
         "read as blank cells are",
         "Date,Open,High,Low,Close,Volume,OpenInterest\n"
         "2024-01-02,1,1,1,1,N/A,5\n2024-01-03,2,2,2,2,-,6\n2024-01-04,3,3,3,3,30,7\n"
         "2024-01-05,4,4,4,4,40,#N/A\n",
         {"volume", "oi"},
         "Date,\"ProbeArgs(0, volume, U, \"\"\"\", 0)\",\"ProbeArgs(0, oi, U, \"\"\"\", 0)\"\n"
         "2024-01-02,,5\n2024-01-03,,6\n2024-01-04,30,7\n2024-01-05,40,\n"},
        {"quoted fields with doubled quotes, separators and padding inside: the fields after them keep "
         "their places and values",
         "Date,Note,Open,High,Low,Close,Volume\n"
         "2024-01-02,\"he said \"\"sell\"\", twice\",1,2,0.5,\" 1.25 \",10\n"
         "\"2024-01-03\",\"\"\"\"\"\",2,3,1,2.5,\"\"\n",
         {"close", "volume"},
         "Date,\"ProbeArgs(0, close, U, \"\"\"\", 0)\",\"ProbeArgs(0, volume, U, \"\"\"\", 0)\"\n"
         "2024-01-02,1.25,10\n2024-01-03,2.5,\n"},
        {"no Volume column at all", "Date,Open,High,Low,Close\n2024-01-02,1,2,0.5,1.5\n", {"close"},
         echoClose + "2024-01-02,1.5\n"},
        {"February 29th of leap years, 2000 among them",
         "Date,Open,High,Low,Close\n02/29/2000,1,1,1,1\n2024-02-29,2,2,2,2\n", {"close"},
         echoClose + "2000-02-29,1\n2024-02-29,2\n"},
    };
    for (const PriceFileCase &c : cases) {
        const std::string prices = writeFile("prices.csv", c.content);
        RunOutcome outcome = run(echo(prices, c.series));
        EXPECT_EQ(outcome.status, 0) << c.what << ": " << outcome.err;
        EXPECT_EQ(outcome.err, "") << c.what;
        EXPECT_EQ(outcome.out, c.expected) << c.what;
    }
}

struct DialectCase {
    const char *what;
    std::string content;
    std::vector<std::string> options;  // more words for zpkhost run
    std::string expected;              // zpkhost's CSV of close, volume and oi
};

TEST_F(ZpkhostTest, PriceFileDialectsAreReadAsTheirWritersMeantThem) {
    const std::string head = "Date,\"ProbeArgs(0, close, U, \"\"\"\", 0)\",\"ProbeArgs(0, volume, U, \"\"\"\", 0)\","
                             "\"ProbeArgs(0, oi, U, \"\"\"\", 0)\"\n";
    const DialectCase cases[] = {
        {"tabs, names in angle brackets, VOL and OPENINT, a Time column in hhmmss",
         "<TICKER>\t<PER>\t<DATE>\t<TIME>\t<OPEN>\t<HIGH>\t<LOW>\t<CLOSE>\t<VOL>\t<OPENINT>\n"
         "XYZ\t5\t20240102\t093000\t1\t2\t0.5\t1.5\t100\t7\n"
         "XYZ\t5\t20240102\t93500\t2\t3\t1.5\t2.5\t200\t8\n",
         {},
         head + "2024-01-02 09:30:00,1.5,100,7\n2024-01-02 09:35:00,2.5,200,8\n"},
        {"day-first slash dates, days up to 12 in all rows but one: the 13th tells",
         "Date,Open,High,Low,Close,Vol,OI,Adj Close\n"
         "11/01/2024,1,1,1,1,10,5,0.9\n12/01/2024,2,2,2,2,20,6,1.9\n13/01/2024,3,3,3,3,30,7,2.9\n",
         {},
         head + "2024-01-11,1,10,5\n2024-01-12,2,20,6\n2024-01-13,3,30,7\n"},
        {"month-first slash dates, newest first, \"Open Interest\" and quoted thousands",
         "Date,Open,High,Low,Close,Volume,Open Interest\n"
         "01/13/2024,2,2,2,\"1,002.5\",\"2,414,945\",6\n01/12/2024,1,1,1,1,\"1,000\",5\n",
         {},
         head + "2024-01-12,1,1000,5\n2024-01-13,1002.5,2414945,6\n"},
        {"semicolons, decimal commas and dots grouping thousands, dotted day-first dates",
         "Name;Date;Open;High;Low;Close;Volume;OpenInt\n"
         "x;02.01.2024;1,5;2;1;1.234,5;1.000;-1\ny;03.01.2024;2;3;1;2,25;2.500.000;+2,5\n",
         {},
         head + "2024-01-02,1234.5,1000,-1\n2024-01-03,2.25,2500000,2.5\n"},
        {"a Time column in hh:mm:ss and h:mm beside dotted dates",
         "Date;Time;Open;High;Low;Close;Volume;OI\n02.01.2024;09:30:15;1;1;1;1;5;6\n02.01.2024;9:31;2;2;2;2;7;8\n",
         {},
         head + "2024-01-02 09:30:15,1,5,6\n2024-01-02 09:31:00,2,7,8\n"},
        {"date-time stamps with a T or a space, with and without seconds",
         "Timestamp,Open,High,Low,Close,Volume,OI\n2024-01-02T09:30:00,1,1,1,1,5,6\n2024-01-02 09:31,2,2,2,2,7,8\n",
         {},
         head + "2024-01-02 09:30:00,1,5,6\n2024-01-02 09:31:00,2,7,8\n"},
        {"dates that read both ways, told by --date-format",
         "Date,Open,High,Low,Close,Volume,OI\n01/02/2024,1,1,1,1,5,6\n01/03/2024,2,2,2,2,7,8\n",
         {"--date-format", "DD/MM/YYYY"},
         head + "2024-02-01,1,5,6\n2024-03-01,2,7,8\n"},
        {"a form of its own, given by --date-format",
         "Date,Open,High,Low,Close,Volume,OI\n2024|1|2 9h30,1,1,1,1,5,6\n",
         {"--date-format", "YYYY|MM|DD hhhmm"},
         head + "2024-01-02 09:30:00,1,5,6\n"},
    };
    for (const DialectCase &c : cases) {
        std::vector<std::string> args = echo(writeFile("prices.csv", c.content), {"close", "volume", "oi"});
        args.insert(args.end(), c.options.begin(), c.options.end());
        RunOutcome outcome = run(args);
        EXPECT_EQ(outcome.status, 0) << c.what << ": " << outcome.err;
        EXPECT_EQ(outcome.err, "") << c.what;
        EXPECT_EQ(outcome.out, c.expected) << c.what;
    }
}

struct BadPriceFileCase {
    const char *what;
    std::string content;
    std::string series;
    const char *message;  // what the one line on stderr must hold
};

TEST_F(ZpkhostTest, PriceFileFaultsAreNamedWithTheirLine) {
    const std::string header = "Date,Open,High,Low,Close,Volume\n";
    const BadPriceFileCase cases[] = {
        {"a blank cell between values", header + "2024-01-02,1,1,1,1,10\n2024-01-03,2,2,2,2,\n2024-01-04,3,3,3,3,30\n",
         "close", "prices.csv line 3: the Volume cell is blank between Volume values"},
        {"a blank price between values", header + "2024-01-02,1,1,1,1,10\n2024-01-03,2,2,2,,20\n2024-01-04,3,3,3,3,30\n",
         "close", "prices.csv line 3: the Close cell is blank between Close values"},
        {"a month that does not exist", header + "2024-01-02,1,1,1,1,10\n2024-13-01,2,2,2,2,20\n", "close",
         "prices.csv line 3: Date '2024-13-01' is not a date (YYYY-MM-DD, YYYYMMDD, "},
        {"a day the month does not have", header + "02/30/2024,1,1,1,1,10\n", "close",
         "prices.csv line 2: Date '02/30/2024' is not a date"},
        {"February 29th of a year that is no leap year", header + "2023-02-29,1,1,1,1,10\n", "close",
         "prices.csv line 2: Date '2023-02-29' is not a date"},
        {"February 29th of a century that is no leap year", header + "19000229,1,1,1,1,10\n", "close",
         "prices.csv line 2: Date '19000229' is not a date"},
        {"a date out of order", header + "2024-01-02,1,1,1,1,10\n2024-01-04,2,2,2,2,20\n2024-01-03,3,3,3,3,30\n",
         "close", "prices.csv line 4: Date 2024-01-03 breaks the order of the rising dates before it"},
        {"a date twice", header + "2024-01-02,1,1,1,1,10\n2024-01-02,2,2,2,2,20\n", "close",
         "prices.csv line 3: Date 2024-01-02 repeats the date before it"},
        {"dates that read day-first and month-first alike",
         header + "01/02/2024,1,1,1,1,10\n01/03/2024,2,2,2,2,20\n", "close",
         "prices.csv: every date reads day-first and month-first alike (line 2 has '01/02/2024'); give "
         "--date-format DD/MM/YYYY or --date-format MM/DD/YYYY"},
        {"dates that fit neither order",
         header + "13/01/2024,1,1,1,1,10\n01/14/2024,2,2,2,2,20\n", "close",
         "prices.csv: the dates fit neither day-first nor month-first reading (line 2 has '13/01/2024', line 3 "
         "has '01/14/2024'); give the form with --date-format"},
        {"a point that groups no thousands in a file of decimal commas",
         "Date;Open;High;Low;Close\n2024-01-02;1,5;2;1;1.5\n", "close",
         "prices.csv line 2: Close '1.5' is not a number (the file writes decimal commas)"},
        {"a cell of five megabytes is cut in the message",
         header + "2024-01-02,1,1,1," + std::string(5'000'000, '7') + "x,10\n", "close",
         "prices.csv line 2: Close '7777777777777777777777777777777777777777...' (5000001 characters) is not a number"},
        {"a Time column with no time of day", "Date,Time,Open,High,Low,Close\n2024-01-02,25:00,1,1,1,1\n", "close",
         "prices.csv line 2: Time '25:00' is not a time of day"},
        {"a Time column with a colon too many", "Date,Time,Open,High,Low,Close\n2024-01-02,9:30:00:00,1,1,1,1\n",
         "close", "prices.csv line 2: Time '9:30:00:00' is not a time of day"},
        {"a row a field short", header + "2024-01-02,1,1,1,1,10\n2024-01-03,2,2,2,2\n", "close",
         "prices.csv line 3: 5 fields where the header has 6"},
        {"a quoted separator is no field's end", header + "2024-01-02,1,1,1,1,10\n2024-01-03,2,2,2,\"2,20\"\n", "close",
         "prices.csv line 3: 5 fields where the header has 6"},
        {"a comma that groups no thousands where another groups them",
         header + "2024-01-02,\"1,5\",1,1,\"1,234.5\",10\n", "close", "prices.csv line 2: Open '1,5' is not a number"},
        {"a bad cell is named as it reads unquoted", header + "2024-01-02,1,1,1,\"1\"\"5\",10\n", "close",
         "prices.csv line 2: Close '1\"5' is not a number"},
        {"a column named twice", "Date,Open,High,Low,Close,\"<CLOSE>\"\n2024-01-02,1,1,1,1,1\n", "close",
         "prices.csv line 1: the header names column Close twice ('Close' and '<CLOSE>')"},
        {"volume named, but the file has none", "Date,Open,High,Low,Close\n2024-01-02,1,2,0.5,1.5\n", "volume",
         "volume names the volumes, but the price file has no Volume column"},
    };
    for (const BadPriceFileCase &c : cases) {
        const std::string prices = writeFile("prices.csv", c.content);
        RunOutcome outcome = run(echo(prices, {c.series}));
        EXPECT_EQ(outcome.status, 2) << c.what;
        EXPECT_EQ(outcome.out, "") << c.what;
        EXPECT_NE(outcome.err.find(c.message), std::string::npos) << c.what << ": stderr is '" << outcome.err << "'";
        EXPECT_EQ(linesOf(outcome.err).size(), 1u) << c.what << ": stderr is '" << outcome.err << "'";
        EXPECT_LT(outcome.err.size(), 400u) << c.what;
    }
}

TEST_F(ZpkhostTest, APriceFileThatCannotBeReadIsNamedWithTheReason) {
    const struct {
        std::string path;
        const char *message;
    } cases[] = {
        {pathIn("missing.csv"), "cannot open price file '" },
        {dir_.string(), "it is a directory"},
    };
    for (const auto &c : cases) {
        RunOutcome outcome = run(echo(c.path, {"close"}));
        EXPECT_EQ(outcome.status, 2) << c.path;
        EXPECT_NE(outcome.err.find(c.message), std::string::npos) << outcome.err;
        EXPECT_EQ(linesOf(outcome.err).size(), 1u) << outcome.err;
    }
    // The reason is the system's: a missing file says so.
    EXPECT_NE(run(echo(pathIn("missing.csv"), {"close"})).err.find("No such file"), std::string::npos);
}

#if defined(__linux__)
TEST_F(ZpkhostTest, AReadThatFailsIsAnErrorNotTheEndOfTheFile) {
    // The process's own memory opens as a file, but reading its first bytes (never mapped) fails
    // with an I/O error: that must not pass for a file that ends there.
    RunOutcome outcome = run(echo("/proc/self/mem", {"close"}));
    expectBadInput(outcome, "cannot read price file '/proc/self/mem': Input/output error", "/proc/self/mem");
}
#endif

// The same text in UTF-16 with its byte order mark, as a spreadsheet saves "Unicode text".
std::string utf16WithMark(const std::string &ascii, bool bigEndian) {
    std::string bytes = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
    for (char c : ascii) bytes += bigEndian ? std::string{'\0', c} : std::string{c, '\0'};
    return bytes;
}

struct DownloadCase {
    const char *what;
    std::string content;
    std::vector<std::string> options;  // more words for zpkhost run
    std::string expected;              // the bars and closes of zpkhost's CSV
    std::string note;                  // the one line on stderr, if any
};

TEST_F(ZpkhostTest, PriceFilesAsPeopleDownloadThemAreRead) {
    const std::string header = "Date,\"ProbeArgs(0, close, U, \"\"\"\", 0)\"\n";
    const DownloadCase cases[] = {
        {"Date and Close alone", "Date,Close\n2024-01-02,4700.5\n2024-01-03,4710.25\n", {},
         "2024-01-02,4700.5\n2024-01-03,4710.25\n", ""},
        {"a holiday row of null in every price is skipped and named",
         "Date,Open,High,Low,Close,Adj Close,Volume\n2024-01-02,1,2,0.5,1.5,1.5,10\n"
         "2024-01-03,null,null,null,null,null,null\n2024-01-04,2,3,1,2.5,2.5,20\n",
         {}, "2024-01-02,1.5\n2024-01-04,2.5\n", "prices.csv: line 3 skipped: null in every price (a holiday)"},
        {"--missing previous carries the value before a blank or null cell",
         "Date,Close,Volume\n2024-01-02,1.5,1\n2024-01-03,null,2\n2024-01-04,,3\n2024-01-05,3.5,4\n",
         {"--missing", "previous"}, "2024-01-02,1.5\n2024-01-03,1.5\n2024-01-04,1.5\n2024-01-05,3.5\n", ""},
        {"--missing previous reads a cell written as missing as it reads a blank one",
         "Date,Close,Volume\n2024-01-02,1.5,1\n2024-01-03,N/A,2\n2024-01-04,NA,3\n2024-01-05,n/a,4\n2024-01-06,-,5\n"
         "2024-01-07,#N/A,6\n2024-01-08,3.5,-\n2024-01-09,4,9\n",
         {"--missing", "previous"},
         "2024-01-02,1.5\n2024-01-03,1.5\n2024-01-04,1.5\n2024-01-05,1.5\n2024-01-06,1.5\n2024-01-07,1.5\n"
         "2024-01-08,3.5\n2024-01-09,4\n",
         ""},
        {"--missing nan leaves it", "Date,Close,Volume\n2024-01-02,1.5,1\n2024-01-03,,2\n2024-01-04,3.5,3\n",
         {"--missing", "nan"}, "2024-01-02,1.5\n2024-01-03,nan\n2024-01-04,3.5\n", ""},
        {"--missing skip drops its row and says so",
         "Date,Close,Volume\n2024-01-02,1.5,1\n2024-01-03,,2\n2024-01-04,3.5,\n2024-01-05,4,5\n",
         {"--missing", "skip"}, "2024-01-02,1.5\n2024-01-05,4\n",
         "prices.csv: lines 3, 4 skipped for a missing value (--missing skip)"},
        {"UTF-16, little-endian, tabs and CRLF",
         utf16WithMark("Date\tClose\r\n2024-01-02\t1,5\r\n2024-01-03\t2,25\r\n", false), {},
         "2024-01-02,1.5\n2024-01-03,2.25\n", ""},
        {"UTF-16, big-endian", utf16WithMark("Date,Close\n2024-01-02,7\n", true), {}, "2024-01-02,7\n", ""},
        {"ISO 8601 stamps: milliseconds kept, Z and offsets dropped with the time as written",
         "Timestamp,Close\n2024-01-02T09:30:00.125Z,1\n2024-01-02T09:30:00.5+01:00,2\n2024-01-02T09:31:00.0004-0500,3\n"
         "2024-01-02 09:32:00+01,4\n",
         {},
         "2024-01-02 09:30:00.125,1\n2024-01-02 09:30:00.500,2\n2024-01-02 09:31:00,3\n2024-01-02 09:32:00,4\n", ""},
        {"month names, whole or cut to three letters, in any case",
         "Date,Close\n29 December 2023,1\n2 jan 2024,2\n3 JANUARY 2024,3\n", {"--date-format", "DD MON YYYY"},
         "2023-12-29,1\n2024-01-02,2\n2024-01-03,3\n", ""},
        {"two-digit years: 69 is 1969, 68 is 2068", "Date,Close\n02-Jan-69,1\n31-Dec-99,2\n01-Jan-00,3\n31-Dec-68,4\n",
         {"--date-format", "DD-MON-YY"}, "1969-01-02,1\n1999-12-31,2\n2000-01-01,3\n2068-12-31,4\n", ""},
        {"Unix seconds", "Date,Close\n1704187800,1\n1704187860,2\n", {},
         "2024-01-02 09:30:00,1\n2024-01-02 09:31:00,2\n", ""},
        {"Unix milliseconds", "Timestamp,Close\n999999999999,1\n1704187800250,2\n", {},
         "2001-09-09 01:46:39.999,1\n2024-01-02 09:30:00.250,2\n", ""},
        {"old Macintosh line ends, a blank line among them",
         "Date,Open,High,Low,Close\r2024-01-02,1,2,0.5,1.5\r\r2024-01-03,2,3,1,2.5\r", {},
         "2024-01-02,1.5\n2024-01-03,2.5\n", ""},
        {"quoted decimal commas in a comma-separated file, a point grouping thousands",
         "Date,Open,High,Low,Close\n2024-01-02,\"100,25\",\"101,5\",99,\"100,75\"\n2024-01-03,\"1.100,25\",1102,1100,1101\n",
         {}, "2024-01-02,100.75\n2024-01-03,1101\n", ""},
        {"quoted thousands of one comma in a file whose points are decimal marks",
         "Date,Open,Close\n2024-01-02,1.25,\"1,000\"\n", {}, "2024-01-02,1000\n", ""},
        {"commas grouping thousands in a semicolon file", "Date;Close;Volume\n2024-01-02;1,234.50;1,000\n", {},
         "2024-01-02,1234.5\n", ""},
        {"--decimal-comma for numbers that read both ways", "Date,Close\n2024-01-02,\"1,000\"\n",
         {"--decimal-comma", "yes"}, "2024-01-02,1\n", ""},
        {"--decimal-comma no", "Date,Close\n2024-01-02,\"1,000\"\n", {"--decimal-comma", "no"}, "2024-01-02,1000\n", ""},
        {"currency signs before the price, before or after its sign",
         "Date,Close\n2024-01-02,$1.50\n2024-01-03,\"$1,002.00\"\n2024-01-04,-$0.5\n2024-01-05,$-2\n"
         "2024-01-06,\xE2\x82\xAC 2\n2024-01-07,\xC2\xA3" "1\n2024-01-08,\xC2\xA5" "3\n",
         {}, "2024-01-02,1.5\n2024-01-03,1002\n2024-01-04,-0.5\n2024-01-05,-2\n2024-01-06,2\n2024-01-07,1\n2024-01-08,3\n",
         ""},
        {"German headers in UTF-8", "Datum;Er\xC3\xB6" "ffnung;Hoch;Tief;Schlusskurs;Volumen\n02.01.2024;1,5;2;1;1,75;1.000\n",
         {}, "2024-01-02,1.75\n", ""},
        {"German headers in Windows-1252 and without the umlaut",
         "Datum;Er\xF6" "ffnung;Hoch;Tief;Schluss\n02.01.2024;1;2;1;3\n", {}, "2024-01-02,3\n", ""},
        {"--columns names the columns of any other header, over a name the reader knows",
         "Tag;Kurs;Close\n2024-01-02;1,5;9\n", {"--columns", "Date=Tag,close=Kurs"}, "2024-01-02,1.5\n", ""},
    };
    for (const DownloadCase &c : cases) {
        std::vector<std::string> args = echo(writeFile("prices.csv", c.content), {"close"});
        args.insert(args.end(), c.options.begin(), c.options.end());
        RunOutcome outcome = run(args);
        EXPECT_EQ(outcome.status, 0) << c.what << ": " << outcome.err;
        EXPECT_EQ(outcome.out, header + c.expected) << c.what;
        if (c.note.empty()) {
            EXPECT_EQ(outcome.err, "") << c.what;
        } else {
            EXPECT_NE(outcome.err.find(c.note), std::string::npos) << c.what << ": stderr is '" << outcome.err << "'";
            EXPECT_EQ(linesOf(outcome.err).size(), 1u) << c.what << ": stderr is '" << outcome.err << "'";
        }
    }
}

TEST_F(ZpkhostTest, DownloadedFilesThatCannotBeReadSayWhichOptionReadsThem) {
    const BadPriceFileCase cases[] = {
        {"a lone null between values", "Date,Close,Volume\n2024-01-02,1,1\n2024-01-03,null,2\n2024-01-04,3,3\n", "close",
         "prices.csv line 3: the Close cell is blank between Close values (a column may have blank cells only at its "
         "start or end; --missing skip, previous or nan reads the file)"},
        {"every comma reads both ways", "Date,Close,Volume\n2024-01-02,1,\"1,000\"\n2024-01-03,2,\"2,500\"\n", "close",
         "prices.csv: every number with a comma reads as a decimal comma and as thousands alike (line 2 has '1,000'); "
         "give --decimal-comma yes or --decimal-comma no"},
        {"a series the file lacks", "Date,Close\n2024-01-02,1\n", "open",
         "open names the opening prices, but the price file has no Open column"},
        {"a file without a Close", "Date,Price\n2024-01-02,1\n", "close",
         "prices.csv line 1: the header has no Close column (--columns Close=NAME names it)"},
        {"UTF-16 cut in the middle of a character", "\xFF\xFE" "D\0a\0t", "close",
         "prices.csv: the file begins as UTF-16 but is not whole UTF-16 text"},
        {"a month name no month has", "Date,Close\n2 Janvier 2024,1\n", "close",
         "prices.csv line 2: Date '2 Janvier 2024' is not a date (DD MON YYYY"},
        {"an offset that is no offset", "Date,Close\n2024-01-02T09:30:00+1,1\n", "close",
         "prices.csv line 2: Date '2024-01-02T09:30:00+1' is not a date"},
    };
    const std::vector<std::string> dateFormat = {"--date-format", "DD MON YYYY"};
    for (const BadPriceFileCase &c : cases) {
        std::vector<std::string> args = echo(writeFile("prices.csv", c.content), {c.series});
        if (std::string(c.what).find("month name") != std::string::npos) args.insert(args.end(), dateFormat.begin(), dateFormat.end());
        RunOutcome outcome = run(args);
        EXPECT_EQ(outcome.status, 2) << c.what;
        EXPECT_NE(outcome.err.find(c.message), std::string::npos) << c.what << ": stderr is '" << outcome.err << "'";
        EXPECT_EQ(linesOf(outcome.err).size(), 1u) << c.what << ": stderr is '" << outcome.err << "'";
    }
    const struct {
        std::vector<std::string> options;
        const char *message;
    } optionCases[] = {
        {{"--columns", "Date=Tag,Price"}, "--columns 'Price' is not COLUMN=NAME"},
        {{"--columns", "Kurs=Schluss"}, "--columns: 'Kurs' is none of Date, Open, High, Low, Close"},
        {{"--columns", "Close=Kurs"}, "prices.csv line 1: --columns gives Close as 'Kurs', and the header has no such column"},
        {{"--missing", "zero"}, "--missing"},
        {{"--decimal-comma", "maybe"}, "--decimal-comma"},
    };
    const std::string prices = writeFile("prices.csv", "Date,Close\n2024-01-02,1\n");
    for (const auto &c : optionCases) {
        std::vector<std::string> args = echo(prices, {"close"});
        args.insert(args.end(), c.options.begin(), c.options.end());
        RunOutcome outcome = run(args);
        EXPECT_EQ(outcome.status, 2) << c.options[1];
        EXPECT_NE(outcome.err.find(c.message), std::string::npos) << c.options[1] << ": stderr is '" << outcome.err << "'";
    }
}

}  // namespace
}  // namespace zpk::test

// Formulas that compute with calls, price series and numbers: precedence, the valid range of an
// expression, bars without a value, and the errors that point at what is wrong.
#include "zpkhost_runner.hpp"

#include <string>
#include <vector>

namespace zpk::test {
namespace {

// Three bars; the volume's first cell and the open interest's last are blank, so each of those
// series is valid on two bars only.
constexpr const char *kPrices =
    "Date,Open,High,Low,Close,Volume,OpenInterest\n"
    "2024-01-02,1,2,0.5,1.5,,100\n"
    "2024-01-03,2,3,1.5,2.5,20,200\n"
    "2024-01-04,3,4,2.5,3.5,30,\n";

struct ExpressionCase {
    const char *what;
    std::string formula;
    std::vector<std::string> values;  // bars 1..3 as printed: "" outside the range, nan for no value
};

std::vector<std::string> valuesOf(const std::string &csv) {
    std::vector<std::string> values;
    std::vector<std::string> lines = linesOf(csv);
    for (std::size_t l = 1; l < lines.size(); ++l) values.push_back(fieldsOf(lines[l]).at(1));
    return values;
}

TEST_F(ZpkhostTest, ExpressionsComputeWithTheUsualPrecedenceOverTheIntersectionOfTheirRanges) {
    // Values by hand from kPrices: open 1 2 3, high 2 3 4, low 0.5 1.5 2.5, close 1.5 2.5 3.5,
    // volume - 20 30, oi 100 200 -.
    const ExpressionCase cases[] = {
        {"* before +", "close + high * 2", {"5.5", "8.5", "11.5"}},
        {"parentheses first", "(close + high) * 2", {"7", "11", "15"}},
        {"- and / from the left", "close - open - low", {"0", "-1", "-2"}},
        {"/ from the left", "high / low / 2", {"2", "1", "0.8"}},
        {"a sign binds tightest; a signed number is a number", "2 * -close - -1", {"-2", "-4", "-6"}},
        {"+ before a comparison", "close + 1 > high", {"1", "1", "1"}},
        {">", "close > 2.5", {"0", "0", "1"}},
        {">=", "close >= 2.5", {"0", "1", "1"}},
        {"<", "close < 2.5", {"1", "0", "0"}},
        {"<=", "close <= 2.5", {"1", "1", "0"}},
        {"=", "close = 2.5", {"0", "1", "0"}},
        {"<>", "close <> 2.5", {"1", "0", "1"}},
        {"and before or", "close > 3 or close > 0 and close < 2", {"1", "0", "1"}},
        {"or grouped first", "(close > 3 or close > 0) and close < 2", {"1", "0", "0"}},
        {"not looser than a comparison, tighter than and; keywords in any case",
         "NOT close > 2 And open < 3", {"1", "0", "0"}},
        {"non-zero is true", "not not (close - 2.5)", {"1", "0", "1"}},
        {"division by zero gives no value at that bar", "close / (open - 2)", {"-1.5", "nan", "3.5"}},
        {"no value stays no value through any operator", "close / (open - 2) > 0 or 1", {"1", "nan", "1"}},
        {"each operator stores a float: 2^24 + 1 rounds back to 2^24", "16777216 + 1 - 1",
         {"16777215", "16777215", "16777215"}},
        {"in double, then one rounding to float", "1 / 3", {"0.33333334", "0.33333334", "0.33333334"}},
        {"the range is the intersection of the operands' ranges", "volume + oi", {"", "220", ""}},
        {"a number is valid on every bar", "volume * 2", {"", "40", "60"}},
        {"a price series alone", "oi", {"100", "200", ""}},
        {"an expression as a call's data array", "ProbeArgs(0, close + high, U, \"\", 0)", {"3.5", "5.5", "7.5"}},
        {"the call gets the expression's range", "ProbeArgs(0, volume + oi, U, \"\", 0)", {"", "220", ""}},
        {"a call inside an expression inside a call",
         "ProbeArgs(1, ProbeArgs(0, close, U, \"\", 0) * 2, U, \"\", 0)", {"4", "6", "8"}},
        {"= inside an argument needs parentheses", "ProbeArgs(0, (close = 2.5), U, \"\", 0)", {"0", "1", "0"}},
        {"a call compared", "ProbeArgs(0, close, T, \"\", 0) >= 25", {"0", "1", "1"}},
    };
    const std::string prices = writeFile("prices.csv", kPrices);
    for (const ExpressionCase &c : cases) {
        RunOutcome outcome = run({"run", "--prices", prices, "--module", "@Probe", c.formula});
        ASSERT_EQ(outcome.status, 0) << c.what << ": " << outcome.err;
        EXPECT_EQ(valuesOf(outcome.out), c.values) << c.what << "\n" << outcome.out;
    }
}

TEST_F(ZpkhostTest, JsonShowsBarsWithoutAValueAsNullAndAnExpressionWithoutFunction) {
    const std::string prices = writeFile("prices.csv", kPrices);
    RunOutcome outcome = run({"run", "--prices", prices, "--module", "@Probe", "--format", "json",
                           "close / (open - 2)"});
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_NE(outcome.out.find("\"function\": null,\n      \"module\": null,\n      \"status\": 0,"),
              std::string::npos) << outcome.out;
    EXPECT_NE(outcome.out.find("\"values\": [-1.5, null, 3.5]"), std::string::npos) << outcome.out;
}

struct BadExpressionCase {
    const char *what;
    std::string formula;
    const char *message;
};

TEST_F(ZpkhostTest, AnExpressionThatDoesNotReadIsNamedWithItsColumn) {
    const BadExpressionCase cases[] = {
        {"two comparisons in a row", "close > 1 > 2",
         "has a second comparison in a row; group the first in parentheses or join the two with and (at column 11)"},
        {"a parenthesis never closed", "(close > 1", "has a '(' that is never closed (at column 1)"},
        {"a parenthesis closed too often", "(close) )", "has ')' where an operator or the end should be (at column 9)"},
        {"an operator without its right operand", "close +", "ends where a value should be (at column 8)"},
        {"a keyword where a value should be", "close * and 2", "has 'and' where a value should be (at column 9)"},
        {"an operator that is none", "close % 2", "has '%' where an operator or the end should be (at column 7)"},
        {"a number that does not read", "1.5x + close", "'1.5x' is not a number (at column 1)"},
        {"a text to compute with", "close > 'a'", "the text 'a' (at column 9) can only be the argument of a call"},
        {"a word that is no series nor function", "close > median",
         "close > median: 'median' is no price series (open, high, low, close, volume, oi)"},
        {"an expression for a number argument", "ProbeArgs(close - 1, close, U, \"\", 0)",
         "argument Offset takes a number, but 'close - 1' is an expression"},
        {"an expression for a choice", "ProbeArgs(0, close, U + 1, \"\", 0)",
         "argument Scale takes one of its choices, but 'U + 1' is an expression"},
        {"nesting without end", std::string(101, '(') + "close" + std::string(101, ')'),
         "nests deeper than 100 levels (at column 101)"},
    };
    const std::string prices = writeFile("prices.csv", kPrices);
    for (const BadExpressionCase &c : cases) {
        RunOutcome outcome = run({"run", "--prices", prices, "--module", "@Probe", c.formula});
        expectBadInput(outcome, c.message, c.what);
    }
}

}  // namespace
}  // namespace zpk::test

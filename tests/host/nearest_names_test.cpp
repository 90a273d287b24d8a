// The names a message offers for one that matches nothing: which are near enough, how many, in
// what order, and how the message reads them.
#include "base/nearest_names.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using zpk::host::didYouMean;
using zpk::host::nearestNames;

const std::vector<std::string> kFunctions = {"MyMov", "AddN", "SumArrays", "SignalRun", "SignalRun2", "SignalExt"};
const std::vector<std::string> kChoices = {"Simple", "S", "Triangular", "T", "Weighted", "W", "Exponential", "E"};

TEST(NearestNames, WithinTwoEditsLetterCaseAsideAtMostThreeNearestFirst) {
    const struct {
        const char *what;
        std::string typed;
        const std::vector<std::string> &names;
        std::vector<std::string> nearest;
    } cases[] = {
        {"a letter left out", "MyMv", kFunctions, {"MyMov"}},
        {"letter case alone", "mymov", kFunctions, {"MyMov"}},
        {"two letters swapped count once", "MyMvo", kFunctions, {"MyMov"}},
        {"two edits", "Expnentil", kChoices, {"Exponential"}},
        {"three edits are too many", "Expntil", kChoices, {}},
        {"ties in the order given", "SignalRun3", kFunctions, {"SignalRun", "SignalRun2"}},
        {"nearest first", "cat", {"chart", "cart", "Cat", "dog"}, {"Cat", "cart", "chart"}},
        {"never more than three", "ab", {"abc", "abd", "abe", "abf"}, {"abc", "abd", "abe"}},
        {"a name given twice is offered once", "MyMv", {"MyMov", "MyMov"}, {"MyMov"}},
        // An edit must leave a letter of what was typed: one letter is no typo of another.
        {"one letter for another", "X", kChoices, {}},
        {"two letters, one kept", "Sx", kChoices, {"S"}},
        {"nothing typed", "", kChoices, {}},
        {"a long text costs nothing", std::string(1000000, 'S'), kChoices, {}},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(nearestNames(c.typed, c.names), c.nearest) << c.what;
    }
}

TEST(NearestNames, AMessageNamesThemAfterWhatGoesBeforeEach) {
    EXPECT_EQ(didYouMean("MyMv", kFunctions), "; did you mean MyMov?");
    EXPECT_EQ(didYouMean("ab", {"abc", "abd"}), "; did you mean abc or abd?");
    EXPECT_EQ(didYouMean("ZENOBR", {"Ambrel", "Brevane", "ZENOBAR", "zenobar2"}, "--module "),
              "; did you mean --module ZENOBAR or --module zenobar2?");
    EXPECT_EQ(didYouMean("ab", {"abc", "abd", "abe"}), "; did you mean abc, abd or abe?");
    EXPECT_EQ(didYouMean("Thousand", kChoices), "");
}

}  // namespace

// The checker's parts that its two processes share, tested directly: the one table of rules that
// the reports and the fault handler of a guarded call both name their rules from, and the lines the
// child tells its parent, from the fault handler's own (written without the heap) to what the
// parent reads back. (zpkhost check as a whole: check_test.cpp, faulty_module_check_test.cpp.)
#include "checker/check_report.hpp"
#include "checker/checked_call.hpp"
#include "checker/child_channel.hpp"
#include "checker/guarded_call.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace zpk::test {
namespace {

using host::check::Rule;

std::vector<std::string> linesOfText(const std::string &text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

TEST(CheckRules, EveryRuleHasOneRowAndTheReportsNameItFromThere) {
    std::set<std::string> names;
    for (const host::check::RuleInfo &row : host::check::kRules) {
        EXPECT_TRUE(names.insert(row.name).second) << row.name << " names two rules";
        EXPECT_EQ(host::check::nameOf(row.rule), row.name) << row.name;  // the row's own text
        EXPECT_EQ(host::check::ruleNamed(row.name), row.rule) << row.name;
    }

    // --list: each row's name and summary, in the table's order (with a word where this platform
    // cannot check the rule).
    std::ostringstream list;
    host::writeRuleList(list);
    const std::vector<std::string> lines = linesOfText(list.str());
    ASSERT_EQ(lines.size(), std::size(host::check::kRules)) << list.str();
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string row = std::string(host::check::kRules[i].name) + ": " + host::check::kRules[i].summary;
        EXPECT_EQ(lines[i].rfind(row, 0), 0u) << lines[i];
    }

    // A finding of every rule, in text and in JSON.
    for (const host::check::RuleInfo &row : host::check::kRules) {
        const host::CheckFinding finding{"M.so", row.rule, "F", "F() on no bars: did something", 1};
        std::ostringstream text, json;
        host::StreamCheckSink(text, host::CheckFormat::Text, true).finding(finding);
        host::StreamCheckSink(json, host::CheckFormat::Json, true).finding(finding);
        EXPECT_EQ(text.str(), "M.so: F() on no bars: did something [" + std::string(row.name) + "]\n");
        EXPECT_NE(json.str().find("\"rule\":\"" + std::string(row.name) + "\""), std::string::npos) << json.str();
    }
}

// A pipe whose write end stands for the channel to a parent, as a child's is.
class Pipe {
public:
    Pipe() {
#if defined(_WIN32)
        HANDLE read = nullptr, write = nullptr;
        if (!CreatePipe(&read, &write, nullptr, 0)) throw std::runtime_error("CreatePipe failed");
        read_ = reinterpret_cast<std::uintptr_t>(read);
        write_ = reinterpret_cast<std::uintptr_t>(write);
#else
        int ends[2];
        if (::pipe(ends) != 0) throw std::runtime_error("pipe failed");
        read_ = static_cast<std::uintptr_t>(ends[0]);
        write_ = static_cast<std::uintptr_t>(ends[1]);
#endif
    }
    ~Pipe() {
#if defined(_WIN32)
        CloseHandle(reinterpret_cast<HANDLE>(read_));
        CloseHandle(reinterpret_cast<HANDLE>(write_));
#else
        ::close(static_cast<int>(read_));
        ::close(static_cast<int>(write_));
#endif
    }
    host::check::ParentChannel channel() const { return {write_}; }
    // What was written so far (less than the pipe holds: one read).
    std::string written() const {
        char bytes[65536];
#if defined(_WIN32)
        DWORD got = 0;
        if (!ReadFile(reinterpret_cast<HANDLE>(read_), bytes, sizeof bytes, &got, nullptr)) return "";
#else
        const ssize_t got = ::read(static_cast<int>(read_), bytes, sizeof bytes);
        if (got <= 0) return "";
#endif
        return std::string(bytes, static_cast<std::size_t>(got));
    }

private:
    std::uintptr_t read_ = 0, write_ = 0;
};

// What a parent reads from a child's lines.
struct ReadEvents : host::check::CheckEvents {
    std::vector<std::string> seen;
    void functionsDescribed(int32 count, const std::vector<std::string> &callable) override {
        seen.push_back("described " + std::to_string(count) + " " + std::to_string(callable.size()));
    }
    void callStarted(std::size_t step, Rule rule, const std::string &function, const std::string &label) override {
        seen.push_back("began " + std::to_string(step) + " " + host::check::nameOf(rule) + " " + function + " " + label);
    }
    void callEnded() override { seen.push_back("ended"); }
    void fuzzBegins() override { seen.push_back("fuzz"); }
    void finding(Rule rule, const std::string &function, const std::string &key, const std::string &message) override {
        seen.push_back(std::string("finding ") + host::check::nameOf(rule) + " " + function + " " + key + " " + message);
    }
    void ruleSkipped(Rule rule, const std::string &why) override {
        seen.push_back(std::string("skipped ") + host::check::nameOf(rule) + " " + why);
    }
};

TEST(CheckChildChannel, WhatTheChildTellsIsWhatTheParentReads) {
    Pipe pipe;
    host::check::ChannelToParent child(pipe.channel());
    // Texts with every character the lines escape.
    const std::string label = "F(\"a\tb\\c\") on 7 bars\r\nand more";
    child.functionsDescribed(3, {"F", "G"});
    child.callStarted(12, Rule::FloatEnvironment, "F", label);
    child.callEnded();
    child.fuzzBegins();
    child.finding(Rule::NoState, "F", "state\\key", label + ": gave another result");
    child.ruleSkipped(Rule::NoSystemCalls, "refused\tthere");
    // As the handler of a trapped system call tells it: heap-free, the same line form.
    host::check::ChannelToParent::tellSystemCall(&child, "F", "system-call:openat",
                                                 "F() on 7 bars: opened a file (openat \"a\tb\")");
    child.allDone();

    ReadEvents parent;
    std::vector<host::check::ChildLine> meanings;
    for (const std::string &line : linesOfText(pipe.written())) meanings.push_back(host::check::readChildLine(line, parent));
    const std::vector<std::string> want = {
        "described 3 2", "began 12 fp-environment F " + label, "ended", "fuzz",
        "finding no-state F state\\key " + label + ": gave another result", "skipped no-system-calls refused\tthere",
        "finding no-system-calls F system-call:openat F() on 7 bars: opened a file (openat \"a\tb\")"};
    EXPECT_EQ(parent.seen, want);
    ASSERT_EQ(meanings.size(), 8u);
    EXPECT_EQ(meanings.back(), host::check::ChildLine::AllDone);
    EXPECT_EQ(host::check::readChildLine("Q\tnothing this channel writes", parent), host::check::ChildLine::Unknown);
}

// Faults in the memory of a guarded call of F on 2 bars with a text argument, named as the fault
// handler names them, told as it tells them, and read as the parent reads them.
void checkFaultsOf(const host::check::GuardedRecords &guarded, const void *elsewhere) {
    using host::check::MemoryAccess;
    const auto at = [](const void *address) { return reinterpret_cast<std::uintptr_t>(address); };
    struct FaultCase {
        std::uintptr_t address;
        MemoryAccess access;
        Rule rule;
        std::string message;  // after the label
    };
    const FaultCase cases[] = {
        {at(guarded.prices()->close.values + 2), MemoryAccess::Read, Rule::InputBounds,
         "read entry 2 of the close series, outside the 2 entries the host gave"},
        {at(guarded.prices()->close.values + 1), MemoryAccess::Write, Rule::ReadOnlyInputs,
         "wrote into the close series (at bar 1); input series are read only"},
        {at(guarded.result()->data->values + 2), MemoryAccess::Write, Rule::OutputBounds,
         "wrote entry 2 of the output, outside the 2 entries of the output array"},
        {at(guarded.numeric()), MemoryAccess::Write, Rule::ReadOnlyInputs,
         "changed the NumericArgs record, which belongs to the host"},
        {at(guarded.strings()->args[0]), MemoryAccess::Write, Rule::ReadOnlyInputs,
         "wrote into the text of a string argument"},
    };
    for (const FaultCase &c : cases) {
        host::check::GuardedFault fault;
        ASSERT_TRUE(host::check::nameGuardedFault(c.address, c.access, fault)) << c.message;
        EXPECT_EQ(fault.rule, c.rule) << c.message;
        EXPECT_EQ(std::string(fault.message.text()), "F(\"C\tO\") on 2 bars: " + c.message);

        Pipe pipe;
        host::check::ChannelToParent child(pipe.channel());
        host::check::ChannelToParent::tellGuardFault(&child, fault.rule, "F", fault.key.text(), fault.message.text());
        ReadEvents parent;
        const std::vector<std::string> lines = linesOfText(pipe.written());
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(host::check::readChildLine(lines[0], parent), host::check::ChildLine::Event);
        EXPECT_EQ(host::check::readChildLine(lines[1], parent), host::check::ChildLine::FaultTold);
        const std::vector<std::string> want = {std::string("finding ") + host::check::nameOf(c.rule) + " F " +
                                               fault.key.text() + " " + fault.message.text()};
        EXPECT_EQ(parent.seen, want);
    }
    // A write inside the output is the call's to make; memory of no guarded call is none of the checker's.
    host::check::GuardedFault none;
    EXPECT_FALSE(host::check::nameGuardedFault(at(guarded.result()->data->values + 1), MemoryAccess::Write, none));
    EXPECT_FALSE(host::check::nameGuardedFault(at(elsewhere), MemoryAccess::Write, none));
}

TEST(CheckChildChannel, TheFaultHandlerNamesEachFaultByTheTableAndTheParentReadsItSo) {
    host::CallFrame frame(2, host::check::kFirst);
    const std::vector<float> bars = {1.0f, 2.0f};
    frame.setPrices(host::Series(bars), host::Series(bars), host::Series(bars), host::Series(bars), host::Series(bars));
    frame.addText("C\tO");
    frame.callWith([&](PriceDataRec *prices, DataArgs *data, NumericArgs *numeric, StringArgs *strings,
                       CustomArgs *custom, ResultRec *result) {
        host::check::GuardedRecords guarded(frame, host::check::GuardLayout::EndsAtGuard, prices, frame.pricesTail,
                                            data, numeric, strings, custom, result);
        guarded.arm("F", "F(\"C\tO\") on 2 bars");
        checkFaultsOf(guarded, &frame);
        return StatusSuccess;
    });
}

}  // namespace
}  // namespace zpk::test

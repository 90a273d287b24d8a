// zpkhost run as a separate program, the way a user runs it: its standard output and error go to
// files, its exit status is checked. Each test gets a folder of its own for the files it writes.
#ifndef ZPK_TESTS_ZPKHOST_RUNNER_HPP
#define ZPK_TESTS_ZPKHOST_RUNNER_HPP

#include "plugin_fixture.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace zpk::test {

std::string zpkhostPath();
std::string examplesDir();
std::string samplePrices();  // examples/prices.csv

// A file's text with line ends as "\n", whatever the platform wrote.
std::string readText(const std::filesystem::path &path);
std::vector<std::string> linesOf(const std::string &text);
// The fields of a CSV line without quoting.
std::vector<std::string> fieldsOf(const std::string &line);

// Whether the process `pid` has ended by `deadline` (time for a killed process to go).
bool processEndsBy(unsigned long pid, std::chrono::steady_clock::time_point deadline);

struct RunOutcome {
    int status;
    std::string out;
    std::string err;
};

// A run stopped by bad input: exit status 2, nothing on stdout, and one line on stderr that holds
// `message`. `what` names the case in failures.
void expectBadInput(const RunOutcome &outcome, const std::string &message, const std::string &what);

// An environment variable set for the processes a test starts, unset again when it goes.
class ScopedVariable {
public:
    ScopedVariable(const char *name, const std::string &value) : name_(name) { set(value.c_str()); }
    ~ScopedVariable() { set(nullptr); }
    ScopedVariable(const ScopedVariable &) = delete;
    ScopedVariable &operator=(const ScopedVariable &) = delete;

private:
    void set(const char *value);
    const char *name_;
};

class ZpkhostTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Writes `content` byte for byte into the test's folder; returns the path.
    std::string writeFile(const std::string &name, const std::string &content);
    std::string pathIn(const std::string &name) const { return (dir_ / name).string(); }

    // Runs zpkhost with `args`. Words "@NAME" become the path of the built module NAME, words
    // "@dir/FILE" the path of FILE in the test's folder.
    RunOutcome run(const std::vector<std::string> &args);

    std::filesystem::path dir_;
};

}  // namespace zpk::test

#endif

// What the two systems' halves of the child process share: the child's command line, the lines
// taken from what it wrote, and its end of the channel.
#include "checker/child_process.hpp"

#include "base/input_error.hpp"
#include "base/path_text.hpp"

#include <algorithm>
#include <random>

namespace zpk::host::check {

bool ChildProcess::takeLine(std::string &line) {
    const std::size_t end = buffer_.find('\n');
    if (end == std::string::npos) return false;
    line = buffer_.substr(0, end);
    buffer_.erase(0, end + 1);
    return true;
}

std::filesystem::path ChildProcess::newFolder() {
    std::error_code failed;
    const std::filesystem::path temporary = std::filesystem::temp_directory_path(failed);
    if (failed) throw InputError("cannot find the system's temporary folder for a child process: " + failed.message());
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::filesystem::path folder = temporary / ("zpkhost-check-" + std::to_string(random()) + "-" +
                                                          std::to_string(random()));
        if (std::filesystem::create_directory(folder, failed)) return folder;
    }
    throw InputError("cannot make a temporary folder for a child process in " + textOfPath(temporary) +
                     (failed ? ": " + failed.message() : std::string()));
}

void ChildProcess::removeFolder() {
    if (folder_.empty()) return;
    std::error_code failed;  // a folder that cannot be removed is left, as a temporary file would be
    std::filesystem::remove_all(folder_, failed);
    folder_.clear();
}

std::vector<std::string> childArguments(const ChildAssignment &assignment, const RuleSelection &rules,
                                        const std::string &channel) {
    std::vector<std::string> words = {"check", "--child-channel", channel, "--child-step",
                                      std::to_string(assignment.firstStep)};
    if (!assignment.moduleFile.empty()) words.insert(words.end(), {"--child-module-file", assignment.moduleFile});
    for (const std::string &name : assignment.skipped) {
        words.push_back("--child-skip");
        words.push_back(name);
    }
    for (const std::string &word : rules.asArguments()) words.push_back(word);
    if (!assignment.allowedSystemCalls.empty()) {
        std::string names;
        for (const std::string &name : assignment.allowedSystemCalls) names += (names.empty() ? "" : ",") + name;
        words.insert(words.end(), {"--allow-system-calls", names});
    }
    const FuzzPlan &fuzz = assignment.fuzz;
    if (fuzz.active()) {
        words.insert(words.end(), {"--fuzz-seed", std::to_string(fuzz.firstNumber)});
        if (!fuzz.replay) {
            words.insert(words.end(), {"--fuzz", std::to_string(std::max(fuzz.seconds, 1e-6)), "--fuzz-calls",
                                       std::to_string(fuzz.calls)});
        }
    }
    words.push_back("--");
    words.push_back(assignment.modulePath);
    return words;
}

ParentChannel parentChannelNamed(const std::string &word) {
    const bool digits = !word.empty() && word.find_first_not_of("0123456789") == std::string::npos;
    if (!digits) throw InputError("the channel of a child process is a number, not '" + word + "'");
    return ParentChannel{static_cast<std::uintptr_t>(std::stoull(word))};
}

void tellParent(ParentChannel channel, const std::string &line) {
    const std::string text = line + "\n";
    tellParentBytes(channel, text.data(), text.size());
}

}  // namespace zpk::host::check

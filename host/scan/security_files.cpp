#include "scan/security_files.hpp"

#include "base/input_error.hpp"
#include "base/path_text.hpp"
#include "base/text.hpp"

#include <algorithm>
#include <filesystem>
#include <set>
#include <tuple>

namespace zpk::host {

namespace fs = std::filesystem;

namespace {

bool hasWildcard(std::string_view text) { return text.find_first_of("*?") != std::string_view::npos; }

SecurityFile securityOf(const fs::path &path) { return SecurityFile{textOfPath(path.stem()), textOfPath(path)}; }

// The regular files directly inside `folder` whose names `keep` accepts.
template <class Keep>
std::vector<SecurityFile> filesIn(const fs::path &folder, Keep keep) {
    std::vector<SecurityFile> found;
    for (const fs::directory_entry &entry : fs::directory_iterator(folder)) {
        if (entry.is_regular_file() && keep(textOfPath(entry.path().filename()))) {
            found.push_back(securityOf(entry.path()));
        }
    }
    return found;
}

std::vector<SecurityFile> filesOfPattern(const std::string &source) {
    const fs::path path = pathOfText(source);
    const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
    if (hasWildcard(textOfPath(folder))) {
        throw InputError("prices '" + source + "': * and ? may stand only in the file name, not in a folder");
    }
    const std::string pattern = textOfPath(path.filename());
    if (!fs::is_directory(folder)) throw InputError("prices '" + source + "': no folder " + textOfPath(folder));
    std::vector<SecurityFile> found =
        filesIn(folder, [&](const std::string &name) { return matchesPattern(pattern, name); });
    if (found.empty()) throw InputError("prices '" + source + "' matches no file");
    return found;
}

std::vector<SecurityFile> filesOfFolder(const std::string &source) {
    std::vector<SecurityFile> found = filesIn(pathOfText(source), [](const std::string &name) {
        return matchesPattern("*.csv", name);
    });
    if (found.empty()) throw InputError("prices folder '" + source + "' holds no .csv file");
    return found;
}

std::vector<SecurityFile> filesOfSource(const std::string &source) {
    const fs::path path = pathOfText(source);
    if (hasWildcard(textOfPath(path.filename()))) return filesOfPattern(source);
    if (fs::is_directory(path)) return filesOfFolder(source);
    if (fs::exists(path)) return {securityOf(path)};
    throw InputError("prices '" + source + "' is no file, folder or pattern");
}

}  // namespace

namespace {

// Where the letter of UTF-8 text that starts at `at` ends: ? stands for a letter, not a byte of it.
std::size_t afterLetter(std::string_view text, std::size_t at) {
    ++at;
    while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) ++at;
    return at;
}

}  // namespace

bool matchesPattern(std::string_view pattern, std::string_view name) {
    // Greedy matching with one point to come back to: the last * seen.
    std::size_t p = 0, n = 0, starAt = std::string_view::npos, resumeAt = 0;
    auto sameLetter = [](char a, char b) { return equalsIgnoringCase(std::string_view(&a, 1), std::string_view(&b, 1)); };
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            starAt = p++;
            resumeAt = n;
        } else if (p < pattern.size() && pattern[p] == '?') {
            ++p;
            n = afterLetter(name, n);
        } else if (p < pattern.size() && sameLetter(pattern[p], name[n])) {
            ++p;
            ++n;
        } else if (starAt != std::string_view::npos) {
            p = starAt + 1;
            n = resumeAt = afterLetter(name, resumeAt);
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

namespace {

std::vector<SecurityFile> filesOfSources(const std::vector<std::string> &sources) {
    std::vector<SecurityFile> files;
    for (const std::string &source : sources) {
        std::vector<SecurityFile> found = filesOfSource(source);
        files.insert(files.end(), found.begin(), found.end());
    }
    std::sort(files.begin(), files.end(), [](const SecurityFile &a, const SecurityFile &b) {
        return std::tie(a.symbol, a.path) < std::tie(b.symbol, b.path);
    });
    // The same file named twice (a folder and a pattern over it) is one security.
    std::set<fs::path> seen;
    std::vector<SecurityFile> unique;
    for (SecurityFile &file : files) {
        if (seen.insert(fs::absolute(pathOfText(file.path)).lexically_normal()).second) unique.push_back(std::move(file));
    }
    return unique;
}

}  // namespace

std::vector<SecurityFile> findSecurityFiles(const std::vector<std::string> &sources) {
    try {
        return filesOfSources(sources);
    } catch (const InputError &) {
        throw;
    } catch (const std::exception &e) {
        // A folder that cannot be listed, a name the system cannot convert.
        throw InputError(std::string("prices: ") + e.what());
    }
}

}  // namespace zpk::host

#include "runner/function_reference.hpp"

#include "base/input_error.hpp"
#include "base/path_text.hpp"
#include "base/text.hpp"

#include <cstdio>
#include <filesystem>
#include <memory>
#include <set>

namespace zpk::host {

namespace {

std::vector<std::string> splitLines(const std::string &text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
        start = end + 1;
    }
    while (!lines.empty() && lines.back().empty()) lines.pop_back();
    return lines;
}

bool startsWith(const std::string &text, const std::string &prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

// Lines joined, without the blank lines at either end.
std::string joinedText(std::vector<std::string> lines) {
    while (!lines.empty() && trimmed(lines.back()).empty()) lines.pop_back();
    std::size_t first = 0;
    while (first < lines.size() && trimmed(lines[first]).empty()) ++first;
    std::string text;
    for (std::size_t l = first; l < lines.size(); ++l) {
        if (l > first) text += '\n';
        text += lines[l];
    }
    return text;
}

// The text between the first pair of backquotes of `text`, if it has one.
std::optional<std::string> backquoted(std::string_view text) {
    const std::size_t open = text.find('`');
    if (open == std::string_view::npos) return std::nullopt;
    const std::size_t close = text.find('`', open + 1);
    if (close == std::string_view::npos) return std::nullopt;
    return std::string(text.substr(open + 1, close - open - 1));
}

class ReferenceReader {
public:
    ReferenceReader(const std::string &text, const std::string &path) : lines_(splitLines(text)), path_(path) {}

    LibraryReference read() {
        LibraryReference library;
        library.path = path_;
        std::vector<std::string> body;
        bool fenced = false;
        for (line_ = 0; line_ < lines_.size(); ++line_) {
            const std::string &line = lines_[line_];
            if (startsWith(line, "```")) fenced = !fenced;
            if (!fenced && startsWith(line, "# ")) {
                if (!library.title.empty() || !library.functions.empty()) fail("a second '# ' title");
                library.title = std::string(trimmed(line.substr(2)));
            } else if (!fenced && startsWith(line, "## ")) {
                closeEntry(library, body);
                startEntry(library, line.substr(3));
            } else if (!fenced && startsWith(line, "### ")) {
                if (library.functions.empty()) fail("a '### ' section before the first '## ' function");
                closeSection(library.functions.back(), body);
                section_ = std::string(trimmed(line.substr(4)));
                inSection_ = true;
            } else {
                body.push_back(line);
            }
        }
        if (fenced) fail("a fenced block that is never closed");
        if (library.title.empty()) fail("no '# ' title");
        if (library.functions.empty()) {
            library.introduction = joinedText(body);
        } else {
            closeEntry(library, body);
        }
        return library;
    }

private:
    [[noreturn]] void fail(const std::string &what) const { failAt(line_, what); }
    [[noreturn]] void failAt(std::size_t line, const std::string &what) const {
        const std::string where = line < lines_.size() ? "line " + std::to_string(line + 1) : "at its end";
        throw InputError("reference file '" + path_ + "', " + where + ": " + what);
    }

    void startEntry(LibraryReference &library, const std::string &heading) {
        FunctionReference entry;
        std::string_view rest = heading;
        while (!rest.empty()) {
            const std::size_t comma = rest.find(',');
            const std::string name(trimmed(rest.substr(0, comma)));
            if (name.empty() || name.find_first_of(" \t`") != std::string::npos) {
                fail("'## " + heading + "' is not a list of function names");
            }
            if (!named_.insert(name).second) fail("the function " + name + " has a second entry");
            entry.names.push_back(name);
            rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
        }
        if (entry.names.empty()) fail("a '## ' heading without a function's name");
        library.functions.push_back(entry);
        entryLine_ = line_;
        inSection_ = false;
    }

    void closeEntry(LibraryReference &library, std::vector<std::string> &body) {
        if (library.functions.empty()) {
            library.introduction = joinedText(body);
            body.clear();
            return;
        }
        FunctionReference &entry = library.functions.back();
        closeSection(entry, body);
        if (entry.exampleFormulas.empty()) {
            failAt(entryLine_, entry.names.front() + " has no '### Example' with a line Formula: `...`");
        }
    }

    void closeSection(FunctionReference &entry, std::vector<std::string> &body) {
        if (!inSection_) {
            entry.summary = joinedText(body);
        } else if (section_ == "Example") {
            readExample(entry, body);
        } else {
            if (section_ == "Lookback") readLookback(entry, body);
            entry.sections.push_back(ReferenceSection{section_, joinedText(body)});
        }
        body.clear();
    }

    void readExample(FunctionReference &entry, const std::vector<std::string> &body) {
        for (const std::string &line : body) {
            const std::string_view text = trimmed(line);
            if (text.empty()) continue;
            std::optional<std::string> value = backquoted(text);
            if (startsWith(std::string(text), "Formula:") && value && !value->empty()) {
                entry.exampleFormulas.push_back(*value);
            } else if (startsWith(std::string(text), "Range:") && value) {
                entry.exampleRange = *value;
            } else {
                fail("an Example holds only lines Formula: `...` and Range: `FROM:TO`, not '" + line + "'");
            }
        }
    }

    // The rows of the table headed "| Call | First bar |".
    void readLookback(FunctionReference &entry, const std::vector<std::string> &body) {
        bool inTable = false;
        for (const std::string &line : body) {
            const std::string text(trimmed(line));
            if (!inTable) {
                inTable = startsWith(text, "| Call |");
                continue;
            }
            if (!startsWith(text, "|")) break;
            if (startsWith(text, "|---") || startsWith(text, "| ---")) continue;
            const std::size_t bar = text.find('|', 1);
            const std::optional<std::string> call = backquoted(text.substr(0, bar));
            const std::string number =
                bar == std::string::npos ? "" : std::string(trimmed(text.substr(bar + 1, text.find('|', bar + 1) - bar - 1)));
            const bool counted = !number.empty() && number.size() < 12 &&
                                 number.find_first_not_of("-0123456789") == std::string::npos;
            if (!call || !counted) fail("a Lookback row is | `CALL` | FIRST BAR |, not '" + text + "'");
            entry.lookback.push_back(LookbackCase{*call, std::stoll(number)});
        }
    }

    std::vector<std::string> lines_;
    std::string path_;
    std::size_t line_ = 0;
    std::size_t entryLine_ = 0;  // the heading of the entry being read
    std::string section_;
    bool inSection_ = false;
    std::set<std::string> named_;
};

}  // namespace

const FunctionReference *LibraryReference::find(const std::string &function) const {
    for (const FunctionReference &entry : functions) {
        for (const std::string &name : entry.names) {
            if (name == function) return &entry;
        }
    }
    return nullptr;
}

std::string referencePathOf(const std::string &modulePath) {
    return textOfPath(pathOfText(modulePath).replace_extension(".md"));
}

LibraryReference parseLibraryReference(const std::string &text, const std::string &path) {
    return ReferenceReader(text, path).read();
}

std::optional<LibraryReference> readLibraryReference(const std::string &modulePath) {
    const std::string path = referencePathOf(modulePath);
    std::error_code unknown;
    if (!std::filesystem::is_regular_file(pathOfText(path), unknown)) return std::nullopt;
    const std::unique_ptr<std::FILE, int (*)(std::FILE *)> file(openFile(pathOfText(path), "rb"), std::fclose);
    if (!file) throw InputError("cannot read the reference file '" + path + "': " + systemReason());
    std::string text;
    char buffer[8192];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, file.get())) > 0) text.append(buffer, got);
    if (std::ferror(file.get())) throw InputError("cannot read the reference file '" + path + "': " + systemReason());
    return parseLibraryReference(text, path);
}

}  // namespace zpk::host

#include "output/markdown_html.hpp"

#include "base/xml_text.hpp"

#include <cctype>
#include <map>
#include <string_view>
#include <vector>

namespace zpk::host {

namespace {

bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

bool isBlank(std::string_view line) { return line.find_first_not_of(" \t") == std::string_view::npos; }

bool isOrderedItem(std::string_view line) {
    std::size_t digits = 0;
    while (digits < line.size() && std::isdigit(static_cast<unsigned char>(line[digits]))) ++digits;
    return digits > 0 && startsWith(line.substr(digits), ". ");
}

// Text within a block: `code`, ![image](file), [link](target), everything else escaped.
std::string inlineHtml(std::string_view text) {
    std::string html;
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c == '`') {
            const std::size_t close = text.find('`', i + 1);
            if (close != std::string_view::npos) {
                html += "<code>" + xmlEscaped(text.substr(i + 1, close - i - 1)) + "</code>";
                i = close + 1;
                continue;
            }
        }
        const bool image = c == '!' && i + 1 < text.size() && text[i + 1] == '[';
        if (c == '[' || image) {
            const std::size_t open = image ? i + 1 : i;
            const std::size_t label = text.find("](", open);
            const std::size_t close = label == std::string_view::npos ? label : text.find(')', label + 2);
            if (close != std::string_view::npos) {
                const std::string_view words = text.substr(open + 1, label - open - 1);
                const std::string target = xmlEscaped(text.substr(label + 2, close - label - 2));
                html += image ? "<img src=\"" + target + "\" alt=\"" + xmlEscaped(words) + "\">"
                              : "<a href=\"" + target + "\">" + inlineHtml(words) + "</a>";
                i = close + 1;
                continue;
            }
        }
        html += xmlEscaped(text.substr(i, 1));
        ++i;
    }
    return html;
}

// The cells of a pipe table's row.
std::vector<std::string_view> cellsOf(std::string_view row) {
    std::vector<std::string_view> cells;
    std::size_t start = row.find('|') + 1;
    for (;;) {
        // A '|' inside `code` belongs to the cell.
        std::size_t end = start;
        bool inCode = false;
        while (end < row.size() && (inCode || row[end] != '|')) {
            if (row[end] == '`') inCode = !inCode;
            ++end;
        }
        if (end >= row.size()) break;
        std::string_view cell = row.substr(start, end - start);
        while (!cell.empty() && cell.front() == ' ') cell.remove_prefix(1);
        while (!cell.empty() && cell.back() == ' ') cell.remove_suffix(1);
        cells.push_back(cell);
        start = end + 1;
    }
    return cells;
}

class HtmlWriter {
public:
    explicit HtmlWriter(const std::string &markdown) {
        std::size_t start = 0;
        while (start < markdown.size()) {
            std::size_t end = markdown.find('\n', start);
            if (end == std::string::npos) end = markdown.size();
            lines_.push_back(std::string_view(markdown).substr(start, end - start));
            start = end + 1;
        }
    }

    std::string write() {
        while (at_ < lines_.size()) {
            const std::string_view line = lines_[at_];
            if (isBlank(line)) {
                ++at_;
            } else if (startsWith(line, "```")) {
                fenced();
            } else if (startsWith(line, "#")) {
                heading(line);
            } else if (startsWith(line, "<!--")) {
                html_ += std::string(line) + '\n';
                ++at_;
            } else if (startsWith(line, "|")) {
                table();
            } else if (startsWith(line, "- ") || isOrderedItem(line)) {
                list(startsWith(line, "- "));
            } else {
                paragraph();
            }
        }
        return html_;
    }

private:
    void fenced() {
        const std::string_view language = lines_[at_].substr(3);
        html_ += language.empty() ? "<pre><code>" : "<pre><code class=\"language-" + xmlEscaped(language) + "\">";
        bool first = true;
        for (++at_; at_ < lines_.size() && !startsWith(lines_[at_], "```"); ++at_) {
            html_ += (first ? "" : "\n") + xmlEscaped(lines_[at_]);
            first = false;
        }
        html_ += "</code></pre>\n";
        ++at_;
    }

    void heading(std::string_view line) {
        std::size_t level = 0;
        while (level < line.size() && line[level] == '#') ++level;
        const std::string text(line.substr(std::min(line.size(), level + 1)));
        const std::string tag = "h" + std::to_string(std::min<std::size_t>(level, 6));
        // A heading repeated (each entry's "Formula") gets -1, -2, ... as on the Markdown host.
        std::string anchor = headingAnchor(text);
        const std::size_t repeats = anchorCounts_[anchor]++;
        if (repeats > 0) anchor += "-" + std::to_string(repeats);
        html_ += "<" + tag + " id=\"" + anchor + "\">" + inlineHtml(text) + "</" + tag + ">\n";
        ++at_;
    }

    void table() {
        html_ += "<table>\n";
        bool header = true;
        for (; at_ < lines_.size() && startsWith(lines_[at_], "|"); ++at_) {
            const std::vector<std::string_view> cells = cellsOf(lines_[at_]);
            if (!header && !cells.empty() && startsWith(cells.front(), "---")) continue;
            html_ += "<tr>";
            for (std::string_view cell : cells) {
                html_ += (header ? "<th>" : "<td>") + inlineHtml(cell) + (header ? "</th>" : "</td>");
            }
            html_ += "</tr>\n";
            header = false;
        }
        html_ += "</table>\n";
    }

    // Items and the lines that continue them (indented), up to a blank line or another block.
    void list(bool bulleted) {
        html_ += bulleted ? "<ul>\n" : "<ol>\n";
        std::string item;
        auto close = [&] {
            if (!item.empty()) html_ += "<li>" + inlineHtml(item) + "</li>\n";
            item.clear();
        };
        for (; at_ < lines_.size() && !isBlank(lines_[at_]); ++at_) {
            const std::string_view line = lines_[at_];
            if (bulleted ? startsWith(line, "- ") : isOrderedItem(line)) {
                close();
                item = std::string(line.substr(line.find(' ') + 1));
            } else if (startsWith(line, " ")) {
                item += ' ' + std::string(line.substr(line.find_first_not_of(' ')));
            } else {
                break;
            }
        }
        close();
        html_ += bulleted ? "</ul>\n" : "</ol>\n";
    }

    void paragraph() {
        std::string text;
        for (; at_ < lines_.size() && !isBlank(lines_[at_]); ++at_) {
            const std::string_view line = lines_[at_];
            if (!text.empty() && (startsWith(line, "```") || startsWith(line, "#") || startsWith(line, "|") ||
                                  startsWith(line, "- ") || isOrderedItem(line))) {
                break;
            }
            text += (text.empty() ? "" : " ") + std::string(line);
        }
        html_ += "<p>" + inlineHtml(text) + "</p>\n";
    }

    std::vector<std::string_view> lines_;
    std::size_t at_ = 0;
    std::string html_;
    std::map<std::string, std::size_t> anchorCounts_;
};

constexpr char kStyle[] =
    "body{font-family:system-ui,'Segoe UI',sans-serif;max-width:60em;margin:2em auto;padding:0 1em;"
    "line-height:1.45;color:#1d2127}"
    "code,pre{font-family:Consolas,'DejaVu Sans Mono',monospace;font-size:90%}"
    "pre{background:#f4f5f7;padding:.6em .8em;overflow-x:auto}"
    "table{border-collapse:collapse;margin:.6em 0}th,td{border:1px solid #d0d4da;padding:.25em .6em;"
    "text-align:left;vertical-align:top}"
    "img{max-width:100%;border:1px solid #e2e5e9}h2{margin-top:2em;border-bottom:1px solid #d0d4da}";

}  // namespace

std::string headingAnchor(const std::string &heading) {
    std::string anchor;
    for (unsigned char c : heading) {
        if (std::isalnum(c) || c == '-' || c == '_') anchor += static_cast<char>(std::tolower(c));
        if (c == ' ') anchor += '-';
    }
    return anchor;
}

std::string htmlOfMarkdown(const std::string &markdown) { return HtmlWriter(markdown).write(); }

std::string htmlPage(const std::string &title, const std::string &markdown) {
    return "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>" + xmlEscaped(title) +
           "</title>\n<style>" + kStyle + "</style>\n</head>\n<body>\n" + htmlOfMarkdown(markdown) +
           "</body>\n</html>\n";
}

}  // namespace zpk::host

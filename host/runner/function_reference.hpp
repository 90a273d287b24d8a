// The prose reference of a library's functions: a Markdown file beside the module (ZENOBAR.so has
// ZENOBAR.md), which zpkhost info, the reference pages of docs/ and the Python package all read.
//
// The file's form:
//
//   # Library name
//   introduction (any Markdown)
//
//   ## Function[, Variant, ...]      one entry per computation; variants share it
//   summary: what it computes, in a trader's words
//
//   ### Heading                       any number of sections, in the order shown
//   text
//
//   ### Lookback                      optional: the text, and a table of calls whose first
//   | Call | First bar |             computed bar over examples/prices.csv is checked by the tests
//   |---|---|
//   | `BrevanePeriod(close)` | 7 |
//
//   ### Example                       required: the formulas of the example and the dates it shows
//   Formula: `MyMov(close, 20, Simple)`
//   Range: `2025-03-01:`
//
// Lines inside fenced blocks (```) are text, never headings.
#ifndef ZPK_HOST_FUNCTION_REFERENCE_HPP
#define ZPK_HOST_FUNCTION_REFERENCE_HPP

#include <optional>
#include <string>
#include <vector>

namespace zpk::host {

struct ReferenceSection {
    std::string heading;
    std::string text;  // its Markdown lines, without the blank lines at either end
};

// A call of the Lookback table and the first bar its output range reports.
struct LookbackCase {
    std::string call;
    long long firstBar = 0;
};

struct FunctionReference {
    std::vector<std::string> names;  // the computation's functions, base first
    std::string summary;
    std::vector<ReferenceSection> sections;  // every ### section but the Example
    std::vector<LookbackCase> lookback;
    std::vector<std::string> exampleFormulas;
    std::string exampleRange;  // FROM:TO, empty for every bar
};

struct LibraryReference {
    std::string path;
    std::string title;
    std::string introduction;
    std::vector<FunctionReference> functions;

    // The entry that names `function` exactly, or null.
    const FunctionReference *find(const std::string &function) const;
};

// The reference file of the module at `modulePath`: the same path with ".md" for its extension.
std::string referencePathOf(const std::string &modulePath);

// Reads `text` as a reference file. Throws InputError naming `path` and the line for a file not of
// the form above (an entry without an Example or without formulas, a name given twice, a Lookback
// row that is no call and bar).
LibraryReference parseLibraryReference(const std::string &text, const std::string &path);

// The reference beside the module at `modulePath`, or nothing when it has none. Throws InputError
// for a file that is there but cannot be read or is not of the form above.
std::optional<LibraryReference> readLibraryReference(const std::string &modulePath);

}  // namespace zpk::host

#endif

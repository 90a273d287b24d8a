// What zpkhost info prints about a module: its tables as the query protocol answers them, and the
// entries of its reference file (runner/function_reference.hpp) beside them, as text, as JSON, or as
// a reference page in Markdown or HTML.
#ifndef ZPK_HOST_LIBRARY_REFERENCE_HPP
#define ZPK_HOST_LIBRARY_REFERENCE_HPP

#include "protocol/loaded_plugin.hpp"
#include "runner/function_reference.hpp"

#include <optional>
#include <ostream>
#include <string>

namespace zpk::host {

// A module's tables with its reference, if it has one; `moduleName` is the name a command line
// gives it by (the file's name without its extension).
struct ModuleDescription {
    std::string path;
    std::string moduleName;
    const LibraryInfo *info = nullptr;
    const LibraryReference *reference = nullptr;  // null when the module has no reference file
};

// The price file, the chart's name and the command lines of a function's example.
inline constexpr char kExamplePrices[] = "examples/prices.csv";
std::string exampleChartName(const FunctionReference &entry);
std::string exampleCommand(const std::string &moduleName, const FunctionReference &entry);
std::string examplePython(const FunctionReference &entry);

// One function: its row of the tables, its arguments and choices, and its reference entry.
void writeFunctionText(std::ostream &out, const ModuleDescription &module, const FunctionInfo &function);

// The module's tables and reference as one JSON object; `only` limits the functions to one.
void writeLibraryJson(std::ostream &out, const ModuleDescription &module, const FunctionInfo *only);

// The module's reference page (or one function's entry of it) in Markdown.
void writeLibraryMarkdown(std::ostream &out, const ModuleDescription &module, const FunctionInfo *only);

// The same page as an HTML document, for a reader without a Markdown viewer. Only a build with
// cmark-gfm writes it; requireHtmlPages() throws InputError, naming where the pages are, in one
// without (the cross builds), as writeLibraryHtml does there.
void requireHtmlPages();
void writeLibraryHtml(std::ostream &out, const ModuleDescription &module, const FunctionInfo *only);

}  // namespace zpk::host

#endif

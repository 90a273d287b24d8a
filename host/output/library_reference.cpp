#include "output/library_reference.hpp"

#include "base/input_error.hpp"
#include "output/heading_anchor.hpp"

#if ZPK_HTML_PAGES
#include "output/markdown_html.hpp"
#endif

#include <nlohmann/json.hpp>

#include <cctype>
#include <sstream>

namespace zpk::host {

namespace {

using Json = nlohmann::ordered_json;

const FunctionReference *referenceOf(const ModuleDescription &module, const FunctionInfo &function) {
    return module.reference == nullptr ? nullptr : module.reference->find(function.name);
}

std::string joined(const std::vector<std::string> &names, const char *separator) {
    std::string text;
    for (const std::string &name : names) text += (text.empty() ? "" : separator) + name;
    return text;
}

// A formula as one word of a POSIX shell's command line.
std::string shellWord(const std::string &text) {
    if (text.find('\'') == std::string::npos) return "'" + text + "'";
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\' || c == '$' || c == '`') quoted += '\\';
        quoted += c;
    }
    return quoted + "\"";
}

// A Python string literal of `text`, double quotes unless the text holds them.
std::string pythonString(const std::string &text) {
    const char quote = text.find('"') == std::string::npos ? '"' : '\'';
    std::string literal(1, quote);
    for (char c : text) {
        if (c == quote || c == '\\') literal += '\\';
        literal += c;
    }
    return literal + quote;
}

std::string entryHeading(const FunctionReference &entry) { return joined(entry.names, ", "); }

void writeArgumentsText(std::ostream &out, const FunctionInfo &function) {
    out << "Arguments: " << function.args.size() << '\n';
    for (std::size_t a = 0; a < function.args.size(); ++a) {
        const ArgumentInfo &arg = function.args[a];
        out << "    " << a << ": " << argumentTypeName(arg.type) << ' ' << arg.name << '\n';
        for (const CustomChoice &choice : arg.choices) out << "         " << choice.text << " = " << choice.id << '\n';
    }
}

Json argumentsJson(const FunctionInfo &function) {
    Json args = Json::array();
    for (const ArgumentInfo &arg : function.args) {
        Json choices = Json::array();
        for (const CustomChoice &choice : arg.choices) choices.push_back({{"text", choice.text}, {"id", choice.id}});
        args.push_back({{"name", arg.name}, {"kind", argumentTypeName(arg.type)}, {"choices", choices}});
    }
    return args;
}

Json referenceJson(const ModuleDescription &module, const FunctionReference &entry) {
    Json sections = Json::array();
    for (const ReferenceSection &section : entry.sections) {
        sections.push_back({{"heading", section.heading}, {"text", section.text}});
    }
    Json lookback = Json::array();
    for (const LookbackCase &row : entry.lookback) lookback.push_back({{"call", row.call}, {"firstBar", row.firstBar}});
    return {{"names", entry.names},
            {"summary", entry.summary},
            {"sections", sections},
            {"lookback", lookback},
            {"example",
             {{"formulas", entry.exampleFormulas},
              {"range", entry.exampleRange.empty() ? Json(nullptr) : Json(entry.exampleRange)},
              {"command", exampleCommand(module.moduleName, entry)},
              {"python", examplePython(entry)},
              {"chart", exampleChartName(entry)}}}};
}

void writeArgumentTable(std::ostream &out, const FunctionInfo &function) {
    if (function.args.empty()) {
        out << "No arguments.\n";
        return;
    }
    out << "| Argument | Kind | Choices (text = id) |\n|---|---|---|\n";
    for (const ArgumentInfo &arg : function.args) {
        std::string choices;
        for (const CustomChoice &choice : arg.choices) {
            choices += (choices.empty() ? "" : ", ") + ("`" + choice.text + "` = " + std::to_string(choice.id));
        }
        out << "| `" << arg.name << "` | " << argumentTypeName(arg.type) << " | " << choices << " |\n";
    }
}

void writeExampleMarkdown(std::ostream &out, const ModuleDescription &module, const FunctionReference &entry) {
    out << "### Example\n\n```sh\n" << exampleCommand(module.moduleName, entry) << "\n```\n\n";
    out << "```python\n" << examplePython(entry) << "\n```\n\n";
    out << "![" << joined(entry.exampleFormulas, ", ") << " over the sample prices](" << exampleChartName(entry)
        << ")\n";
}

// One entry of the page: the functions it covers, their rows of the tables, the prose, the example.
void writeEntryMarkdown(std::ostream &out, const ModuleDescription &module, const FunctionReference &entry) {
    out << "\n## " << entryHeading(entry) << "\n\n";
    const FunctionInfo *base = nullptr;
    for (const std::string &name : entry.names) {
        for (const FunctionInfo &function : module.info->functions) {
            if (function.name != name) continue;
            if (base == nullptr) base = &function;
            out << "- `" << function.name << "`: \"" << function.description << "\"\n";
        }
    }
    if (!entry.summary.empty()) out << '\n' << entry.summary << '\n';
    if (base != nullptr) {
        out << '\n';
        writeArgumentTable(out, *base);
    }
    for (const ReferenceSection &section : entry.sections) {
        out << "\n### " << section.heading << "\n\n" << section.text << '\n';
    }
    out << '\n';
    writeExampleMarkdown(out, module, entry);
}

// A function of the module that its reference file leaves out: its rows of the tables only.
void writeBareEntryMarkdown(std::ostream &out, const FunctionInfo &function) {
    out << "\n## " << function.name << "\n\n- `" << function.name << "`: \"" << function.description << "\"\n\n";
    writeArgumentTable(out, function);
    out << "\nNo entry in the module's reference file.\n";
}

}  // namespace

std::string exampleChartName(const FunctionReference &entry) { return entry.names.front() + ".svg"; }

std::string exampleCommand(const std::string &moduleName, const FunctionReference &entry) {
    std::string command = "zpkhost run --prices " + std::string(kExamplePrices) + " --module " + moduleName;
    for (const std::string &formula : entry.exampleFormulas) command += " " + shellWord(formula);
    if (!entry.exampleRange.empty()) command += " --range " + entry.exampleRange;
    return command + " --chart " + exampleChartName(entry);
}

std::string examplePython(const FunctionReference &entry) {
    std::string slice;
    if (!entry.exampleRange.empty()) {
        const std::size_t colon = entry.exampleRange.find(':');
        const std::string from = entry.exampleRange.substr(0, colon);
        const std::string to = colon == std::string::npos ? "" : entry.exampleRange.substr(colon + 1);
        slice = ".loc[" + (from.empty() ? "" : pythonString(from)) + ":" + (to.empty() ? "" : pythonString(to)) + "]";
    }
    std::string text = "import zpk\n";
    for (const std::string &formula : entry.exampleFormulas) {
        text += "zpk.evaluate(" + pythonString(kExamplePrices) + ", " + pythonString(formula) + ")" + slice + "\n";
    }
    text.pop_back();
    return text;
}

void writeFunctionText(std::ostream &out, const ModuleDescription &module, const FunctionInfo &function) {
    out << function.name << ": " << function.description << '\n';
    out << "Module: " << module.path << '\n';
    writeArgumentsText(out, function);
    const FunctionReference *entry = referenceOf(module, function);
    if (entry == nullptr) {
        out << '\n'
            << (module.reference == nullptr ? "No reference file beside the module (" + referencePathOf(module.path) + ")."
                                            : "No entry for " + function.name + " in " + module.reference->path + ".")
            << '\n';
        return;
    }
    if (entry->names.size() > 1) out << "Computed alike: " << joined(entry->names, ", ") << '\n';
    if (!entry->summary.empty()) out << '\n' << entry->summary << '\n';
    for (const ReferenceSection &section : entry->sections) out << '\n' << section.heading << ":\n" << section.text << '\n';
    out << "\nExample:\n" << exampleCommand(module.moduleName, *entry) << '\n';
}

void writeLibraryJson(std::ostream &out, const ModuleDescription &module, const FunctionInfo *only) {
    Json functions = Json::array();
    for (const FunctionInfo &function : module.info->functions) {
        if (only != nullptr && &function != only) continue;
        const FunctionReference *entry = referenceOf(module, function);
        functions.push_back({{"name", function.name},
                             {"description", function.description},
                             {"arguments", argumentsJson(function)},
                             {"reference", entry == nullptr ? Json(nullptr) : referenceJson(module, *entry)}});
    }
    Json entries = Json::array();
    if (module.reference != nullptr) {
        for (const FunctionReference &entry : module.reference->functions) entries.push_back(entry.names);
    }
    const Json document = {
        {"module", module.path},
        {"name", module.moduleName},
        {"copyright", module.info->copyright},
        {"interfaceVersion", module.info->interfaceVersion},
        {"referenceFile", module.reference == nullptr ? Json(nullptr) : Json(module.reference->path)},
        {"referenceEntries", entries},
        {"functions", functions}};
    out << document.dump(2, ' ', false, Json::error_handler_t::replace) << '\n';
}

void writeLibraryMarkdown(std::ostream &out, const ModuleDescription &module, const FunctionInfo *only) {
    const LibraryReference *reference = module.reference;
    if (only == nullptr) {
        out << "# " << (reference == nullptr ? module.moduleName : reference->title) << "\n\n";
        out << "<!-- Written by zpkhost info " << module.moduleName
            << " --format markdown from the module's tables and its reference file; scripts/reference.sh "
               "rewrites it. -->\n";
        if (reference != nullptr && !reference->introduction.empty()) out << '\n' << reference->introduction << '\n';
        out << "\nThe module `" << module.moduleName << "` answers the host with interface version "
            << module.info->interfaceVersion << ", the notice \"" << module.info->copyright << "\" and "
            << module.info->functions.size() << (module.info->functions.size() == 1 ? " function" : " functions")
            << ":\n\n| Function | Description |\n|---|---|\n";
        for (const FunctionInfo &function : module.info->functions) {
            const FunctionReference *entry = referenceOf(module, function);
            const std::string heading = entry == nullptr ? function.name : entryHeading(*entry);
            out << "| [`" << function.name << "`](#" << headingAnchor(heading) << ") | " << function.description << " |\n";
        }
    }
    // Each entry once, in the order of the module's functions; functions without one after it.
    std::vector<const FunctionReference *> written;
    for (const FunctionInfo &function : module.info->functions) {
        if (only != nullptr && &function != only) continue;
        const FunctionReference *entry = referenceOf(module, function);
        if (entry == nullptr) {
            writeBareEntryMarkdown(out, function);
            continue;
        }
        bool seen = false;
        for (const FunctionReference *done : written) seen = seen || done == entry;
        if (seen) continue;
        written.push_back(entry);
        writeEntryMarkdown(out, module, *entry);
    }
}

void requireHtmlPages() {
#if !ZPK_HTML_PAGES
    throw InputError("--format html: this zpkhost was built without cmark-gfm and writes no HTML (the release "
                     "archive's reference/ folder holds each library's page; --format markdown writes it here)");
#endif
}

void writeLibraryHtml(std::ostream &out, const ModuleDescription &module, const FunctionInfo *only) {
#if !ZPK_HTML_PAGES
    (void)out, (void)module, (void)only;
    requireHtmlPages();
#else
    std::ostringstream markdown;
    writeLibraryMarkdown(markdown, module, only);
    const std::string title = only != nullptr ? only->name + " (" + module.moduleName + ")"
                              : module.reference != nullptr ? module.reference->title + " functions"
                                                            : module.moduleName + " functions";
    out << htmlPage(title, markdown.str());
#endif
}

}  // namespace zpk::host

#include "runner/library_set.hpp"

#include "base/encoding.hpp"
#include "base/input_error.hpp"
#include "base/nearest_names.hpp"
#include "base/path_text.hpp"
#include "base/text.hpp"

#include <filesystem>
#include <optional>

namespace zpk::host {

namespace {

// The library's texts as the user reads and types them. The calculation functions are bound
// already, so renaming cannot unbind them.
LibraryInfo inUserText(LibraryInfo library) {
    library.copyright = utf8FromWindows1252(library.copyright);
    for (FunctionInfo &function : library.functions) {
        function.name = utf8FromWindows1252(function.name);
        function.description = utf8FromWindows1252(function.description);
        for (ArgumentInfo &arg : function.args) {
            arg.name = utf8FromWindows1252(arg.name);
            for (CustomChoice &choice : arg.choices) choice.text = utf8FromWindows1252(choice.text);
        }
    }
    return library;
}

std::string moduleNameOf(const std::string &path) { return stemOf(path); }

}  // namespace

LoadedLibrary loadLibrary(const std::string &path) {
    std::string error;
    std::optional<Plugin> plugin = Plugin::load(path, error);
    if (!plugin) throw InputError(error);
    std::optional<LibraryInfo> info = plugin->describe(error);
    if (!info) throw InputError("module '" + path + "': " + error);
    return LoadedLibrary{std::move(*plugin), inUserText(std::move(*info)), path, moduleNameOf(path)};
}

// The same file named twice (or by two paths) is one module: loaded twice, every function of it
// would be ambiguous with itself.
const LoadedLibrary *LibrarySet::sameFile(const std::string &path) const {
    for (const std::shared_ptr<const LoadedLibrary> &library : libraries_) {
        std::error_code unknown;
        if (std::filesystem::equivalent(pathOfText(library->path), pathOfText(path), unknown)) return library.get();
    }
    return nullptr;
}

const LoadedLibrary &LibrarySet::add(const std::string &path) {
    if (const LoadedLibrary *loaded = sameFile(path)) return *loaded;
    libraries_.push_back(std::make_shared<const LoadedLibrary>(loadLibrary(path)));
    return *libraries_.back();
}

const LoadedLibrary &LibrarySet::add(std::shared_ptr<const LoadedLibrary> library) {
    if (const LoadedLibrary *loaded = sameFile(library->path)) return *loaded;
    libraries_.push_back(std::move(library));
    return *libraries_.back();
}

std::vector<FoundFunction> LibrarySet::matches(const std::string &module, const std::string &name,
                                               bool exactCase) const {
    std::vector<FoundFunction> found;
    for (const std::shared_ptr<const LoadedLibrary> &library : libraries_) {
        if (!module.empty() && !equalsIgnoringCase(library->name, module)) continue;
        for (const FunctionInfo &function : library->info.functions) {
            const bool same = exactCase ? function.name == name : equalsIgnoringCase(function.name, name);
            if (same) found.push_back(FoundFunction{library.get(), &function});
        }
    }
    return found;
}

bool LibrarySet::hasModule(const std::string &module) const {
    for (const std::shared_ptr<const LoadedLibrary> &library : libraries_) {
        if (equalsIgnoringCase(library->name, module)) return true;
    }
    return false;
}

std::string LibrarySet::moduleNames() const {
    std::vector<std::string> names;
    for (const std::shared_ptr<const LoadedLibrary> &library : libraries_) names.push_back(library->name);
    return joinNames(names);
}

void LibrarySet::noteUnloaded(const std::string &module, const std::string &reason) {
    unloaded_.push_back(Unloaded{module, reason});
}

std::vector<std::string> LibrarySet::functionNames(const std::string &module) const {
    std::vector<std::string> names;
    for (const std::shared_ptr<const LoadedLibrary> &library : libraries_) {
        if (!module.empty() && !equalsIgnoringCase(library->name, module)) continue;
        for (const FunctionInfo &function : library->info.functions) names.push_back(function.name);
    }
    return names;
}

// Why the modules that might have had a function were not loaded ("; ZENOBAR was not loaded:
// ..."), all of them or the one called `module`.
std::string LibrarySet::unloadedReasons(const std::string &module) const {
    std::string reasons;
    for (const Unloaded &unloaded : unloaded_) {
        if (!module.empty() && !equalsIgnoringCase(unloaded.module, module)) continue;
        reasons += "; " + unloaded.module + " was not loaded: " + unloaded.reason;
    }
    return reasons;
}

FoundFunction LibrarySet::find(const std::string &module, const std::string &name) const {
    if (!module.empty() && !hasModule(module)) {
        std::vector<std::string> names;
        for (const std::shared_ptr<const LoadedLibrary> &library : libraries_) names.push_back(library->name);
        throw InputError("no module called " + module + " is loaded (modules: " + moduleNames() + ")" +
                         didYouMean(module, names) + unloadedReasons(module));
    }
    std::vector<FoundFunction> found = matches(module, name, true);
    if (found.empty()) found = matches(module, name, false);
    if (found.size() == 1) return found.front();
    const std::string qualified = module.empty() ? name : module + "." + name;
    if (found.empty()) {
        // The names nearest, else why a module that may have had it is missing, else where to look.
        std::string more = didYouMean(name, functionNames(module)) + unloadedReasons(module);
        if (more.empty()) more = "; zpkhost info MODULE lists a module's functions";
        throw InputError("no function " + qualified + " in " +
                         (module.empty() ? "the modules loaded (" + moduleNames() + ")" : "module " + module) + more);
    }
    std::vector<std::string> where;
    for (const FoundFunction &f : found) where.push_back(f.library->name + "." + f.function->name);
    throw InputError("function " + qualified + " is ambiguous: " + joinNames(where) +
                     " (write the one meant as Module.Function)");
}

}  // namespace zpk::host

// The modules a run works with, loaded and described once, and the lookup of a function by name
// across all of them.
#ifndef ZPK_HOST_LIBRARY_SET_HPP
#define ZPK_HOST_LIBRARY_SET_HPP

#include "protocol/loaded_plugin.hpp"

#include <memory>
#include <string>
#include <vector>

namespace zpk::host {

// A module with its answers to the query protocol, texts in UTF-8. The calculation functions in
// `info` are bound in `plugin` and stay callable while it lives.
struct LoadedLibrary {
    Plugin plugin;
    LibraryInfo info;
    std::string path;  // as the user gave it
    std::string name;  // the file name without folder and suffix: what Module.Function names
};

// Loads the module at `path` and runs the query protocol. Throws InputError when it does not load
// or its answers cannot be used.
LoadedLibrary loadLibrary(const std::string &path);

struct FoundFunction {
    const LoadedLibrary *library;
    const FunctionInfo *function;
};

class LibrarySet {
public:
    // The module at `path`, loaded unless the same file is loaded already. Throws InputError as
    // loadLibrary does.
    const LoadedLibrary &add(const std::string &path);
    // A module loaded already, shared with whoever else holds it (a caller that keeps its modules
    // loaded across many runs). The same file added twice is one module, as above.
    const LoadedLibrary &add(std::shared_ptr<const LoadedLibrary> library);

    // A module the formulas might have called that could not be loaded (one of our libraries,
    // which a run loads unasked): `reason` is said only where a function is not found.
    void noteUnloaded(const std::string &module, const std::string &reason);

    // The function `name` (spelt exactly so, else in another letter case) of the module called
    // `module`, or of any module when `module` is empty. Throws InputError when no module has it,
    // naming the functions nearest `name` and the modules not loaded, or when more than one does.
    FoundFunction find(const std::string &module, const std::string &name) const;

private:
    std::vector<FoundFunction> matches(const std::string &module, const std::string &name,
                                       bool exactCase) const;
    bool hasModule(const std::string &module) const;
    std::string moduleNames() const;
    std::vector<std::string> functionNames(const std::string &module) const;
    std::string unloadedReasons(const std::string &module) const;

    const LoadedLibrary *sameFile(const std::string &path) const;

    // Held by pointer: FoundFunction points into them.
    std::vector<std::shared_ptr<const LoadedLibrary>> libraries_;
    struct Unloaded {
        std::string module, reason;
    };
    std::vector<Unloaded> unloaded_;
};

}  // namespace zpk::host

#endif

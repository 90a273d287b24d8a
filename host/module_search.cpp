#include "module_search.hpp"

#include "base/input_error.hpp"
#include "base/nearest_names.hpp"
#include "base/path_text.hpp"
#include "base/text.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <system_error>

#if defined(_WIN32)
#include <windows.h>
#endif

namespace zpk::host {

namespace {

namespace fs = std::filesystem;

#if defined(_WIN32)
constexpr char kModuleSuffix[] = ".dll";
constexpr char kListSeparator = ';';
#else
constexpr char kModuleSuffix[] = ".so";
constexpr char kListSeparator = ':';
#endif

std::optional<std::string> environmentText(const char *name) {
#if defined(_WIN32)
    const wchar_t *value = _wgetenv(utf16OfText(name).c_str());
    if (value == nullptr) return std::nullopt;
    return textOfUtf16(value);
#else
    const char *value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    return std::string(value);
#endif
}

bool isBareName(const std::string &word) {
    if (word.empty() || word == "." || word == "..") return false;
    return word.find_first_of("/\\.:") == std::string::npos;
}

// The names of the modules in `folders` (their file names without the module suffix), for the
// ones nearest a name that is none of them.
std::vector<std::string> moduleNamesIn(const std::vector<fs::path> &folders) {
    std::vector<std::string> names;
    for (const fs::path &folder : folders) {
        std::error_code unlisted;
        fs::directory_iterator entries(folder, unlisted);
        if (unlisted) continue;
        for (const fs::directory_entry &entry : entries) {
            std::error_code unreadable;
            if (!entry.is_regular_file(unreadable)) continue;
            try {
                const std::string name = textOfPath(entry.path().filename());
                const std::size_t suffix = std::strlen(kModuleSuffix);
                if (name.size() > suffix && equalsIgnoringCase(name.substr(name.size() - suffix), kModuleSuffix)) {
                    names.push_back(name.substr(0, name.size() - suffix));
                }
            } catch (const std::exception &) {
                continue;  // a name the system cannot give as text is no name to offer
            }
        }
    }
    return names;
}

// The file `fileName` in `folder` as the folder spells it: spelt so, else the entry whose name
// matches it in another letter case (the user types zenobar for ZENOBAR.so; where names ignore
// case, the file is still named as it is, not as typed).
std::optional<fs::path> fileInFolder(const fs::path &folder, const std::string &fileName) {
    std::optional<fs::path> otherCase;
    std::error_code unlisted;
    fs::directory_iterator entries(folder, unlisted);
    if (!unlisted) {
        for (const fs::directory_entry &entry : entries) {
            std::error_code unreadable;
            if (!entry.is_regular_file(unreadable)) continue;
            std::string name;
            try {
                name = textOfPath(entry.path().filename());
            } catch (const std::exception &) {
                continue;  // a name the system cannot give as text cannot be the one asked for
            }
            if (name == fileName) return entry.path();
            if (!otherCase && equalsIgnoringCase(name, fileName)) otherCase = entry.path();
        }
    }
    if (otherCase) return otherCase;
    // A folder that may not be listed can still give a file by its name.
    std::error_code unknown;
    const fs::path exact = folder / pathOfText(fileName);
    if (fs::is_regular_file(exact, unknown)) return exact;
    return std::nullopt;
}

std::string folderList(const std::vector<fs::path> &folders) {
    std::string list;
    for (const fs::path &folder : folders) {
        if (!list.empty()) list += ", ";
        list += textOfPath(folder);
    }
    return list;
}

}  // namespace

fs::path programFolder() {
#if defined(_WIN32)
    std::wstring name(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, name.data(), static_cast<DWORD>(name.size()));
        if (length == 0) return {};
        if (length < name.size()) {
            name.resize(length);
            return fs::path(name).parent_path();
        }
        name.resize(name.size() * 2);
    }
#else
    std::error_code unknown;
    const fs::path self = fs::read_symlink("/proc/self/exe", unknown);
    return unknown ? fs::path() : self.parent_path();
#endif
}

std::vector<fs::path> moduleFolders(const fs::path &program, const std::optional<std::string> &modulePathVariable) {
    std::vector<fs::path> folders;
    if (!program.empty()) {
        folders.push_back(program);
        folders.push_back((program / ".." / "modules").lexically_normal());
        folders.push_back((program / ".." / "lib" / "zpk" / "modules").lexically_normal());
    }
    if (modulePathVariable) {
        std::size_t start = 0;
        for (;;) {
            const std::size_t end = modulePathVariable->find(kListSeparator, start);
            const std::string folder = modulePathVariable->substr(start, end - start);
            if (!folder.empty()) folders.push_back(pathOfText(folder));
            if (end == std::string::npos) break;
            start = end + 1;
        }
    }
    return folders;
}

bool isModulePath(const std::string &word) { return !isBareName(word); }

std::string resolveModule(const std::string &word, const std::vector<fs::path> &folders, const std::string &option) {
    if (!isBareName(word)) {
        // A path to no file, where the name alone would have found a module (ZENOBAR.so typed for
        // ZENOBAR, from another folder): the loader's "no such file" would not say so.
        std::error_code unknown;
        if (fs::exists(pathOfText(word), unknown) || unknown) return word;
        const std::string name = textOfPath(pathOfText(word).stem());
        const std::string nearest = didYouMean(name, moduleNamesIn(folders), option);
        if (nearest.empty()) return word;
        throw InputError("cannot load module '" + word + "': there is no such file" + nearest);
    }
    const std::string fileName = word + kModuleSuffix;
    for (const fs::path &folder : folders) {
        if (std::optional<fs::path> found = fileInFolder(folder, fileName)) return textOfPath(*found);
    }
    throw InputError("no module '" + word + "' (" + fileName + ") in " +
                     (folders.empty() ? std::string("any folder") : folderList(folders)) +
                     " (ZPK_MODULE_PATH adds folders; a path names a file)" +
                     didYouMean(word, moduleNamesIn(folders), option));
}

std::string findModule(const std::string &word, const std::string &option) {
    return resolveModule(word, moduleFolders(programFolder(), environmentText("ZPK_MODULE_PATH")), option);
}

std::vector<std::string> ourLibraries() {
    std::vector<std::string> names;
    const std::string list = ZPK_LIBRARY_NAMES;
    for (std::size_t start = 0; start <= list.size();) {
        const std::size_t end = std::min(list.find(',', start), list.size());
        if (end > start) names.push_back(list.substr(start, end - start));
        start = end + 1;
    }
    return names;
}

}  // namespace zpk::host

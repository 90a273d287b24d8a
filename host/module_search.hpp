// Modules named on the command line: a word with a folder or an extension is a path, taken as is;
// a bare name such as ZENOBAR is looked for in the places our modules are put.
#ifndef ZPK_HOST_MODULE_SEARCH_HPP
#define ZPK_HOST_MODULE_SEARCH_HPP

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace zpk::host {

// The folder of the running zpkhost, found from the system rather than argv[0], which a shell on
// the PATH leaves without a folder. Empty when the system does not say.
std::filesystem::path programFolder();

// The folders a bare module name is looked for in, in order: beside zpkhost, the build tree's
// modules folder (bin/../modules), the installed one (bin/../lib/zpk/modules), then each folder of
// `modulePathVariable` (ZPK_MODULE_PATH, folders split as the system's PATH is).
std::vector<std::filesystem::path> moduleFolders(const std::filesystem::path &programFolder,
                                                 const std::optional<std::string> &modulePathVariable);

// Whether the module word `word` is a path (it holds a folder separator or an extension) rather
// than a name to look for.
bool isModulePath(const std::string &word);

// The file that the module word `word` names: `word` itself when it is a path, else NAME plus the
// system's module suffix in the first of `folders` that has it (spelt so, else in any letter
// case). Throws InputError naming every folder looked in, and the names of `folders`' modules
// nearest `word`; a path to no file, when a module's name is near its own, throws naming that
// name. `option` goes before each name offered ("--module ", as the user gave the word).
std::string resolveModule(const std::string &word, const std::vector<std::filesystem::path> &folders,
                          const std::string &option = "");

// resolveModule over the folders of this zpkhost and this environment.
std::string findModule(const std::string &word, const std::string &option = "");

// Our libraries, by the names findModule finds them by: what run and scan call without --module.
std::vector<std::string> ourLibraries();

}  // namespace zpk::host

#endif

// The price files a scan reads, one per security: the files of a folder, files named one by one,
// or a pattern with * and ? in the file name. A security's symbol is its file's name without
// folder and extension.
#ifndef ZPK_HOST_SECURITY_FILES_HPP
#define ZPK_HOST_SECURITY_FILES_HPP

#include <string>
#include <string_view>
#include <vector>

namespace zpk::host {

struct SecurityFile {
    std::string symbol;
    std::string path;
};

// Whether `name` matches `pattern`, where * stands for any characters and ? for one, without
// regard to letter case.
bool matchesPattern(std::string_view pattern, std::string_view name);

// Every security of `sources` (each a folder, whose .csv files are taken, a file, or a pattern),
// each file once, ordered by symbol and then by path. Throws InputError for a source that names
// nothing, or a folder or pattern without a file.
std::vector<SecurityFile> findSecurityFiles(const std::vector<std::string> &sources);

}  // namespace zpk::host

#endif

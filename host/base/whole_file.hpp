// Files written whole or not at all: the content goes to a temporary file beside the target, which
// is renamed over the target only once everything is on disk. A run that fails leaves no file
// behind, and never half of one; a file that was there stays untouched until the new one is
// complete.
//
// Only regular files are written. A path that names a directory, a device, a FIFO or a socket is
// refused (replacing /dev/null or a pipe someone reads from would be a disaster, not an output). A
// symbolic link is followed: the file it points to is replaced and the link stays. A file that is
// replaced keeps its permission bits (and, where the system allows, its owner).
#ifndef ZPK_HOST_WHOLE_FILE_HPP
#define ZPK_HOST_WHOLE_FILE_HPP

#include <string>

namespace zpk::host {

// Throws InputError naming `path` and the reason when the file cannot be written.
void writeWholeFile(const std::string &path, const std::string &content);

}  // namespace zpk::host

#endif

#include "base/whole_file.hpp"

#include "base/input_error.hpp"
#include "base/path_text.hpp"
#include "base/text.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <random>
#include <system_error>

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace zpk::host {

namespace {

namespace fs = std::filesystem;

// Links followed before a path is taken for a loop of links.
constexpr int kMostLinks = 40;

// The file `path` stands for: links followed to what they point at, even when that does not exist
// yet (a link to a file still to be written).
fs::path followLinks(const std::string &path) {
    fs::path current = pathOfText(path);
    for (int hop = 0; hop < kMostLinks; ++hop) {
        std::error_code error;
        if (!fs::is_symlink(fs::symlink_status(current, error))) return current;
        const fs::path target = fs::read_symlink(current, error);
        if (error) throw InputError("cannot write '" + path + "': " + error.message());
        current = target.is_absolute() ? target : current.parent_path() / target;
    }
    throw InputError("cannot write '" + path + "': too many levels of symbolic links");
}

const char *kindOf(fs::file_type type) {
    switch (type) {
    case fs::file_type::directory: return "a directory";
    case fs::file_type::block:
    case fs::file_type::character: return "a device";
    case fs::file_type::fifo: return "a FIFO";
    case fs::file_type::socket: return "a socket";
    default: return "not a regular file";
    }
}

// A name beside `target` that no other run uses at the same time.
fs::path temporaryBeside(const fs::path &target) {
    std::random_device random;
    fs::path temporary = target;
    temporary += ".tmp" + std::to_string(random()) + std::to_string(random());
    return temporary;
}

// Removes the temporary file unless it was renamed into place.
class TemporaryFile {
public:
    explicit TemporaryFile(fs::path path) : path_(std::move(path)) {}
    ~TemporaryFile() {
        if (!kept_) {
            std::error_code ignored;
            fs::remove(path_, ignored);
        }
    }
    TemporaryFile(const TemporaryFile &) = delete;
    TemporaryFile &operator=(const TemporaryFile &) = delete;

    const fs::path &path() const { return path_; }
    void keep() { kept_ = true; }

private:
    fs::path path_;
    bool kept_ = false;
};

// Writes `content` into a new file at `path` and puts it on disk; the reason when that fails.
std::optional<std::string> writeNewFile(const fs::path &path, const std::string &content) {
    std::FILE *file = openFile(path, "wb");
    if (file == nullptr) return systemReason();
    const bool written = std::fwrite(content.data(), 1, content.size(), file) == content.size() &&
                         std::fflush(file) == 0;
    std::string reason = written ? std::string() : systemReason();
#if !defined(_WIN32)
    if (written && ::fsync(fileno(file)) != 0) reason = systemReason();
#endif
    if (std::fclose(file) != 0 && reason.empty()) reason = systemReason();
    if (!reason.empty()) return reason;
    return std::nullopt;
}

// The new file takes the place of the old one in every way a user notices: its permission bits,
// and its owner where the system lets this process give it.
void takeOverAttributes(const fs::path &replaced, const fs::path &replacement) {
    std::error_code ignored;
    fs::permissions(replacement, fs::status(replaced, ignored).permissions(), fs::perm_options::replace,
                    ignored);
#if !defined(_WIN32)
    struct stat old {};
    if (::stat(replaced.string().c_str(), &old) == 0) {
        if (::chown(replacement.string().c_str(), old.st_uid, old.st_gid) != 0) {
            // Only the owner's own user, or root, may hand a file on; the bits are kept either way.
        }
    }
#endif
}

// Puts `replacement` in the place of `target` in one step; the reason when it cannot.
std::optional<std::string> replaceFile(const fs::path &replacement, const fs::path &target) {
#if defined(_WIN32)
    if (MoveFileExW(replacement.wstring().c_str(), target.wstring().c_str(), MOVEFILE_REPLACE_EXISTING)) {
        return std::nullopt;
    }
    return std::system_category().message(static_cast<int>(GetLastError()));
#else
    std::error_code error;
    fs::rename(replacement, target, error);
    if (error) return error.message();
    return std::nullopt;
#endif
}

}  // namespace

void writeWholeFile(const std::string &path, const std::string &content) {
    const fs::path target = followLinks(path);
    std::error_code error;
    const fs::file_status status = fs::status(target, error);
    const bool exists = fs::exists(status);
    if (exists && !fs::is_regular_file(status)) {
        throw InputError("cannot write '" + path + "': it is " + kindOf(status.type()) +
                         ", and only regular files are written");
    }
    TemporaryFile temporary(temporaryBeside(target));
    if (std::optional<std::string> reason = writeNewFile(temporary.path(), content)) {
        throw InputError("cannot write '" + path + "': " + *reason);
    }
    if (exists) takeOverAttributes(target, temporary.path());
    // Renaming over the old file replaces it in one step. Should it fail, the old file is still
    // there as it was.
    if (std::optional<std::string> reason = replaceFile(temporary.path(), target)) {
        throw InputError("cannot write '" + path + "': " + *reason);
    }
    temporary.keep();
}

}  // namespace zpk::host

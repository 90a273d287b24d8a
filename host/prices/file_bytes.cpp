#include "prices/file_bytes.hpp"

#include "base/input_error.hpp"
#include "base/path_text.hpp"
#include "base/text.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <utility>

#if defined(__unix__) || defined(__APPLE__)
#include <sys/mman.h>
#include <sys/stat.h>
#define ZPK_MAPPED_PRICE_FILES 1
#endif

namespace zpk::host {

namespace {

using FileHandle = std::unique_ptr<std::FILE, int (*)(std::FILE *)>;

FileHandle openPriceFile(const std::string &path) {
    std::filesystem::path name;
    try {
        name = pathOfText(path);
    } catch (const std::exception &e) {
        throw InputError("cannot open price file '" + path + "': " + e.what());
    }
    std::error_code ignored;
    if (std::filesystem::is_directory(name, ignored)) {
        throw InputError("cannot read price file '" + path + "': it is a directory");
    }
    FileHandle file(openFile(name, "rb"), &std::fclose);
    if (!file) throw InputError("cannot open price file '" + path + "': " + systemReason());
    return file;
}

}  // namespace

FileBytes FileBytes::ofPriceFile(const std::string &path) {
    const FileHandle file = openPriceFile(path);
    FileBytes bytes;
#ifdef ZPK_MAPPED_PRICE_FILES
    struct stat status {};
    const int descriptor = fileno(file.get());
    if (fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode) && status.st_size > 0) {
        const auto size = static_cast<std::size_t>(status.st_size);
        void *data = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, descriptor, 0);
        if (data != MAP_FAILED) {
            madvise(data, size, MADV_SEQUENTIAL);
            bytes.data_ = static_cast<const char *>(data);
            bytes.size_ = size;
            bytes.mapped_ = true;
            return bytes;
        }
    }
#endif
    std::size_t capacity = 0;
    if (std::fseek(file.get(), 0, SEEK_END) == 0) {
        const long end = std::ftell(file.get());
        if (end > 0) capacity = static_cast<std::size_t>(end) + 1;  // one more to see the end
        std::rewind(file.get());
    }
    capacity = std::max<std::size_t>(capacity, 1 << 16);
    bytes.read_.reset(new char[capacity]);  // left uninitialised: the read fills it
    while (true) {
        bytes.size_ += std::fread(bytes.read_.get() + bytes.size_, 1, capacity - bytes.size_, file.get());
        if (bytes.size_ < capacity) break;
        std::unique_ptr<char[]> larger(new char[2 * capacity]);
        std::memcpy(larger.get(), bytes.read_.get(), bytes.size_);
        bytes.read_ = std::move(larger);
        capacity *= 2;
    }
    if (std::ferror(file.get())) throw InputError("cannot read price file '" + path + "': " + systemReason());
    bytes.data_ = bytes.read_.get();
    return bytes;
}

FileBytes::FileBytes(FileBytes &&other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)),
      mapped_(std::exchange(other.mapped_, false)), read_(std::move(other.read_)) {}

FileBytes::~FileBytes() {
#ifdef ZPK_MAPPED_PRICE_FILES
    if (mapped_) munmap(const_cast<char *>(data_), size_);
#endif
}

}  // namespace zpk::host

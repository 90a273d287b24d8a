// The bytes of a price file, whole in memory for the readers: mapped where the system maps files,
// else read into one buffer.
#ifndef ZPK_HOST_FILE_BYTES_HPP
#define ZPK_HOST_FILE_BYTES_HPP

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace zpk::host {

class FileBytes {
public:
    // The bytes of the price file at `path`. A regular file is mapped whole, read-only (on systems
    // with mmap); another (a pipe, /proc, an empty file) is read whole into one buffer sized by the
    // file, or in growing pieces when it does not tell its size. Throws InputError naming the path
    // for a file that cannot be opened, a directory, or a read that fails partway (never taken for
    // an early end of file).
    static FileBytes ofPriceFile(const std::string &path);

    FileBytes(FileBytes &&other) noexcept;
    FileBytes(const FileBytes &) = delete;
    FileBytes &operator=(const FileBytes &) = delete;
    FileBytes &operator=(FileBytes &&) = delete;
    ~FileBytes();

    std::string_view view() const { return std::string_view(data_, size_); }
    // Whether the bytes are the file's pages, mapped: pages passed may be given back.
    bool mapped() const { return mapped_; }

private:
    FileBytes() = default;

    const char *data_ = nullptr;
    std::size_t size_ = 0;
    bool mapped_ = false;
    std::unique_ptr<char[]> read_;  // the buffer of a file read rather than mapped
};

}  // namespace zpk::host

#endif

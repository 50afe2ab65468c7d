#pragma once
// Files that users or other programs supplied are read through one descriptor: opened without following a
// final link and without blocking (a FIFO put in a file's place cannot hang the open), a regular file by
// fstat, and never read more than one byte past their limit (a file that keeps growing, or a device, ends
// the read). Whatever is checked, hashed and copied comes from that one descriptor.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace ov::lisp_files {

// A path's text in generic form: "/" for the root alone, else its components joined by single '/' (a
// trailing separator kept), bytes unchanged. The form in which paths are sorted, compared and hashed.
std::string genericText(const std::filesystem::path& path);

class BoundedFile {
public:
    // Opens path; ok() is false when it cannot be opened, is a link, is not a regular file, or its size is
    // above limit.
    BoundedFile(const std::filesystem::path& path, std::uint64_t limit);
    BoundedFile(const BoundedFile&) = delete;
    BoundedFile& operator=(const BoundedFile&) = delete;
    ~BoundedFile();

    bool ok() const { return fd_ >= 0; }
    // errno of a failed open (ELOOP for a link, ENOENT for nothing there); 0 when it opened.
    int openError() const { return openError_; }
    int fd() const { return fd_; }
    // The size fstat gave when the file was opened.
    std::uint64_t size() const { return size_; }

    // Hands every block from the start of the file to sink, in order; false when a read fails, sink
    // refuses, or the file holds more than limit bytes. total receives the bytes read.
    bool stream(const std::function<bool(std::string_view)>& sink, std::uint64_t* total = nullptr) const;
    // The whole content; false as for stream.
    bool readAll(std::string& out) const;
    // Up to size bytes from offset 0 (fewer at the end of the file); false on a read error.
    bool readHead(char* out, std::size_t size, std::size_t* got) const;

private:
    int fd_ = -1;
    int openError_ = 0;
    std::uint64_t size_ = 0;
    std::uint64_t limit_ = 0;
};

}  // namespace ov::lisp_files

#pragma once
// A spool file of the PDF writer's parts (a page's content, an image's samples) while a PDF is made: in the
// temporary folder without a name, so no other user can open it and a program that ends in any way, killed
// or not, leaves nothing behind. Where the file system cannot make a file without a name, it is created
// exclusively (mode 0600, never through a link) and its name removed at once. It is read back through the
// path of its descriptor.

#include <filesystem>

namespace ov::pdf {

class PdfSpool {
public:
    // Throws std::runtime_error with `failure` when no spool can be made.
    explicit PdfSpool(const char* failure);
    PdfSpool(const PdfSpool&) = delete;
    PdfSpool& operator=(const PdfSpool&) = delete;
    ~PdfSpool();

    // Open for reading and writing while the object lives.
    int fd() const { return fd_; }
    // A path that opens the file while the object lives: its descriptor's, or its name where the system has
    // no descriptor paths (the name then goes with the object).
    const std::filesystem::path& path() const { return path_; }

private:
    int fd_ = -1;
    std::filesystem::path path_;
    bool named_ = false;
};

}  // namespace ov::pdf

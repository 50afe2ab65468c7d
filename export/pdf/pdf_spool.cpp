#include "export/pdf/pdf_spool.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <string>

#include "core/document/orvagit_files.h"

namespace ov::pdf {

namespace fs = std::filesystem;

PdfSpool::PdfSpool(const char* failure) {
    std::error_code ec;
    const fs::path folder = fs::temp_directory_path(ec);
    if (ec) throw std::runtime_error(failure);
    const bool descriptorPaths = ::access("/proc/self/fd", X_OK) == 0;
    if (descriptorPaths) fd_ = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    for (int attempt = 0; fd_ < 0 && attempt < 16; ++attempt) {
        const fs::path name = folder / ("wendrell_pdf_spool." + orvagit::randomId().substr(0, 16));
        fd_ = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd_ >= 0) {
            path_ = name;
            named_ = true;
        } else if (errno != EEXIST) {
            break;
        }
    }
    if (fd_ < 0) throw std::runtime_error(failure);
    if (named_ && descriptorPaths) {
        ::unlink(path_.c_str());
        named_ = false;
    }
    if (!named_) path_ = "/proc/self/fd/" + std::to_string(fd_);
}

PdfSpool::~PdfSpool() {
    if (named_) ::unlink(path_.c_str());
    if (fd_ >= 0) ::close(fd_);
}

}  // namespace ov::pdf

// Writeback: a committed preview saved into the served file, or taken back when the file changed on disk
// or the save fails.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/document/binary_format.h"
#include "core/document/document_session_controller.h"
#include "core/document/orvagit_files.h"
#include "mcp/program.h"

namespace ov::mcp {

std::optional<FileVersion> fileVersion(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return std::nullopt;
    struct stat st {};
    std::optional<FileVersion> version;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode))
        if (std::optional<std::string> digest = orvagit::sha256Of(fd))
            version = FileVersion{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
                                  std::move(*digest)};
    ::close(fd);
    return version;
}

std::function<bool(std::string*)> writebackHook(Gateway& gateway, std::filesystem::path path,
                                                std::optional<FileVersion> opened) {
    return [&gateway, path = std::move(path), ours = std::move(opened)](std::string* error) mutable {
        std::string saveReason;
        // Another program's save since the file was opened or last written here is never overwritten.
        if (!ours || fileVersion(path) != ours) {
            saveReason = "the file changed on disk since it was opened";
        } else if (BinaryFormat::save(gateway.document, path, &saveReason)) {
            gateway.lastCommit.reset();
            ours = fileVersion(path);
            return true;
        }
        std::string undoReason;
        gateway.takeBackLastCommit(&undoReason);
        if (error) {
            *error = "writeback failed and commit was rolled back: " + saveReason;
            if (!undoReason.empty()) *error += "; rollback: " + undoReason;
        }
        return false;
    };
}

}  // namespace ov::mcp

#pragma once
// Keeps the exact bytes of an imported DWG drawing: commits the source file into the nearest enclosing version
// store the user owns (or a new one in the drawing's own folder) and returns the verified link to it.

#include <filesystem>
#include <memory>
#include <string>

namespace ov::orvagit {

struct SourceLink {
    std::filesystem::path source;  // absolute, lexically normal
    std::filesystem::path root;    // project folder of the store
    std::filesystem::path blob;    // verified blob holding the source's bytes
    std::string relative;          // source relative to root, UTF-8 generic form
    std::string commit;
    std::string sha256;
};

// Null with the reason in error on failure. Only folders owned by the user and writable by nobody else are
// walked, and only stores the user owns are written; a drawing in any other folder is not snapshotted.
std::shared_ptr<SourceLink> snapshotImportSource(const std::filesystem::path& source, std::string& error);

}  // namespace ov::orvagit

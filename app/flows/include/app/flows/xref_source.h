#pragma once
// Where the drawing behind one XREF insert of a drawing lives: the registry that holds it, its asset there,
// the loaded drawing and its file. The source tabs edit that file exactly as it is on disk.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace ov {

struct Document;
class XrefRegistry;

namespace xref_source {

struct Binding {
    std::shared_ptr<XrefRegistry> registry;
    std::uint64_t assetId = 0;
    std::shared_ptr<Document> document;
    std::filesystem::path sourcePath;
};

// The source of the insert of `host`: its registry, the one placement under the host's own asset whose
// source handle is the insert's, and that placement's loaded drawing and path. No value when any of them is
// missing or the handle does not name exactly one placement; `error` (when not null) then says which.
std::optional<Binding> resolve(const Document& host, std::uint64_t insertId, std::string* error);

}  // namespace xref_source
}  // namespace ov

#pragma once
// The linked documents that placed views show, each loaded once and keyed by its normalised path. Held through a shared
// pointer that a document and its undo checkpoints share, so undo never reloads them. Registering a path again is the
// reload: the asset keeps its id and views bound to it stay bound.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace ov {

struct Document;

struct LinkedDocumentAsset {
    std::uint64_t id = 0;
    std::filesystem::path path;  // as passed to the last registration
    std::string key;             // canonical path text
    std::shared_ptr<Document> document;
    std::uint64_t serial = 1;  // never 0
};

// Always created inside a shared pointer.
class LinkedDocumentRegistry : public std::enable_shared_from_this<LinkedDocumentRegistry> {
public:
    std::uint64_t find(const std::filesystem::path& path) const;
    const LinkedDocumentAsset* asset(std::uint64_t id) const;
    LinkedDocumentAsset* asset(std::uint64_t id);
    std::shared_ptr<Document> document(std::uint64_t id) const;
    // (found, the new serial).
    std::pair<bool, std::uint64_t> touch(std::uint64_t id);
    // The asset id, or 0 for an empty path or a null document.
    std::uint64_t registerLoaded(const std::filesystem::path& path, std::shared_ptr<Document> document,
                                 std::uint64_t serial);

    std::uint64_t nextId = 1;
    std::vector<LinkedDocumentAsset> assets;  // registration order; never removed
};

}  // namespace ov

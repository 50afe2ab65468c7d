/*
 * Keeps loaded linked documents in a list, where each is reached by a canonical text key or a
 * numeric id. Registering a path either refreshes the entry with its key or appends one under the
 * next id, so an id outlives a reload. Lookups by path yield that id, which the other methods
 * take; 0 stands for no asset.
 */
#include "core/drawing/linked_document_registry.h"

#include "core/drawing/xref_identity.h"
#include "record_ids.h"

namespace ov {

std::uint64_t LinkedDocumentRegistry::find(const std::filesystem::path& path) const {
    const std::string key = xrefCanonicalText(path);
    if (key.empty()) return 0;
    for (const LinkedDocumentAsset& a : assets)
        if (a.key == key) return a.id;
    return 0;
}

const LinkedDocumentAsset* LinkedDocumentRegistry::asset(std::uint64_t id) const {
    return detail::firstWithId(assets, id);
}

LinkedDocumentAsset* LinkedDocumentRegistry::asset(std::uint64_t id) { return detail::firstWithId(assets, id); }

std::shared_ptr<Document> LinkedDocumentRegistry::document(std::uint64_t id) const {
    const LinkedDocumentAsset* a = asset(id);
    return a ? a->document : nullptr;
}

// The flag tells an unknown id from a known one, whose new serial is returned.
std::pair<bool, std::uint64_t> LinkedDocumentRegistry::touch(std::uint64_t id) {
    LinkedDocumentAsset* a = asset(id);
    if (!a) return {false, 0};
    detail::advanceSerial(a->serial);
    return {true, a->serial};
}

std::uint64_t LinkedDocumentRegistry::registerLoaded(const std::filesystem::path& path,
                                                     std::shared_ptr<Document> document, std::uint64_t serial) {
    std::string key = xrefCanonicalText(path);
    if (key.empty() || !document) return 0;
    if (serial == 0) serial = 1;
    // A reload replaces document, serial and path but keeps the id, so stored references still
    // resolve.
    for (LinkedDocumentAsset& a : assets) {
        if (a.key != key) continue;
        a.document = std::move(document);
        a.serial = serial;
        a.path = path;
        return a.id;
    }
    assets.push_back({nextId++, path, std::move(key), std::move(document), serial});
    return assets.back().id;
}

}  // namespace ov

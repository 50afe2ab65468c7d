// The halves of the reference registry that point a registered document back at its registry.

#include <utility>

#include "core/document/document.h"
#include "core/drawing/xref_domain.h"

namespace ov {

std::uint64_t XrefRegistry::registerLoaded(const std::filesystem::path& path, std::shared_ptr<Document> document,
                                           std::uint64_t serial) {
    Document* registered = document.get();
    const std::uint64_t id = storeLoaded(path, std::move(document), serial);
    if (id == 0) return 0;
    // Unlike reload, the document keeps a registry of its own if it has one.
    registered->xrefAssetId = id;
    registered->xrefOwnerRegistry = weak_from_this();
    return id;
}

bool XrefRegistry::reload(std::uint64_t id, std::shared_ptr<Document> document) {
    if (!asset(id) || !document) return false;
    // The document may hold the last owner of this registry; keep it alive while it is dropped.
    const std::shared_ptr<XrefRegistry> keepAlive = weak_from_this().lock();
    document->xrefAssetId = id;
    document->xrefOwnerRegistry = weak_from_this();
    document->xrefRegistry.reset();  // a reloaded reference keeps no registry of its own
    return storeReload(id, std::move(document));
}

}  // namespace ov

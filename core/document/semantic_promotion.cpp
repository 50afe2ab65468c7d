#include "core/document/semantic_promotion.h"

#include <mutex>

#include "core/document/document.h"

namespace ov {

namespace {

constexpr const char* kUnavailable = "Imported DWG editing is not available in this build";

std::mutex& backendMutex() {
    static std::mutex m;
    return m;
}

SemanticPromotionBackend& backendSlot() {
    static SemanticPromotionBackend backend;
    return backend;
}

SemanticPromotionBackend currentBackend() {
    const std::lock_guard<std::mutex> lock(backendMutex());
    return backendSlot();
}

bool refuse(std::string* error, const char* message) {
    if (error) *error = message;
    return false;
}

}  // namespace

void setSemanticPromotionBackend(SemanticPromotionBackend backend) {
    const std::lock_guard<std::mutex> lock(backendMutex());
    backendSlot() = std::move(backend);
}

bool promoteSemanticDwgToEditable(Document& document, std::string* error, PromotionProgress progress) {
    if (!document.semanticStore) return true;
    if (document.geometry.liveCount() > 0 || !document.blocks.definitions.empty() || !document.blocks.instances.empty())
        return refuse(
            error, "DWG edit promotion refused: native geometry/block edits already coexist with the semantic graph");
    const SemanticPromotionBackend backend = currentBackend();
    if (!backend.promoteDocument) return refuse(error, kUnavailable);
    return backend.promoteDocument(document, error, std::move(progress));
}

bool promoteSemanticSelectionForEditing(Document& document, std::string* error, bool textOnly) {
    if (document.selectedImported.empty()) return !textOnly;
    if (!document.semanticStore) return refuse(error, "Imported DWG semantic selection no longer has a source");
    const SemanticPromotionBackend backend = currentBackend();
    if (!backend.promoteSelection) return refuse(error, kUnavailable);
    return backend.promoteSelection(document, error, textOnly);
}

}  // namespace ov

#include "core/document/document_compiler.h"

#include <exception>
#include <tuple>
#include <utility>

#include "core/document/binary_format.h"
#include "core/document/revision_state.h"
#include "core/drawing/linked_document_registry.h"
#include "error_out.h"

namespace ov {
namespace {

// The owning reference, else the registry the document is registered in while it still lives.
template <class T>
std::shared_ptr<T> registryOf(const std::shared_ptr<T>& owning, const std::weak_ptr<T>& owner) {
    return owning ? owning : owner.lock();
}

void appendAddress(std::vector<unsigned char>& key, const void* p) {
    auto v = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(p));
    for (int i = 0; i < 8; ++i, v >>= 8) key.push_back(static_cast<unsigned char>(v & 0xFF));
}

}  // namespace

bool RevisionCheckpoint::sameState(const RevisionCheckpoint& other) const {
    return nativeBytes == other.nativeBytes && stateBytes == other.stateBytes && semanticStore == other.semanticStore &&
           importSourceLink == other.importSourceLink && importRecoveryTree == other.importRecoveryTree &&
           linkedDocuments == other.linkedDocuments && xrefRegistry == other.xrefRegistry &&
           xrefAssetId == other.xrefAssetId;
}

bool DocumentCompiler::capture(const Document& document, RevisionCheckpoint& checkpoint, std::string* error,
                               const RevisionCheckpoint* previous) {
    try {
        std::vector<unsigned char> key;
        if (!BinaryFormat::changeKey(document, key, error)) return false;
        std::vector<unsigned char> native;
        // Equal native keys mean equal native bytes: the stamps stand for every entity and block.
        if (previous && previous->nativeKey == key)
            native = previous->nativeBytes;
        else if (!BinaryFormat::encode(document, native, error))
            return false;
        std::vector<unsigned char> state = encodeState(document);

        checkpoint.nativeBytes = std::move(native);
        checkpoint.nativeKey = std::move(key);
        checkpoint.stateBytes = std::move(state);
        checkpoint.semanticStore = document.semanticStore;
        checkpoint.importSourceLink = document.importSourceLink;
        checkpoint.importRecoveryTree = document.importRecoveryTree;
        checkpoint.linkedDocuments = registryOf(document.linkedDocuments, document.linkedOwnerRegistry);
        checkpoint.xrefRegistry = registryOf(document.xrefRegistry, document.xrefOwnerRegistry);
        checkpoint.xrefAssetId = document.xrefAssetId;
        return true;
    } catch (const std::exception& e) {
        reportError(error, e.what());
        return false;
    }
}

bool DocumentCompiler::changeKey(const Document& document, std::vector<unsigned char>& key, std::string* error) {
    try {
        std::vector<unsigned char> k;
        if (!BinaryFormat::changeKey(document, k, error)) return false;
        const std::vector<unsigned char> state = encodeState(document);
        k.reserve(k.size() + state.size() + 48);
        k.insert(k.end(), state.begin(), state.end());
        appendAddress(k, document.semanticStore.get());
        appendAddress(k, document.importSourceLink.get());
        appendAddress(k, document.importRecoveryTree.get());
        appendAddress(k, registryOf(document.linkedDocuments, document.linkedOwnerRegistry).get());
        appendAddress(k, registryOf(document.xrefRegistry, document.xrefOwnerRegistry).get());
        std::uint64_t asset = document.xrefAssetId;
        for (int i = 0; i < 8; ++i, asset >>= 8) k.push_back(static_cast<unsigned char>(asset & 0xFF));
        key = std::move(k);
        return true;
    } catch (const std::exception& e) {
        reportError(error, e.what());
        return false;
    }
}

bool DocumentCompiler::compile(const RevisionCheckpoint& checkpoint, Document& target, std::string* error) {
    try {
        Document staging;
        if (!BinaryFormat::decode(staging, checkpoint.nativeBytes, error)) return false;
        decodeState(checkpoint.stateBytes, staging);

        staging.semanticStore = checkpoint.semanticStore;
        staging.importSourceLink = checkpoint.importSourceLink;
        staging.importRecoveryTree = checkpoint.importRecoveryTree;
        staging.linkedDocuments = checkpoint.linkedDocuments;
        staging.linkedOwnerRegistry = checkpoint.linkedDocuments;
        staging.xrefRegistry = checkpoint.xrefRegistry;
        staging.xrefOwnerRegistry = checkpoint.xrefRegistry;
        staging.xrefAssetId = checkpoint.xrefAssetId;

        // Asset ids are not part of the state bytes: bind the placed views to their linked drawings again.
        if (const LinkedDocumentRegistry* linked = checkpoint.linkedDocuments.get()) {
            std::vector<std::tuple<std::uint64_t, std::uint64_t, std::uint64_t>> bindings;
            for (const MViewInstance& view : staging.mviews.views) {
                if (view.sourcePath.empty()) continue;
                if (const LinkedDocumentAsset* asset = linked->asset(linked->find(view.sourcePath)))
                    bindings.emplace_back(view.id, asset->id, asset->serial);
            }
            for (const auto& [viewId, assetId, serial] : bindings) staging.mviews.bindSource(viewId, assetId, serial);
        }

        staging.clearSelection();
        staging.blockEditStack.clear();
        staging.isolationActive = false;
        staging.isolatedEntities.clear();
        staging.isolatedBlockInstances.clear();
        staging.lastArea.reset();
        staging.lineContinuationPoint.reset();

        target = std::move(staging);
        return true;
    } catch (const std::exception& e) {
        reportError(error, e.what());
        return false;
    }
}

}  // namespace ov

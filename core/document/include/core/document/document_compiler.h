#pragma once
// Whole-document checkpoints, the unit of undo and of inactive tabs: a document held as its native file
// image and its revision-state bytes, plus shared references to the heavy imported objects it only refers
// to (kept alive, never copied). The compiler turns documents into checkpoints and back, all or nothing.

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/document/document.h"
#include "core/geometry/entity_images.h"

namespace ov {

struct RevisionCheckpoint {
    std::vector<unsigned char> nativeBytes;
    std::vector<unsigned char> nativeKey;  // the native change key the bytes were made under
    std::vector<unsigned char> stateBytes;
    std::string label;           // set by the owner
    std::uint64_t sequence = 0;  // set by the owning journal
    std::shared_ptr<DwgSemanticStore> semanticStore;
    std::shared_ptr<orvagit::SourceLink> importSourceLink;
    std::shared_ptr<ImportRecoveryTree> importRecoveryTree;
    std::shared_ptr<LinkedDocumentRegistry> linkedDocuments;
    std::shared_ptr<XrefRegistry> xrefRegistry;
    std::uint64_t xrefAssetId = 0;

    // Same bytes, same referenced objects, same asset id; label, sequence and key are not compared.
    bool sameState(const RevisionCheckpoint& other) const;
};

// What a state of a document carries beside its geometry store: the rest of what the native file holds (layers,
// linetypes, blocks, scales, solar heights) as values, its revision-state bytes, and its shared references (held as a
// checkpoint without bytes). The undo history keeps one per state and shares it, and each of its large parts,
// between states in which it did not change; the geometry of a state is kept as the images of the entities
// that changed (see TransactionJournal).
struct CarriedState {
    struct SolarHeights {
        std::unordered_map<std::uint64_t, double> entities;
        std::unordered_map<std::uint64_t, double> instances;
    };
    RevisionCheckpoint references;  // the shared references and the asset id; no bytes
    std::shared_ptr<const std::vector<unsigned char>> stateBytes;
    std::shared_ptr<const LayerTable> layers;
    std::shared_ptr<const DrawingLinetypeTable> linetypes;
    std::shared_ptr<const BlockManager> blocks;
    std::uint64_t blocksBytes = 0;  // memory of the block manager, counted once
    double ltscale = 1.0;
    double celtscale = 1.0;
    std::shared_ptr<const SolarHeights> heights;

    // Memory this state holds beyond the parts it shares with `previous` (null: everything).
    std::uint64_t heldBytes(const CarriedState* previous) const;
};

class DocumentCompiler {
public:
    DocumentCompiler() = delete;

    // Fills everything but label and sequence. With a previous checkpoint made under the same native key
    // its native bytes are reused instead of encoding the document again.
    static bool capture(const Document& document, RevisionCheckpoint& checkpoint, std::string* error,
                        const RevisionCheckpoint* previous = nullptr);
    // A key that differs whenever the document's state may differ; only meaningful within one run (it
    // holds mutation stamps and object addresses).
    static bool changeKey(const Document& document, std::vector<unsigned char>& key, std::string* error);
    // The same, handing over the revision-state bytes it was built from.
    static bool changeKey(const Document& document, std::vector<unsigned char>& key,
                          std::vector<unsigned char>& stateBytes, std::string* error);
    // Rebuilds the checkpoint's document and moves it into the target; the target is untouched on failure.
    static bool compile(const RevisionCheckpoint& checkpoint, Document& target, std::string* error);

    // The document's carried state with the given revision-state bytes. Parts equal to those of `previous`
    // are shared with it, the blocks when the document's block manager still has `previousBlocksStamp`, and
    // when nothing differs the result is `previous` itself.
    static std::shared_ptr<const CarriedState> carry(const Document& document, std::vector<unsigned char> stateBytes,
                                                     const std::shared_ptr<const CarriedState>& previous,
                                                     std::uint64_t previousBlocksStamp);
    // Gives the document the carried state `target` and exchanges `images` into its geometry store (they come
    // back as what the store held), after taking back `uncommitted` (images recorded since the document was
    // in `current`) when it is given. The rest is as after compile: selections, edit contexts and derived
    // indexes start anew. Parts that `current` shares with `target` stay where the document holds them when
    // they did not change since (the blocks: the block manager still has `currentBlocksStamp`). All or
    // nothing, but for memory running out while the images go in.
    static bool apply(Document& document, const CarriedState* current, std::uint64_t currentBlocksStamp,
                      const CarriedState& target, EntityImages* uncommitted, EntityImages& images, std::string* error);
};

}  // namespace ov

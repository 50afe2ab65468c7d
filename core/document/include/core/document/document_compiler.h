#pragma once
// Whole-document checkpoints, the unit of undo and of inactive tabs: a document held as its native file
// image and its revision-state bytes, plus shared references to the heavy imported objects it only refers
// to (kept alive, never copied). The compiler turns documents into checkpoints and back, all or nothing.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/document/document.h"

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
    // Rebuilds the checkpoint's document and moves it into the target; the target is untouched on failure.
    static bool compile(const RevisionCheckpoint& checkpoint, Document& target, std::string* error);
};

}  // namespace ov

#pragma once
// What the tool server does with a drawing. The gateway reads the live document and builds and commits
// previews on private copies of it; the service routes read tools to the gateway and keeps the pending
// previews under numeric ids until they are committed, discarded or evicted. Both run on the one thread
// of the transport loop.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/document/document.h"
#include "core/document/document_compiler.h"
#include "core/drawing/layer_table.h"
#include "core/geometry/entity.h"
#include "core/geometry/types.h"
#include "mcp/preview_state.h"

namespace ov {
class CommandRuntime;
class DocumentSessionController;
struct CommandReply;
}  // namespace ov

namespace ov::mcp {

// ---- Read tools ----

struct ReadArguments {
    std::optional<std::uint64_t> entity;  // get_entity, measure_area
    std::optional<Vec2> a;                // measure_distance
    std::optional<Vec2> b;
};

struct ReadResult {
    bool ok = false;
    std::string json;   // the answer when ok
    std::string error;  // the failure otherwise
};

struct DocumentInfo {
    std::uint64_t entities = 0;
    std::uint64_t layers = 0;
    std::uint64_t blockDefinitions = 0;
    std::uint64_t blockInstances = 0;
    std::uint64_t xrefs = 0;
    std::uint32_t currentLayer = 0;
    std::uint64_t geometryRevision = 0;
    bool ctbEnabled = false;
};

struct SelectionInfo {
    std::vector<std::uint64_t> entities;
    std::vector<std::uint64_t> blocks;
    std::uint64_t semanticCount = 0;
};

struct EntityInfo {
    std::uint64_t id = 0;
    std::uint8_t type = 0;  // EntityType code
    EntityStyle style;
    Aabb2 bounds;
};

// Status codes: 0 unresolved, 1 resolved, 2 missing, 3 cycle, 4 invalid, 5 load failed.
struct XrefInfo {
    std::uint64_t id = 0;
    std::uint64_t parent = 0;
    std::uint64_t source = 0;
    std::string name;
    std::string path;
    std::uint8_t status = 0;
    bool overlay = false;
    bool loaded = false;
    bool visible = false;
    bool locked = false;
    bool cleanAuthority = false;
};

// ---- Write previews ----

enum class InvocationKind : std::uint8_t { Token = 0, Point = 1, Entity = 2, Block = 3 };

// One typed input of a command preview; only the field of its kind is meaningful.
struct InvocationInput {
    InvocationKind kind = InvocationKind::Token;
    std::string value;
    Vec2 point{0, 0};
    std::uint64_t entity = 0;
    std::uint64_t block = 0;
    std::optional<Vec2> pick;
};

// A pending preview. A command preview keeps the state it started from as digests and its outcome as a
// difference from that state, so it holds about what it changed, not the drawing.
struct PreviewTransaction {
    std::string tool;
    std::string command;      // empty for the selection tool
    RevisionCheckpoint base;  // digest of the live document when the preview was made (command previews)
    HeldCheckpoint result;    // the copy after the command, against `base` (command previews)
    std::vector<std::uint64_t> selectedEntitiesAfter;
    std::vector<std::uint64_t> selectedBlocksAfter;  // command previews only
    bool selectionOnly = false;
    bool valid = false;
    std::uint64_t entitiesBefore = 0, entitiesAfter = 0;
    std::uint64_t layersBefore = 0, layersAfter = 0;
    std::uint64_t selectionBefore = 0, selectionAfter = 0;
    bool documentChanged = false;
    std::string message;

    // Memory the pending preview holds.
    std::uint64_t heldBytes() const;
};

struct PreviewSummary {
    std::uint64_t previewId = 0;
    std::uint64_t entitiesBefore = 0, entitiesAfter = 0;
    std::uint64_t layersBefore = 0, layersAfter = 0;
    std::uint64_t selectionBefore = 0, selectionAfter = 0;
    bool documentChanged = false;
    std::string message;
};

// What the last successful commit changed besides the drawing, so that a failed save can take back
// exactly that commit: whether it recorded an undo step, and the selection it replaced.
struct CommitUndo {
    bool recordedStep = false;
    std::vector<std::uint64_t> selectedEntities;
    std::vector<std::uint64_t> selectedBlocks;
    std::vector<DwgSemanticSelectionRef> selectedImported;
};

class Gateway {
public:
    Gateway(Document& document, DocumentSessionController& session) : document(document), session(session) {}

    DocumentInfo documentInfo() const;
    SelectionInfo selection() const;
    std::vector<LayerRecord> layers() const;
    std::optional<EntityInfo> entity(std::uint64_t id) const;
    std::vector<XrefInfo> xrefs() const;
    double measureDistance(Vec2 a, Vec2 b) const;
    // The area AREA measures: a closed path or spline of three points or more, or a surface by its loops;
    // nothing for a missing entity, an open curve or another kind.
    std::optional<double> measureArea(std::uint64_t id) const;

    // A command preview needs memory while it runs (its starting and resulting states, the private copy):
    // past `transientAllowance` bytes it is refused before the copy is made.
    bool previewWrite(std::string_view tool, std::span<const InvocationInput> inputs, PreviewTransaction& out,
                      std::string* error, std::uint64_t transientAllowance = UINT64_MAX) const;
    static bool dispatchInput(CommandRuntime& runtime, const InvocationInput& input, CommandReply& reply);
    // True when the live document now holds the preview's outcome; lastCommit then says how to take it back.
    bool commit(const PreviewTransaction& preview, std::string* error);

    Document& document;
    DocumentSessionController& session;
    std::optional<CommitUndo> lastCommit;

private:
    // The state digest of a capture of the live document. The live document's change key names its state
    // within the run, so previews and commits from one state hash its bytes once.
    RevisionCheckpoint liveDigest(RevisionCheckpoint& capture) const;

    mutable std::vector<unsigned char> digestKey_;
    mutable std::optional<RevisionCheckpoint> digest_;
};

// What a command preview needs while it runs, from the size of the live document's state bytes: those bytes
// and the result's, with the private copy beside them (which a decoded drawing holds in about four times the
// bytes of its state) or, once the copy is gone, the difference between them (never larger than the copy).
inline constexpr std::uint64_t kPreviewCopyBytesPerStateByte = 4;
std::uint64_t previewTransientBytes(std::uint64_t stateBytes);

class Service {
public:
    static constexpr std::size_t kMaxPendingBeforeStore = 15;
    // What all pending previews may hold together, with what the next one needs while it runs; a preview that
    // would pass it is refused, not stored.
    static constexpr std::uint64_t kDefaultPendingBudget = std::uint64_t{512} << 20;

    explicit Service(Gateway& gateway, std::uint64_t pendingBudget = kDefaultPendingBudget)
        : gateway(&gateway), pendingBudget(pendingBudget) {}

    ReadResult read(std::string_view tool, const ReadArguments& arguments) const;
    std::optional<PreviewSummary> preview(std::string_view tool, std::span<const InvocationInput> inputs,
                                          std::string* error);
    // A preview is used up by a commit attempt, whatever its outcome.
    bool commit(std::uint64_t previewId, std::string* error);
    bool discard(std::uint64_t previewId);
    // Drops the oldest pending previews while more than 15 are pending.
    void trimPending();
    // Memory the pending previews hold together.
    std::uint64_t pendingBytes() const;

    Gateway* gateway;
    std::uint64_t pendingBudget;
    std::uint64_t nextPreviewId = 1;
    std::unordered_map<std::uint64_t, PreviewTransaction> pending;
};

}  // namespace ov::mcp

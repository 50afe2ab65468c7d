#pragma once
// What the tool server does with a drawing. The gateway reads the live document and builds and commits
// previews of edits on it; the service routes read tools to the gateway and keeps the pending
// previews under numeric ids until they are committed, discarded or evicted. Both run on the one thread
// of the transport loop.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/document/document.h"
#include "core/document/document_compiler.h"
#include "core/drawing/layer_table.h"
#include "core/geometry/entity.h"
#include "core/geometry/entity_images.h"
#include "core/geometry/types.h"

namespace ov {
class CommandRuntime;
class DocumentSessionController;
struct CommandReply;
}  // namespace ov

namespace ov::mcp {

struct CommandPlan;

// What a long call reports while it runs, and how it learns that its client gave up on it; both may be
// empty. A cancelled call stops at its next stage and leaves the drawing and the pending previews as they were.
struct CallControl {
    // Stages done so far, out of the total, and what the next one does.
    std::function<void(std::uint64_t done, std::uint64_t total, std::string_view next)> progress;
    const std::atomic<bool>* cancelled = nullptr;

    bool stop() const { return cancelled && cancelled->load(std::memory_order_relaxed); }
    void report(std::uint64_t done, std::uint64_t total, std::string_view next) const {
        if (progress) progress(done, total, next);
    }
};

// The text a cancelled call fails with; the wire server sends no reply for it.
inline constexpr const char* kCallCancelled = "MCP request cancelled by the client";

// ---- Read tools ----

// The most entities one get_entity query answers with.
inline constexpr std::uint64_t kMaxEntityMatches = 5000;

// The names get_entity writes for EntityType codes ("unknown" for any other code), and back.
const char* entityTypeName(std::uint8_t type);
std::optional<std::uint8_t> entityTypeCode(std::string_view name);

// get_entity without an id: the entities of the drawing (not the insides of block definitions) of a type,
// or the texts holding a string, in id order from just after `after`, at most `limit` of them.
struct EntityQuery {
    std::optional<std::uint8_t> type;  // EntityType code
    std::optional<std::string> text;   // found in a text as written or as shown, ASCII case ignored
    std::uint64_t after = 0;
    std::uint64_t limit = 200;
};

struct ReadArguments {
    std::optional<std::uint64_t> entity;  // get_entity, measure_area
    std::optional<EntityQuery> query;     // get_entity without an id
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

// What a text says and where: as the drawing keeps it (codes included) and as it is shown.
struct TextInfo {
    std::string written;
    std::string shown;
    double height = 0;
    Vec2 position;
    double rotation = 0;  // radians
    bool paragraph = false;
};

struct EntityInfo {
    std::uint64_t id = 0;
    std::uint8_t type = 0;  // EntityType code
    EntityStyle style;
    Aabb2 bounds;
    std::optional<TextInfo> text;  // texts only
};

struct EntityMatches {
    std::uint64_t matched = 0;  // all matches after the query's `after`
    std::vector<EntityInfo> entities;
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

// A pending preview. A command preview keeps what it changed, the way the undo history does: the carried
// state it started from and the one it ended in (sharing every part that did not change), the entities it
// changed as they are in its outcome, and the digest of the live document's change key when it was made, by
// which a commit finds the live document still in that state.
struct PreviewTransaction {
    std::string tool;
    std::string command;  // empty for the selection tool
    // Command previews only.
    std::string baseKey;
    std::shared_ptr<const CarriedState> base;
    std::uint64_t baseBlocksStamp = 0;
    std::shared_ptr<const CarriedState> result;
    EntityImages changed;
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

// The memory a new preview has: what all pending previews may hold together, and what those that stay pending
// hold of it.
struct PreviewRoom {
    std::uint64_t budget = UINT64_MAX;
    std::uint64_t held = 0;

    std::uint64_t left() const { return budget > held ? budget - held : 0; }
    // Why a preview that holds `need` bytes (`what` says which) does not fit, or nothing when it does: past the
    // whole budget no commit or discard makes room.
    std::optional<std::string> refusal(std::string_view what, std::uint64_t need) const;
};

class Gateway {
public:
    Gateway(Document& document, DocumentSessionController& session) : document(document), session(session) {}

    DocumentInfo documentInfo() const;
    SelectionInfo selection() const;
    std::vector<LayerRecord> layers() const;
    std::optional<EntityInfo> entity(std::uint64_t id) const;
    EntityMatches findEntities(const EntityQuery& query) const;
    std::vector<XrefInfo> xrefs() const;
    double measureDistance(Vec2 a, Vec2 b) const;
    // The area AREA measures: a closed path or spline of three points or more, or a surface by its loops;
    // nothing for a missing entity, an open curve or another kind.
    std::optional<double> measureArea(std::uint64_t id) const;

    // The command runs on the live document itself, whose store records what it changes, and everything is
    // taken back before this returns: the live document ends as it began, stamps and all.
    // A preview that would not fit in `room`, by what it needs while it runs or by the images of the objects an
    // edit in place changes, is refused before it starts.
    bool previewWrite(std::string_view tool, std::span<const InvocationInput> inputs, PreviewTransaction& out,
                      std::string* error, const PreviewRoom& room = {}, const CallControl* control = nullptr) const;
    static bool dispatchInput(CommandRuntime& runtime, const InvocationInput& input, CommandReply& reply);
    // True when the live document now holds the preview's outcome; lastCommit then says how to take it back.
    // A cancel is heeded up to the moment the outcome goes into the live document.
    bool commit(const PreviewTransaction& preview, std::string* error, const CallControl* control = nullptr);
    // Takes back exactly what the last commit did: its undo step, if it recorded one, and the selection it
    // replaced. False with the reason when the undo failed; true when there is nothing to take back.
    bool takeBackLastCommit(std::string* error);
    // Once a commit was taken back, the live document holds the preview's starting state again, under new
    // stamps: the preview is made to start from them. False when the live document's state is not the one the
    // preview started from.
    bool restartFromLive(PreviewTransaction& preview) const;

    Document& document;
    DocumentSessionController& session;
    std::optional<CommitUndo> lastCommit;

private:
    bool runPreview(const CommandPlan& plan, std::size_t inputCount, PreviewTransaction& out, std::string* error,
                    const PreviewRoom& room, const CallControl* control) const;

    // The carried state of the last preview's start, which the next one shares while nothing changed.
    mutable std::shared_ptr<const CarriedState> lastBase_;
    mutable std::uint64_t lastBlocksStamp_ = 0;
};

// What a command preview holds while it runs on the live document, from the size of the document's state
// bytes (everything but its geometry): the change key and the starting state, the document's other parts kept
// aside and the result's state, each about those bytes. The images of the entities it changes are what the
// preview keeps, counted once it has run.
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
                                          std::string* error, const CallControl* control = nullptr);
    // A preview is used up by a commit attempt, whatever its outcome, but for a commit its client cancelled
    // before it began. `persist` (the writeback), when given, saves the committed drawing; a cancel that comes
    // before it starts takes the commit back and keeps the preview pending.
    bool commit(std::uint64_t previewId, std::string* error, const CallControl* control = nullptr,
                const std::function<bool(std::string*)>& persist = {});
    bool discard(std::uint64_t previewId);
    // Drops the oldest pending previews while more than 15 are pending.
    void trimPending();
    // Memory the pending previews hold together.
    std::uint64_t pendingBytes() const;

    Gateway* gateway;
    std::uint64_t pendingBudget;
    std::uint64_t nextPreviewId = 1;
    std::unordered_map<std::uint64_t, PreviewTransaction> pending;
    // The ids trimPending dropped most recently (at most kMaxRememberedDrops), so a commit of one says why it
    // fails.
    static constexpr std::size_t kMaxRememberedDrops = 4096;
    std::set<std::uint64_t> dropped;
    // The ids of the commits that stand, the latest kMaxRememberedDrops of them, so that a client that retries
    // a commit whose answer it never read learns that it is done.
    std::set<std::uint64_t> committed;
};

}  // namespace ov::mcp

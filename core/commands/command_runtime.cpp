/*
 * Holds the machinery that the commands share: the guard around calls, the command's state and its
 * end, the repeat line, remembered numbers, and the answers about what the current step accepts.
 * guarded runs the work of a call and, when an exception escapes, restores the runtime state and
 * the marked parts of the document. Handlers close a command through finish, actionReply or
 * failImmediate, which differ in what they keep for later.
 */
#include "core/commands/command_runtime.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <new>
#include <set>

#include "command_handlers.h"
#include "core/commands/command_parser.h"
#include "core/document/document.h"
#include "core/geometry/orvaround.h"
#include "name_lists.h"
#include "side_data.h"

namespace ov {

namespace {

constexpr const char* kIdlePrompt = "Command:";

// What a failed call may have left in the document: entities and block instances made during the call, a
// changed selection and line anchor. Captured before every host call, used only after an exception.
struct DocumentMarks {
    // An id at or above its mark was handed out during the call. This relies on the counters only
    // growing.
    std::uint64_t nextEntityId = 0;
    std::uint64_t nextInstanceId = 0;
    std::vector<std::uint64_t> selectedEntities;
    std::vector<std::uint64_t> selectedInstances;
    std::vector<DwgSemanticSelectionRef> selectedImported;
    std::optional<Vec2> lineContinuationPoint;

    explicit DocumentMarks(const Document& doc)
        : nextEntityId(doc.geometry.nextId),
          nextInstanceId(doc.blocks.nextInstanceId),
          selectedEntities(doc.selectedEntities),
          selectedInstances(doc.selectedBlockInstances),
          selectedImported(doc.selectedImported),
          lineContinuationPoint(doc.lineContinuationPoint) {}

    // Component references go first, then the new entities, then the new instances, so no
    // definition is left naming an erased entity. It works once per object, because the saved
    // selections are moved out.
    void restore(Document& doc) {
        std::vector<std::uint64_t> added;
        for (const std::uint64_t id : doc.geometry.allIds())
            if (id >= nextEntityId) added.push_back(id);
        if (!added.empty()) {
            const std::set<std::uint64_t> gone(added.begin(), added.end());
            // Collected first and removed afterwards, because removing a component while these
            // loops walk the component lists could invalidate their iterators.
            std::vector<std::pair<std::uint32_t, std::uint64_t>> components;
            for (const BlockDefinition& d : doc.blocks.definitions)
                for (const BlockComponent& c : d.components)
                    if (c.kind == BlockComponent::kEntity && gone.count(c.entityId))
                        components.emplace_back(d.id, c.entityId);
            for (const auto& [definition, entity] : components) doc.blocks.removeEntityComponent(definition, entity);
            for (const std::uint64_t id : added) doc.geometry.erase(id);
        }
        std::vector<std::uint64_t> instances;
        // Only the topmost new instances are listed; one whose parent is also new is left to
        // eraseBranch on that parent. With a mark of 10, instance 10 under the older 4 is listed,
        // but 11 under 10 is not.
        for (const BlockInstance& i : doc.blocks.instances)
            if (i.id >= nextInstanceId && (i.parent == 0 || i.parent < nextInstanceId)) instances.push_back(i.id);
        for (const std::uint64_t id : instances) doc.blocks.eraseBranch(id, doc.geometry);
        doc.selectedEntities = std::move(selectedEntities);
        doc.selectedBlockInstances = std::move(selectedInstances);
        doc.selectedImported = std::move(selectedImported);
        doc.lineContinuationPoint = lineContinuationPoint;
    }
};

// After a call: a selection that it changed to nothing but objects it made (the line just drawn) is the
// command's; one that names objects there before was asked for by the user (picked, typed, ALL ...).
void noteSelectionMaker(Document& doc, const DocumentMarks& before) {
    const bool changed =
        doc.selectedEntities != before.selectedEntities || doc.selectedBlockInstances != before.selectedInstances;
    // A call that leaves both lists as they were also leaves the earlier verdict on who made the
    // selection.
    if (!changed) return;
    const bool any = !doc.selectedEntities.empty() || !doc.selectedBlockInstances.empty();
    // all_of is true for an empty list, so the separate test for any object keeps a cleared
    // selection from counting as the command's. With an entity mark of 50 and no instances, 50 and
    // 51 are the command's selection, while 12 and 50 are the user's.
    const bool made = std::all_of(doc.selectedEntities.begin(), doc.selectedEntities.end(),
                                  [&](std::uint64_t id) { return id >= before.nextEntityId; }) &&
                      std::all_of(doc.selectedBlockInstances.begin(), doc.selectedBlockInstances.end(),
                                  [&](std::uint64_t id) { return id >= before.nextInstanceId; });
    if (any && made)
        doc.markCommandSelection();
    else
        doc.forgetCommandSelection();
}

// Turns an exception's text into a reason for the user. The library's names for a failed
// allocation, and an empty text, become plain words; other texts pass unchanged.
std::string plainReason(const char* what) {
    const std::string text = what ? what : "";
    if (text.empty() || text == "std::bad_alloc" || text == "std::bad_array_new_length") return "out of memory";
    return text;
}

}  // namespace

CommandRuntime::CommandRuntime(Document& doc) : CommandRuntime(doc, builtinCommandHandlers()) {}

// The table is kept by address, so one passed in here must outlive the runtime.
CommandRuntime::CommandRuntime(Document& doc, const CommandHandlerTable& handlers)
    : document(doc), handlers_(&handlers) {}

// Runs one call as a unit and turns an exception from the body into a reply. Only an exception
// triggers the rollback: a body that returns a failure reply keeps whatever it has done, so
// handlers must check their input before they change anything.
CommandReply CommandRuntime::guarded(const std::function<CommandReply()>& body) {
    // A nested call has no guard of its own. Its exception travels to the outermost call, which
    // then undoes the whole call and not just the inner part.
    if (callDepth_ > 0) return body();
    // The destructor lowers the count on return and on exception alike. Without it, later calls
    // would look nested and run without a guard.
    struct Depth {
        int& depth;
        explicit Depth(int& d) : depth(d) { ++depth; }
        ~Depth() { --depth; }
    };
    // Filled inside the try, because copying can itself run out of memory. If either one is still
    // empty in the recovery below, the body never ran.
    std::optional<CommandRuntimeState> saved;
    std::optional<DocumentMarks> marks;
    std::string failure;
    bool unknownFailure = false;
    // Whatever a call erased, here or by an undone part of it, takes its side data along.
    const SideDataMark sideData = sideDataMark(document);
    try {
        saved.emplace(static_cast<const CommandRuntimeState&>(*this));
        marks.emplace(document);
        const Depth depth(callDepth_);
        CommandReply reply = body();
        dropOrphanSideDataSince(document, sideData);
        noteSelectionMaker(document, *marks);
        return reply;
    } catch (const std::exception& e) {
        try {
            failure = plainReason(e.what());
        } catch (...) {
            // No memory for the text: the reason below says so.
        }
    } catch (...) {
        unknownFailure = true;
    }
    try {
        // The text is still empty after an exception of a non-standard type, or when the reason
        // itself could not be stored.
        if (failure.empty()) failure = unknownFailure ? "unexpected internal error" : "out of memory";
        // The name is read before the state is put back, because the saved state may date from
        // before the command was opened.
        const std::string name = activeCommand.empty() ? std::string("Command") : activeCommand;
        if (saved) static_cast<CommandRuntimeState&>(*this) = std::move(*saved);
        if (marks) marks->restore(document);
        dropOrphanSideDataSince(document, sideData);
        return fail(name + ": the command could not be completed (" + failure + "); nothing was changed.");
    } catch (...) {
        // Not even the reply could be built: the host still gets a reply rather than an exception.
        return CommandReply{};
    }
}

// Returns to idle. The repeat line, the remembered numbers, the last point and FILLET's trim and
// join settings are left alone and carry over to the next command. A new field that belongs to a
// single command must be cleared here, or its value leaks into the next one.
void CommandRuntime::resetCommandState() {
    active = 0;
    activeCommand.clear();
    detailedLine.clear();
    detailedTokens_.clear();
    pendingText.clear();
    pendingOption.clear();
    step = 0;
    points.clear();
    createdIds.clear();
    polylineVertices.clear();
    pointGridSnaps.clear();
    semanticSelection.clear();
    selectedIds.clear();
    selectedInstances.clear();
    numbers.clear();
    words.clear();
    pickPoints.clear();
    leakUseAllWalls = false;
    polylineArcMode = false;
    polylineWidthPending = false;
    arcThroughSet = false;
    polylineWidth = 0.0;
    stretchWindow.reset();
    stretchCorner.reset();
    pickPoint.reset();
    clickGridSnap.reset();
    chainGridAnchor.reset();
    lastGridSnap.reset();
    copyCount = 0;
    targetCount = 0;
    prompt = kIdlePrompt;
}

void CommandRuntime::setRepeat(const SnapshotText& line) { repeatLine = line; }

// An empty line, as after a command that recorded no token, leaves the earlier repeat line in
// place.
void CommandRuntime::commitDetailedCommand() {
    if (!detailedLine.empty()) setRepeat(detailedLine);
}

// The line and the token list grow together, and the first token seeds both with the command's
// name. CIRCLE answered with 0,0 and 5 gives the line "CIRCLE 0,0 5" and three tokens. Empty
// answers are not recorded.
void CommandRuntime::recordDetailedToken(const std::string& token) {
    if (activeCommand.empty() || token.empty()) return;
    if (detailedLine.empty()) {
        detailedLine = activeCommand;
        detailedTokens_.assign(1, activeCommand);
    }
    detailedLine += ' ';
    detailedLine += token;
    detailedTokens_.push_back(token);
}

// Drops the answers recorded so far but keeps the name, so a later repeat contains only what
// follows.
void CommandRuntime::restartDetailedCommand() {
    if (activeCommand.empty()) return;
    detailedLine = activeCommand;
    detailedTokens_.assign(1, activeCommand);
}

// Both lengths must come from the same moment, or the line and the token list would no longer
// describe the same input.
void CommandRuntime::cutDetailed(std::size_t lineLength, std::size_t tokenCount) {
    detailedLine.truncate(lineLength);
    detailedTokens_.truncate(tokenCount);
}

// The commit must come first, because the reset clears the line it reads. The message is used only
// after the reset, so it must not refer to a field that the reset clears, such as activeCommand.
CommandReply CommandRuntime::finish(const std::string& message, bool changed) {
    commitDetailedCommand();
    resetCommandState();
    return replyOk(message, changed);
}

// Changes no state: the command stays open at its current step and can take another answer.
CommandReply CommandRuntime::fail(const std::string& message) const {
    CommandReply reply;
    reply.message = message;
    return reply;
}

// Does not commit the recorded line, so a cancelled command does not replace the repeat line.
CommandReply CommandRuntime::cancel() {
    return guarded([&] {
        resetCommandState();
        return replyOk("*Cancel*");
    });
}

// Ends the command with less clearing than finish: the name, the recorded line and the prompt go,
// but points, words and selected ids stay until the next reset.
CommandReply CommandRuntime::actionReply(CommandAction action, const std::string& message) {
    commitDetailedCommand();
    activeCommand.clear();
    detailedLine.clear();
    detailedTokens_.clear();
    active = 0;
    prompt = kIdlePrompt;
    CommandReply reply = replyOk(message);
    reply.action = action;
    return reply;
}

// Closes the command without touching the repeat line, unlike fail, which leaves it open.
CommandReply CommandRuntime::failImmediate(const std::string& message) {
    resetCommandState();
    return fail(message);
}

// Names the memory slot for the number that the current step asks for, or gives an empty key when
// there is none. The slot depends on the step or option as well as the command, so CHAMFER keeps
// its two distances apart.
std::string CommandRuntime::numericMemoryKey() const {
    if (!active) return {};
    const std::string& c = activeCommand;
    if (c == "CIRCLE" && step == 1) return "CIRCLE.radius";
    if (c == "OFFSET" && step == 1) return "OFFSET.distance";
    if (c == "ROTATE" && step > 1) return "ROTATE.angle";
    if (c == "SCALE" && step > 1) return "SCALE.factor";
    if (c == "FILLET" && pendingOption == "RADIUS") return "FILLET.radius";
    if (c == "CHAMFER" && step == 2) return "CHAMFER.first";
    if (c == "CHAMFER" && step == 3) return "CHAMFER.second";
    if (c == "RECTANGLE" && step == 1) return "RECTANGLE.width";
    if (c == "RECTANGLE" && step == 2) return "RECTANGLE.height";
    // With objects already selected, ARRAY uses the rows slot at step 0 too.
    if (c == "ARRAY" && (step == 1 || (step == 0 && !selectedIds.empty()))) return "ARRAY.rows";
    if (c == "ARRAY" && step == 2) return "ARRAY.columns";
    if (c == "ARRAYCURVE" && step > 1) return "ARRAYCURVE.count";
    if (c == "TWEENCURVE" && selectedIds.size() > 1) return "TWEENCURVE.count";
    if (c == "DIVIDE" && !selectedIds.empty()) return "DIVIDE.count";
    if (c == "SURFPATTERN" && step == 2) return "SURFPATTERN.scale";
    if (c == "SURFPBR" && step == 2) return "SURFPBR.metallic";
    if (c == "SURFPBR" && step == 3) return "SURFPBR.roughness";
    return {};
}

std::optional<double> CommandRuntime::previousNumeric() const {
    const std::string key = numericMemoryKey();
    if (key.empty()) return std::nullopt;
    const auto it = numericMemory.find(key);
    if (it == numericMemory.end()) return std::nullopt;
    return it->second;
}

// Must run before the step advances, because the key comes from the current step: a CIRCLE radius
// handed in after step 1 finds no key and is dropped. Infinity and NaN are ignored, so they cannot
// become a default here.
void CommandRuntime::rememberNumeric(double value) {
    const std::string key = numericMemoryKey();
    if (key.empty() || !std::isfinite(value)) return;
    numericMemory[key] = value;
}

std::string CommandRuntime::previousNumericText() const {
    const auto value = previousNumeric();
    if (!value) return {};
    char buffer[64];
    // Fifteen significant digits show 0.1 as 0.1, where seventeen would show 0.10000000000000001.
    std::snprintf(buffer, sizeof buffer, "%.15g", *value);
    std::string text = buffer;
    // Only text with a decimal point and no exponent is trimmed: the zeros of 100 carry value, and
    // the last zero of 1.5e+20 belongs to the exponent.
    if (text.find('.') != std::string::npos && text.find_first_of("eE") == std::string::npos) {
        while (!text.empty() && text.back() == '0') text.pop_back();
        if (!text.empty() && text.back() == '.') text.pop_back();
    }
    return text;
}

// 2 stands for free text and 0 for ordinary input; 1 is given once the first word of LAYER is
// RENAME, in upper or lower case.
int CommandRuntime::inputRole() const {
    if ((activeCommand == "TEXT" || activeCommand == "MTEXT") && step > 0) return 2;
    if (activeCommand == "LAYER" && !words.empty() && upperAscii(words.front()) == "RENAME") return 1;
    return 0;
}

bool CommandRuntime::wantsFreeText() const {
    if (!active) return false;
    const CommandHandler* handler = handlers_->find(activeCommand);
    // The handler's own answer wins even when it is false; the role counts only when the handler
    // has no such function.
    if (handler && handler->freeText) return handler->freeText(*this);
    return inputRole() == 2;
}

// Drawing commands continue from the latest point, while the editing commands measure from their
// first one. With points A and B, LINE gives B and MOVE gives A.
std::optional<Vec2> CommandRuntime::previewAnchor() const {
    if (!active || points.empty()) return std::nullopt;
    const std::string& c = activeCommand;
    if (nameIn(c, {"LINE", "POLYLINE", "CURVE", "CIRCLE", "ARC", "REVCLOUD", "RECTANGLE"})) return points.back();
    if (nameIn(c, {"MOVE", "COPY", "STRETCH", "ROTATE", "SCALE", "PLANE", "CLIPPINGPLANE", "XCLIP", "MVIEW"}))
        return points.front();
    return std::nullopt;
}

// The answer changes as picks arrive, so it holds only for the current state and must be asked
// again after each token.
bool CommandRuntime::expectsEntitySelection() const {
    if (!active) return false;
    const std::string& c = activeCommand;
    // HATCH asks for a surface or closed curves: a canvas click picks one rather than giving a point.
    if (nameIn(c, {"DIM", "SECTIONMOMENT", "SURFPATTERN", "SURFPBR", "SELCOLOR", "SPLIT", "DIVIDE", "LENGTH", "ARRAY",
                   "ARRAYCURVE", "HATCH"}))
        return selectedIds.empty();
    // ANGLE and DIMANGLE take their two lines by picks too.
    if (nameIn(c, {"ANGLE", "DIMANGLE"})) return selectedIds.size() < 2;
    if (c == "OFFSET") return step == 0 && selectedIds.empty();
    if (nameIn(c, {"TRIM", "EXTEND", "CHAMFER"})) return step < 2;
    if (c == "FILLET") return pendingOption.empty() && step < 2;
    if (c == "MATCHPROPERTIES") return selectedIds.empty() || step == 1;
    // Either kind of selection is enough: a chosen block instance ends the picking just as an
    // entity does.
    if (nameIn(c, {"MOVE", "COPY", "STRETCH", "ROTATE", "SCALE", "MIRROR", "LOCK", "UNLOCK", "ISOLATE"}))
        return selectedIds.empty() && selectedInstances.empty();
    // XCLIP wants an entity only at step 6 and with its block instance already chosen, whereas
    // acceptsBlockSelection is true for it only before that choice.
    if (c == "XCLIP") return !selectedInstances.empty() && step == 6;
    if (c == "RUDEZAV") return step == 0;
    return false;
}

bool CommandRuntime::acceptsBlockSelection() const {
    if (!active) return false;
    const std::string& c = activeCommand;
    if (c == "RUDEZAV") return step == 0;
    // These commands accept a block instance at every step, not only while their selection is
    // empty.
    if (nameIn(c, {"STRETCH", "MOVE", "COPY", "LOCK", "ROTATE", "MIRROR", "SCALE", "UNLOCK", "ISOLATE", "DELETE"}))
        return true;
    if (c == "XCLIP") return selectedInstances.empty();
    return false;
}

// The callback runs before cursorPoint is read, because it may change it. Without a callback the
// stored position is returned as it is.
std::optional<Vec2> CommandRuntime::cursorNow() const {
    if (settleCursor) settleCursor();
    return cursorPoint;
}

// Tries an explicit point first and then takes a bare number as a distance from the last point
// toward the cursor. From 0,0 with the cursor at 3,4 the text 10 gives 6,8, and a negative number
// goes the opposite way.
std::optional<Vec2> CommandRuntime::parsePoint(const std::string& text) const {
    // An empty answer is no point: read as a direct distance of 0 it would take the last point unseen.
    if (text.empty()) return std::nullopt;
    if (auto p = CommandParser::point(text, lastPoint)) return p;
    if (!lastPoint) return std::nullopt;
    const auto t = CommandParser::number(text);
    if (!t) return std::nullopt;
    const std::optional<Vec2> cursor = cursorNow();
    if (!cursor) return std::nullopt;
    const Vec2 d = *cursor - *lastPoint;
    const double len = length(d);
    // A cursor on the last point gives no direction, and the division below needs a length above
    // zero. Written as a negation, the test also refuses NaN.
    if (!(len > 1e-15)) return std::nullopt;
    return *lastPoint + d * (*t / len);
}

// Adds the finite and range tests to parsePoint. A point outside the drawing also raises
// pointOutOfRange_, which tells it apart from unreadable text; the flag is not lowered here, so an
// earlier value survives a good point.
std::optional<Vec2> CommandRuntime::finitePoint(const std::string& text) const {
    const auto p = parsePoint(text);
    if (!p || !isFinite(*p)) return std::nullopt;
    if (!orvaround::withinDrawing(*p)) {
        pointOutOfRange_ = true;
        return std::nullopt;
    }
    return p;
}

// Unreadable text, infinity and NaN all come back empty, so a handler has one test to make.
std::optional<double> CommandRuntime::finiteNumber(const std::string& text) {
    const auto v = CommandParser::number(text);
    if (!v || !std::isfinite(*v)) return std::nullopt;
    return v;
}

// Upper and lower case count alike. Other text, including an empty answer, is neither yes nor no,
// so the caller can keep its default or ask again.
std::optional<bool> yesNoOption(const std::string& text) {
    const std::string t = upperAscii(text);
    if (t == "1" || t == "Y" || t == "YES" || t == "ON" || t == "TRUE") return true;
    if (t == "0" || t == "N" || t == "NO" || t == "OFF" || t == "FALSE") return false;
    return std::nullopt;
}

}  // namespace ov

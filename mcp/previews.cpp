// Write tools as detached previews: the tool's command runs on the client's typed inputs against the live
// document, whose store records what the command changes, and the document is given back exactly as it was
// at once; the preview keeps only what changed. A commit applies the outcome only while the live document is
// still in the state the preview started from, and records it as one undo step.
#include <malloc.h>

#include <algorithm>
#include <unordered_set>

#include "core/commands/command_aliases.h"
#include "core/commands/command_parser.h"
#include "core/commands/command_runtime.h"
#include "core/document/document_session_controller.h"
#include "core/document/orvagit_files.h"
#include "core/document/revision_state.h"
#include "mcp/service.h"
#include "mcp/tools.h"
#include "util/json/json.h"
#include "write_inputs.h"

namespace ov::mcp {

namespace {

bool fail(std::string* error, std::string text) {
    if (error) *error = std::move(text);
    return false;
}

bool commandBacked(const ToolSpec& row) {
    return row.route == ToolRoute::Command && row.plan && !row.command.empty() && isRuntimeCommand(row.command);
}

void restoreSelection(Document& d, const CommitUndo& undo) {
    d.selectedEntities = undo.selectedEntities;
    d.selectedBlockInstances = undo.selectedBlocks;
    d.selectedImported = undo.selectedImported;
}

// The digest of a document change key: what a pending preview keeps to find the live document unchanged.
std::string keyDigest(const std::vector<unsigned char>& key) {
    orvagit::Sha256 hash;
    hash.update(key.data(), key.size());
    return hash.finish();
}

// A copy of everything the document holds but its geometry store, which stays where it is.
Document copyWithoutGeometry(Document& d) {
    GeometryStore store = std::move(d.geometry);
    struct Back {
        Document& d;
        GeometryStore& store;
        ~Back() { d.geometry = std::move(store); }
    } back{d, store};
    return d;
}

// Where an answer came from, for messages.
std::string stepName(const CommandStep& step, std::size_t inputCount) {
    if (step.origin == 0) return "the word " + json::escape(step.input.value) + " the tool adds";
    return "input " + std::to_string(step.origin) + " of " + std::to_string(inputCount) + ", " +
           describeInput(step.input);
}

struct Cancelled {};

// Whether the runtime's prompt takes objects: those it wants canvas picks for, and the object prompts of the
// tools' other commands, which take their ids typed.
bool promptSelects(const CommandRuntime& runtime) {
    if (runtime.expectsEntitySelection()) return true;
    const std::string& command = runtime.activeCommand;
    if (command == "ARRAYCURVE") return runtime.step < 2;  // the path after the objects
    if (command == "JOIN") return runtime.selectedIds.empty();
    return command == "PLANARSRF";
}

// Why an input cannot answer the prompt it reaches, or nothing. Objects answer only a prompt that selects
// them, and there an id comes as an entity input: a number typed there would pick an object where a client
// may have meant a distance or a count.
std::optional<std::string> misplacedInput(const CommandRuntime& runtime, const InvocationInput& input) {
    const bool selects = promptSelects(runtime);
    switch (input.kind) {
        case InvocationKind::Entity:
            if (!selects) return "an entity input answers only a prompt that selects objects";
            break;
        case InvocationKind::Block:
            if (!selects || !runtime.acceptsBlockSelection())
                return "a block input answers only a prompt that selects block instances";
            break;
        case InvocationKind::Token:
            if (selects && CommandParser::entityId(input.value))
                return "a token is not an entity id; name the object as {\"kind\":\"entity\",\"id\":" + input.value +
                       "}";
            break;
        case InvocationKind::Point: break;
    }
    return std::nullopt;
}

// Feeds the plan's answers to the running command; the failure text, or empty when every answer was taken
// and the command finished. `stage` is told of each answer before it goes in.
template <class Stage>
std::string runSteps(CommandRuntime& runtime, const CommandPlan& plan, std::size_t inputCount, CommandReply& reply,
                     const Stage& stage) {
    for (const CommandStep& step : plan.steps) {
        if (!stage("answering " + stepName(step, inputCount))) throw Cancelled{};
        if (step.startsCommand) {
            if (!runtime.activeCommand.empty()) return "MCP preview incomplete: " + runtime.prompt;
            reply = runtime.submit(step.input.value);
            if (!reply.ok) return "MCP command start failed: " + reply.message;
            continue;
        }
        if (runtime.activeCommand.empty())
            return "MCP received extra input after command completed: " + stepName(step, inputCount) + " came after " +
                   json::escape(reply.message);
        const std::string prompt = runtime.prompt;
        if (!step.whole && !step.currentLayerId)
            if (const std::optional<std::string> misplaced = misplacedInput(runtime, step.input))
                return "MCP command input failed: " + *misplaced + " [" + stepName(step, inputCount) + ", at " +
                       json::escape(prompt) + "]";
        if (step.currentLayerId)
            reply = runtime.token(std::to_string(runtime.document.layers.currentId()));
        else if (step.whole)
            reply = runtime.token(step.input.value);
        else
            Gateway::dispatchInput(runtime, step.input, reply);
        if (!reply.ok)
            return "MCP command input failed: " + reply.message + " [" + stepName(step, inputCount) + ", at " +
                   json::escape(prompt) + "]";
    }
    if (!runtime.activeCommand.empty()) return "MCP preview incomplete: " + runtime.prompt;
    return {};
}

// The entities a command starts with, as the runtime takes them: those named, every selectable one for ALL,
// else the committed selection.
std::vector<std::uint64_t> startingEntities(const CommandPlan& plan, const Document& live) {
    if (plan.objectsGiven) return plan.entities;
    if (!plan.noSelection) return live.selectedEntities;
    std::vector<std::uint64_t> ids;
    for (const std::uint64_t id : live.geometry.entityIds())
        if (live.entitySelectable(id)) ids.push_back(id);
    return ids;
}

}  // namespace

std::optional<std::string> PreviewRoom::refusal(std::string_view what, std::uint64_t need) const {
    if (need <= left()) return std::nullopt;
    std::string text = "MCP preview budget exceeded: " + std::string(what) + ", more than the ";
    if (need > budget)
        return text + std::to_string(budget) + " bytes all pending previews may hold; edit fewer objects at a time";
    return text + std::to_string(left()) +
           " bytes the pending previews leave; commit or discard a pending preview first";
}

// ---- Gateway ----

std::uint64_t previewTransientBytes(std::uint64_t stateBytes) { return 4 * stateBytes; }

bool Gateway::previewWrite(std::string_view tool, std::span<const InvocationInput> inputs, PreviewTransaction& out,
                           std::string* error, const PreviewRoom& room, const CallControl* control) const {
    out = PreviewTransaction{};
    const ToolSpec* row = findTool(tool);
    if (!row || row->managesPreviews()) return fail(error, "MCP: unknown tool");
    if (!row->writes()) return fail(error, "MCP: tool is read-only");
    if (!row->deterministic || !row->detachedPreview)
        return fail(error, "MCP: write tool violates deterministic preview contract");

    const Document& live = document;
    out.tool = std::string(tool);
    out.command = std::string(row->command);
    out.entitiesBefore = live.geometry.liveCount();
    out.layersBefore = live.layers.records().size();
    out.selectionBefore = live.selectedEntities.size();

    if (row->route == ToolRoute::Selection) {
        std::unordered_set<std::uint64_t> seen;
        seen.reserve(inputs.size());
        for (const InvocationInput& input : inputs) {
            if (input.kind != InvocationKind::Entity || !live.geometry.exists(input.entity))
                return fail(error, "MCP select_entities accepts only valid native entity ids");
            if (seen.insert(input.entity).second) out.selectedEntitiesAfter.push_back(input.entity);
        }
        out.selectionOnly = true;
        out.valid = true;
        out.documentChanged = false;
        out.entitiesAfter = out.entitiesBefore;
        out.layersAfter = out.layersBefore;
        out.selectionAfter = out.selectedEntitiesAfter.size();
        out.message = "Selection preview: " + std::to_string(out.selectionAfter) + " entity(s)";
        return true;
    }
    if (!commandBacked(*row))
        return fail(error, "MCP: write tool is not backed by a registered CommandRuntime command");

    CommandPlan plan;
    if (!row->plan(*row, inputs, live, plan, error)) return false;
    // Known before anything is copied: an edit in place holds an image of each object it changes.
    if (plan.editsInPlace) {
        const std::vector<std::uint64_t> ids = startingEntities(plan, live);
        const std::uint64_t need = live.geometry.imageBytes(ids);
        if (const auto refused =
                room.refusal("the edit changes " + std::to_string(ids.size()) +
                                 " entities, which its preview would hold in about " + std::to_string(need) + " bytes",
                             need))
            return fail(error, *refused);
    }
    return runPreview(plan, inputs.size(), out, error, room, control);
}

bool Gateway::runPreview(const CommandPlan& plan, std::size_t inputCount, PreviewTransaction& out, std::string* error,
                         const PreviewRoom& room, const CallControl* control) const {
    Document& live = document;
    const std::string& command = out.command;
    // Reading the drawing, keeping its state, preparing it, the command word, each answer, keeping the
    // outcome, giving the drawing back.
    const std::uint64_t stages = 6 + plan.steps.size();
    std::uint64_t done = 0;
    // A stage is reported once the call goes on to it.
    const auto stage = [&](std::string_view next) {
        if (control && control->stop()) return false;
        if (control) control->report(done++, stages, next);
        return true;
    };
    if (!stage("reading the drawing")) return fail(error, kCallCancelled);
    std::string reason;
    std::vector<unsigned char> key, state;
    if (!DocumentCompiler::changeKey(live, key, state, &reason))
        return fail(error, "MCP preview capture failed: " + reason);
    const std::uint64_t transient = previewTransientBytes(state.size());
    if (const auto refused = room.refusal(
            "the preview would need about " + std::to_string(transient) + " bytes while it runs", transient))
        return fail(error, *refused);
    out.baseKey = keyDigest(key);
    if (!stage("keeping the drawing's state")) return fail(error, kCallCancelled);
    try {
        out.base = DocumentCompiler::carry(live, std::move(state), lastBase_, lastBlocksStamp_);
    } catch (const std::exception& e) {
        return fail(error, std::string("MCP preview capture failed: ") + e.what());
    }
    out.baseBlocksStamp = live.blocks.mutationStamp;
    lastBase_ = out.base;
    lastBlocksStamp_ = out.baseBlocksStamp;
    if (!stage("preparing the preview")) return fail(error, kCallCancelled);

    // Kept aside while the command runs: the rest of the document as a copy, the store's stamp, revision
    // and id counter, and the recording the undo history keeps, in whose place the preview records its own.
    Document rest = copyWithoutGeometry(live);
    GeometryStore& store = live.geometry;
    const std::uint64_t historyToken = store.recordingLost() ? 0 : store.recordingToken();
    EntityImages history = store.takeRecording(nextMutationStamp());
    const std::uint64_t stamp = store.mutationStamp, revision = store.revision, nextId = store.nextId;
    // The command sees the document as compiled from its state: no selection, no edit context.
    EntityImages nothing;
    if (!DocumentCompiler::apply(live, out.base.get(), out.baseBlocksStamp, *out.base, nullptr, nothing, &reason)) {
        live.geometry.resumeRecording(historyToken, std::move(history));
        return fail(error, "MCP preview clone failed: " + reason);
    }
    // Gives the document back as it was; the entities the command changed, as it left them, come back.
    const auto takeBack = [&] {
        live.geometry.watchInterrupt(nullptr);
        EntityImages changed = live.geometry.takeRecording(0);
        live.geometry.dropUnchanged(changed);
        changed = live.geometry.exchange(std::move(changed));
        GeometryStore kept = std::move(live.geometry);
        live = std::move(rest);
        live.geometry = std::move(kept);
        live.geometry.mutationStamp = stamp;
        live.geometry.revision = revision;
        live.geometry.nextId = nextId;
        live.geometry.resumeRecording(historyToken, std::move(history));
        return changed;
    };

    // The objects the command starts with: those the inputs name, else the committed selection.
    if (plan.objectsGiven) {
        live.selectedEntities = plan.entities;
        live.selectedBlockInstances = plan.blocks;
    } else if (!plan.noSelection) {
        for (const std::uint64_t id : rest.selectedEntities)
            if (live.geometry.exists(id)) live.selectedEntities.push_back(id);
        for (const std::uint64_t id : rest.selectedBlockInstances)
            if (live.blocks.instance(id)) live.selectedBlockInstances.push_back(id);
    }

    std::string failure;
    try {
        CommandRuntime runtime(live);
        CommandReply reply;
        if (!stage("running " + command)) throw Cancelled{};
        // A cancel stops the command inside its work on the entities, not only between answers.
        if (control) live.geometry.watchInterrupt(control->cancelled);
        reply = runtime.submit(command);
        if (!reply.ok) {
            failure = "MCP command start failed: " + reply.message;
        } else if (reply.action != CommandAction::None) {
            failure = "MCP write tool attempted shell action instead of deterministic document mutation";
        } else if (plan.objectsGiven && !runtime.activeCommand.empty() && runtime.selectedIds.empty() &&
                   runtime.selectedInstances.empty()) {
            failure = "MCP command input failed: " + command + " did not take the objects given: " + runtime.prompt;
        } else {
            failure = runSteps(runtime, plan, inputCount, reply, stage);
        }
        if (!failure.empty() && control && control->stop()) throw Cancelled{};
        live.geometry.watchInterrupt(nullptr);
        if (failure.empty() && !stage("keeping the outcome")) throw Cancelled{};
        if (failure.empty()) {
            try {
                out.result = DocumentCompiler::carry(live, encodeState(live), out.base, out.baseBlocksStamp);
            } catch (const std::exception& e) {
                failure = std::string("MCP preview result capture failed: ") + e.what();
            }
        }
        if (failure.empty()) {
            out.selectedEntitiesAfter = live.selectedEntities;
            out.selectedBlocksAfter = live.selectedBlockInstances;
            out.entitiesAfter = live.geometry.liveCount();
            out.layersAfter = live.layers.records().size();
            out.selectionAfter = live.selectedEntities.size() + live.selectedBlockInstances.size();
            out.message = reply.message;
            if (!plan.newLayerName.empty())
                out.message =
                    "Layer added/current: " + plan.newLayerName + " (#" + std::to_string(live.layers.currentId()) + ")";
        }
    } catch (const Cancelled&) {
        failure = kCallCancelled;
    } catch (...) {
        takeBack();
        throw;
    }
    stage("giving the drawing back");
    out.changed = takeBack();
    if (!failure.empty()) return fail(error, std::move(failure));
    out.documentChanged = !out.changed.empty() || out.result != out.base;
    out.valid = true;
    return true;
}

bool Gateway::dispatchInput(CommandRuntime& runtime, const InvocationInput& input, CommandReply& reply) {
    switch (input.kind) {
        case InvocationKind::Token: reply = runtime.submit(input.value); break;
        case InvocationKind::Point: reply = runtime.point(input.point, std::nullopt); break;
        case InvocationKind::Entity: reply = runtime.entity(input.entity, input.pick); break;
        case InvocationKind::Block: reply = runtime.block(input.block); break;
    }
    return reply.ok;
}

bool Gateway::commit(const PreviewTransaction& preview, std::string* error, const CallControl* control) {
    lastCommit.reset();
    if (!preview.valid) return fail(error, "MCP: preview is not valid");
    Document& live = document;
    CommitUndo undo;
    undo.selectedEntities = live.selectedEntities;
    undo.selectedBlocks = live.selectedBlockInstances;
    undo.selectedImported = live.selectedImported;

    if (preview.selectionOnly) {
        for (const std::uint64_t id : preview.selectedEntitiesAfter)
            if (!live.geometry.exists(id)) return fail(error, "MCP selection preview is stale");
        live.selectedEntities = preview.selectedEntitiesAfter;
        live.selectedBlockInstances.clear();
        live.selectedImported.clear();
        lastCommit = std::move(undo);
        return true;
    }

    const ToolSpec* row = findTool(preview.tool);
    if (!row || row->command != preview.command || !commandBacked(*row))
        return fail(error, "MCP: preview tool contract no longer matches registry");
    const auto stage = [&](std::uint64_t done, std::string_view next) {
        if (control && control->stop()) return false;
        if (control) control->report(done, 3, next);
        return true;
    };
    if (!stage(0, "checking that the drawing did not change")) return fail(error, kCallCancelled);
    std::vector<unsigned char> key;
    std::string reason;
    if (!DocumentCompiler::changeKey(live, key, &reason)) return fail(error, "MCP commit capture failed: " + reason);
    if (keyDigest(key) != preview.baseKey || !preview.base || !preview.result)
        return fail(error, "MCP preview is stale: document changed after preview");
    // The last moment to stop: from here the outcome goes into the drawing whole.
    if (!stage(1, "applying the preview")) return fail(error, kCallCancelled);
    EntityImages images = preview.changed;
    if (!DocumentCompiler::apply(live, preview.base.get(), preview.baseBlocksStamp, *preview.result, nullptr, images,
                                 &reason))
        return fail(error, "MCP commit compile failed: " + reason);
    const std::uint64_t appliedBlocks = live.blocks.mutationStamp;

    stage(2, "recording the undo step");
    const TransactionJournal* journal = session.activeJournal();
    const std::uint64_t stepBefore = journal ? journal->currentSequence() : 0;
    std::string journalError;
    if (!session.commitIfChanged("MCP " + preview.tool, &journalError)) {
        std::string rollbackError;
        DocumentCompiler::apply(live, preview.result.get(), appliedBlocks, *preview.base, nullptr, images,
                                &rollbackError);
        restoreSelection(live, undo);
        std::string text = "MCP journal commit failed: " + journalError;
        if (!rollbackError.empty()) text += "; rollback: " + rollbackError;
        return fail(error, std::move(text));
    }
    journal = session.activeJournal();
    undo.recordedStep = journal && journal->currentSequence() != stepBefore;

    live.clearSelection();
    for (const std::uint64_t id : preview.selectedEntitiesAfter)
        if (live.geometry.exists(id)) live.selectedEntities.push_back(id);
    for (const std::uint64_t id : preview.selectedBlocksAfter)
        if (live.blocks.instance(id)) live.selectedBlockInstances.push_back(id);
    lastCommit = std::move(undo);
    return true;
}

bool Gateway::takeBackLastCommit(std::string* error) {
    std::optional<CommitUndo> undo = std::move(lastCommit);
    lastCommit.reset();
    if (!undo) return true;
    // Only the step this commit recorded is undone: a commit that changed nothing recorded none, and undoing
    // then would take back an older edit.
    std::string reason;
    const bool undone = !undo->recordedStep || session.undo(nullptr, &reason);
    restoreSelection(document, *undo);
    if (!undone) return fail(error, reason.empty() ? "undo failed" : reason);
    return true;
}

bool Gateway::restartFromLive(PreviewTransaction& preview) const {
    if (preview.selectionOnly) return true;
    std::vector<unsigned char> key, state;
    if (!preview.base || !preview.base->stateBytes || !DocumentCompiler::changeKey(document, key, state, nullptr) ||
        state != *preview.base->stateBytes)
        return false;
    preview.baseKey = keyDigest(key);
    preview.baseBlocksStamp = document.blocks.mutationStamp;
    return true;
}

std::uint64_t PreviewTransaction::heldBytes() const {
    std::uint64_t n = sizeof(PreviewTransaction) + tool.capacity() + command.capacity() + message.capacity() +
                      baseKey.capacity() +
                      (selectedEntitiesAfter.capacity() + selectedBlocksAfter.capacity()) * sizeof(std::uint64_t) +
                      changed.heldBytes();
    // The state it started from is the live document's own; the outcome's parts count where they differ.
    if (result && result != base) n += result->heldBytes(base.get());
    return n;
}

// ---- Service ----

std::optional<PreviewSummary> Service::preview(std::string_view tool, std::span<const InvocationInput> inputs,
                                               std::string* error, const CallControl* control) {
    // What stays pending once the oldest are trimmed; the preview runs in what that leaves of the budget.
    std::vector<std::uint64_t> ids;
    ids.reserve(pending.size());
    for (const auto& [id, held] : pending) ids.push_back(id);
    std::sort(ids.begin(), ids.end());
    const std::size_t trimmed = ids.size() > kMaxPendingBeforeStore ? ids.size() - kMaxPendingBeforeStore : 0;
    std::uint64_t kept = 0;
    for (std::size_t i = trimmed; i < ids.size(); ++i) kept += pending.at(ids[i]).heldBytes();
    PreviewTransaction transaction;
    const PreviewRoom room{pendingBudget, kept};
    const bool made = gateway->previewWrite(tool, inputs, transaction, error, room, control);
    // The whole states are gone: their memory goes back to the system, so what the process holds
    // is the live drawing and what stays pending.
    ::malloc_trim(0);
    if (!made) return std::nullopt;
    const std::uint64_t held = transaction.heldBytes();
    if (held > pendingBudget) {
        fail(error, *room.refusal("the preview would hold " + std::to_string(held) + " bytes", held));
        return std::nullopt;
    }
    if (kept + held > pendingBudget) {
        fail(error, "MCP preview budget exceeded: pending previews would hold " + std::to_string(kept + held) +
                        " bytes, more than the " + std::to_string(pendingBudget) +
                        " allowed; commit or discard a pending preview first");
        return std::nullopt;
    }
    trimPending();
    const std::uint64_t id = nextPreviewId == 0 ? 1 : nextPreviewId;
    nextPreviewId = id + 1;
    PreviewSummary summary{id,
                           transaction.entitiesBefore,
                           transaction.entitiesAfter,
                           transaction.layersBefore,
                           transaction.layersAfter,
                           transaction.selectionBefore,
                           transaction.selectionAfter,
                           transaction.documentChanged,
                           transaction.message};
    pending.insert_or_assign(id, std::move(transaction));
    return summary;
}

bool Service::commit(std::uint64_t previewId, std::string* error, const CallControl* control,
                     const std::function<bool(std::string*)>& persist) {
    if (committed.contains(previewId))
        return fail(error, "MCP service: preview " + std::to_string(previewId) + " was already committed");
    const auto it = pending.find(previewId);
    if (it == pending.end() && dropped.contains(previewId))
        return fail(error, "MCP service: preview " + std::to_string(previewId) +
                               " was dropped to make room for newer ones: at most " +
                               std::to_string(kMaxPendingBeforeStore + 1) + " previews stay pending");
    if (it == pending.end()) return fail(error, "MCP service: preview id not found");
    PreviewTransaction transaction = std::move(it->second);
    pending.erase(it);
    std::string reason;
    if (!gateway->commit(transaction, &reason, control)) {
        // A commit the client called off before it began changed nothing: the preview stays pending.
        if (reason == kCallCancelled) pending.emplace(previewId, std::move(transaction));
        return fail(error, std::move(reason));
    }
    if (persist) {
        // The last moment to stop: a cancel that came while the commit was recorded takes it back unsaved.
        if (control && control->stop()) {
            if (!gateway->takeBackLastCommit(&reason))
                return fail(error, "MCP commit cancelled, but taking it back failed: " + reason);
            if (gateway->restartFromLive(transaction)) pending.emplace(previewId, std::move(transaction));
            return fail(error, kCallCancelled);
        }
        if (control) control->report(3, 4, "saving the drawing");
        // A failed save takes its commit back itself.
        if (!persist(&reason)) return fail(error, std::move(reason));
    }
    committed.insert(previewId);
    if (committed.size() > kMaxRememberedDrops) committed.erase(committed.begin());
    return true;
}

bool Service::discard(std::uint64_t previewId) { return pending.erase(previewId) > 0; }

std::uint64_t Service::pendingBytes() const {
    std::uint64_t total = 0;
    for (const auto& [id, held] : pending) total += held.heldBytes();
    return total;
}

void Service::trimPending() {
    while (pending.size() > kMaxPendingBeforeStore) {
        auto oldest = pending.begin();
        for (auto it = pending.begin(); it != pending.end(); ++it)
            if (it->first < oldest->first) oldest = it;
        dropped.insert(oldest->first);
        if (dropped.size() > kMaxRememberedDrops) dropped.erase(dropped.begin());
        pending.erase(oldest);
    }
}

}  // namespace ov::mcp

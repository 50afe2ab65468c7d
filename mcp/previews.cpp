// Write tools as detached previews: the live document is captured, rebuilt as a private copy, and the
// tool's command runs there on the client's typed inputs. A commit applies the outcome only while the live
// document is still in the state the preview started from, and records it as one undo step.
#include <malloc.h>

#include <algorithm>
#include <unordered_set>

#include "core/commands/command_aliases.h"
#include "core/commands/command_runtime.h"
#include "core/document/document_session_controller.h"
#include "mcp/service.h"
#include "mcp/tools.h"

namespace ov::mcp {

namespace {

bool fail(std::string* error, std::string text) {
    if (error) *error = std::move(text);
    return false;
}

bool commandBacked(const ToolSpec& row) {
    return row.effect == 1 && !row.command.empty() && isRuntimeCommand(row.command);
}

void restoreSelection(Document& d, const CommitUndo& undo) {
    d.selectedEntities = undo.selectedEntities;
    d.selectedBlockInstances = undo.selectedBlocks;
    d.selectedImported = undo.selectedImported;
}

}  // namespace

// ---- Gateway ----

std::uint64_t previewTransientBytes(std::uint64_t stateBytes) {
    return (2 + kPreviewCopyBytesPerStateByte) * stateBytes;
}

bool Gateway::previewWrite(std::string_view tool, std::span<const InvocationInput> inputs, PreviewTransaction& out,
                           std::string* error, std::uint64_t transientAllowance) const {
    out = PreviewTransaction{};
    const ToolSpec* row = findTool(tool);
    if (!row) return fail(error, "MCP: unknown tool");
    if (!row->writes) return fail(error, "MCP: tool is read-only");
    if (!row->deterministic || !row->detachedPreview)
        return fail(error, "MCP: write tool violates deterministic preview contract");

    const Document& live = document;
    out.tool = std::string(tool);
    out.command = std::string(row->command);
    out.entitiesBefore = live.geometry.liveCount();
    out.layersBefore = live.layers.records().size();
    out.selectionBefore = live.selectedEntities.size();

    if (row->effect == 2) {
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

    std::string reason;
    RevisionCheckpoint base;
    if (!DocumentCompiler::capture(live, base, &reason)) return fail(error, "MCP preview capture failed: " + reason);
    const std::uint64_t transient = previewTransientBytes(base.nativeBytes.size() + base.stateBytes.size());
    if (transient > transientAllowance)
        return fail(error, "MCP preview budget exceeded: the preview would need about " + std::to_string(transient) +
                               " bytes while it runs, more than the " + std::to_string(transientAllowance) +
                               " bytes the pending previews leave; commit or discard a pending preview first");
    RevisionCheckpoint result;
    {
        // The private copy lives only while the command runs on it.
        Document copy;
        if (!DocumentCompiler::compile(base, copy, &reason)) return fail(error, "MCP preview clone failed: " + reason);
        CommandRuntime runtime(copy);
        CommandReply reply = runtime.submit(out.command);
        if (!reply.ok) return fail(error, "MCP command start failed: " + reply.message);
        if (reply.action != CommandAction::None)
            return fail(error, "MCP write tool attempted shell action instead of deterministic document mutation");
        for (const InvocationInput& input : inputs) {
            if (runtime.activeCommand.empty()) return fail(error, "MCP received extra input after command completed");
            if (!dispatchInput(runtime, input, reply)) return fail(error, "MCP command input failed: " + reply.message);
        }
        if (!runtime.activeCommand.empty()) return fail(error, "MCP preview incomplete: " + runtime.prompt);

        if (!DocumentCompiler::capture(copy, result, &reason))
            return fail(error, "MCP preview result capture failed: " + reason);
        out.selectedEntitiesAfter = copy.selectedEntities;
        out.selectedBlocksAfter = copy.selectedBlockInstances;
        out.entitiesAfter = copy.geometry.liveCount();
        out.layersAfter = copy.layers.records().size();
        out.selectionAfter = copy.selectedEntities.size() + copy.selectedBlockInstances.size();
        out.message = reply.message;
    }
    out.documentChanged = !base.sameState(result);
    out.base = liveDigest(base);
    out.result = HeldCheckpoint::between(base, std::move(result));
    out.valid = true;
    return true;
}

RevisionCheckpoint Gateway::liveDigest(RevisionCheckpoint& capture) const {
    std::vector<unsigned char> key;
    if (!DocumentCompiler::changeKey(document, key, nullptr)) return stateDigest(capture);
    if (!digest_ || key != digestKey_) {
        digest_ = stateDigest(capture);
        digestKey_ = std::move(key);
    }
    return *digest_;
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

bool Gateway::commit(const PreviewTransaction& preview, std::string* error) {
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
    RevisionCheckpoint now;
    std::string reason;
    if (!DocumentCompiler::capture(live, now, &reason)) return fail(error, "MCP commit capture failed: " + reason);
    // The live bytes are the preview's starting bytes; the outcome is rebuilt over them.
    RevisionCheckpoint result;
    if (!liveDigest(now).sameState(preview.base) || !preview.result.rebuild(now, result))
        return fail(error, "MCP preview is stale: document changed after preview");
    if (!DocumentCompiler::compile(result, live, &reason)) return fail(error, "MCP commit compile failed: " + reason);

    const TransactionJournal* journal = session.activeJournal();
    const std::uint64_t stepBefore = journal ? journal->currentSequence() : 0;
    std::string journalError;
    if (!session.commitIfChanged("MCP " + preview.tool, &journalError)) {
        std::string rollbackError;
        DocumentCompiler::compile(now, live, &rollbackError);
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

std::uint64_t PreviewTransaction::heldBytes() const {
    return sizeof(PreviewTransaction) + tool.capacity() + command.capacity() + message.capacity() +
           (selectedEntitiesAfter.capacity() + selectedBlocksAfter.capacity()) * sizeof(std::uint64_t) +
           result.heldBytes();
}

// ---- Service ----

std::optional<PreviewSummary> Service::preview(std::string_view tool, std::span<const InvocationInput> inputs,
                                               std::string* error) {
    // What stays pending once the oldest are trimmed; the preview runs in what that leaves of the budget.
    std::vector<std::uint64_t> ids;
    ids.reserve(pending.size());
    for (const auto& [id, held] : pending) ids.push_back(id);
    std::sort(ids.begin(), ids.end());
    const std::size_t trimmed = ids.size() > kMaxPendingBeforeStore ? ids.size() - kMaxPendingBeforeStore : 0;
    std::uint64_t kept = 0;
    for (std::size_t i = trimmed; i < ids.size(); ++i) kept += pending.at(ids[i]).heldBytes();
    PreviewTransaction transaction;
    const bool made =
        gateway->previewWrite(tool, inputs, transaction, error, pendingBudget > kept ? pendingBudget - kept : 0);
    // The copy and the whole states are gone: their memory goes back to the system, so what the process holds
    // is the live drawing and what stays pending.
    ::malloc_trim(0);
    if (!made) return std::nullopt;
    const std::uint64_t total = kept + transaction.heldBytes();
    if (total > pendingBudget) {
        fail(error, "MCP preview budget exceeded: pending previews would hold " + std::to_string(total) +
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

bool Service::commit(std::uint64_t previewId, std::string* error) {
    const auto it = pending.find(previewId);
    if (it == pending.end()) return fail(error, "MCP service: preview id not found");
    const PreviewTransaction transaction = std::move(it->second);
    pending.erase(it);
    return gateway->commit(transaction, error);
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
        pending.erase(oldest);
    }
}

}  // namespace ov::mcp

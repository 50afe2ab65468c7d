// The layer-property import: a working list merged record by record, checked by the layer table itself on a
// copy, and only then put in place; the source file read into a scratch document for its layer table.

#include "app/flows/layer_import.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "core/document/document.h"
#include "core/geometry/ascii_text.h"
#include "import/dwg/dwg_import.h"

namespace ov::layer_import {

namespace {

// The table cannot hold this id, so the largest one handed out is one below it.
constexpr std::uint32_t kNoLayerId = 0xFFFFFFFFu;
constexpr std::size_t kMaxNameBytes = 255;
constexpr int kMaxRenameSuffix = 99999;

bool fail(std::string* error, std::string message) {
    if (error) *error = std::move(message);
    return false;
}

bool acceptableName(const std::string& name) {
    return !name.empty() && name.size() <= kMaxNameBytes && name.find('\n') == std::string::npos &&
           name.find('\r') == std::string::npos;
}

}  // namespace

bool merge(LayerTable& target, const std::vector<LayerRecord>& source, Conflict rule, Report* report,
           std::string* error) {
    std::vector<LayerRecord> working = target.records();
    // Name key -> place in the working list; keys are unique there, so this finds what a front-to-back walk
    // would find, and its keys are the taken names.
    std::unordered_map<std::string, std::size_t> taken;
    std::uint32_t largest = 0;
    for (std::size_t i = 0; i < working.size(); ++i) {
        taken.emplace(upperAscii(working[i].name), i);
        largest = std::max(largest, working[i].id);
    }
    std::uint32_t nextId = largest == kNoLayerId ? kNoLayerId : std::max<std::uint32_t>(largest + 1, 1);
    const std::uint32_t current = target.currentId();
    std::unordered_set<std::string> seen;
    Report counts;

    const auto append = [&](LayerRecord record, std::string key) {
        if (nextId == kNoLayerId) return false;
        record.id = nextId++;
        taken.emplace(std::move(key), working.size());
        working.push_back(std::move(record));
        ++counts.added;
        return true;
    };

    for (const LayerRecord& incoming : source) {
        std::string key = upperAscii(incoming.name);
        if (!acceptableName(incoming.name) || !seen.insert(key).second)
            return fail(error, "Invalid or duplicate source layer name");
        const auto found = taken.find(key);
        if (found == taken.end()) {
            if (!append(incoming, std::move(key))) return fail(error, "Layer ID capacity exceeded");
            continue;
        }
        if (rule == Conflict::Keep) {
            ++counts.kept;
        } else if (rule == Conflict::Replace) {
            LayerRecord& into = working[found->second];
            if (into.id == current && (!incoming.on || incoming.frozen))
                return fail(error,
                            "Source turns off or freezes the current layer; switch current layer before replacing");
            const std::uint32_t id = into.id;
            into = incoming;
            into.id = id;
            ++counts.replaced;
        } else {
            std::string candidateKey;
            int n = 1;
            for (; n <= kMaxRenameSuffix; ++n) {
                candidateKey = key + "_IMPORTED_" + std::to_string(n);
                if (taken.count(candidateKey) == 0) break;
            }
            if (n > kMaxRenameSuffix) return fail(error, "Cannot find free imported layer name");
            LayerRecord renamed = incoming;
            renamed.name += "_IMPORTED_" + std::to_string(n);
            if (!append(std::move(renamed), std::move(candidateKey))) return fail(error, "Layer ID capacity exceeded");
            ++counts.renamed;
        }
    }

    LayerTable merged = target;
    if (!merged.replace(std::move(working), current)) return fail(error, "Layer merge validation failed");
    target = std::move(merged);
    if (report) *report = counts;
    return true;
}

bool importFile(Document& document, const std::filesystem::path& path, Conflict rule, Report* report,
                std::string* error, const std::atomic<bool>* cancel) {
    const std::string extension = lowerAscii(path.extension().string());
    if (extension != ".dwg" && extension != ".dxf") return fail(error, "Select a DWG or DXF file");

    Document scratch;
    DwgImportOptions options;
    // Only the layer table is wanted: no copy of the source goes into the version store.
    options.snapshotSource = false;
    options.cancel = cancel;
    DwgValidationReport validation;
    std::string message;  // the caller's text is written only on failure
    // An importer that throws (a hostile file past its budget) leaves through the caller, as the import does.
    const bool imported = extension == ".dwg" ? DwgImport::importFile(scratch, path, options, &validation, &message)
                                              : DwgImport::importDxf(scratch, path, options, &validation, &message);
    if (!imported) return fail(error, message.empty() ? "CAD import failed without a message" : message);
    if (!merge(document.layers, scratch.layers.records(), rule, report, error)) return false;
    // The linetypes the source drawing defined for its layers come along where this drawing has none of the name,
    // so the layers draw as they did there.
    for (const LayerRecord& layer : scratch.layers.records()) {
        const LinetypeDefinition* own = scratch.linetypes.own(layer.linetype);
        if (!own || document.linetypes.own(own->name)) continue;
        document.linetypes.define(std::string(own->name), std::string(own->description),
                                  std::vector<double>(own->pattern.begin(), own->pattern.end()));
    }
    return true;
}

}  // namespace ov::layer_import

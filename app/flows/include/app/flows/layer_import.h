#pragma once
// The "layer properties only" import: the layer table of a DWG or DXF drawing merged into the open drawing's
// layer table under one conflict rule. Geometry, blocks and settings of the source are not taken over. Both
// calls work on copies and change the target in one step at the end, so a failure leaves it as it was.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/drawing/layer_table.h"

namespace ov {

struct Document;

namespace layer_import {

// What happens to a source layer whose name (ASCII case folded) is already taken in the target.
enum class Conflict : std::uint32_t {
    Keep = 0,     // the target layer stays; the source layer is dropped
    Replace = 1,  // the target layer takes the source's properties and name, keeping its id and place
    Rename = 2,   // the source layer is added under NAME_IMPORTED_n; any other value acts the same
};

struct Report {
    std::uint64_t added = 0;     // new layers, renamed ones included
    std::uint64_t replaced = 0;  // target layers overwritten under Replace
    std::uint64_t kept = 0;      // source layers dropped under Keep
    std::uint64_t renamed = 0;   // new layers under a new name (each also counted in added)
};

// Merges `source` into `target`. New layers take consecutive ids from one past the target's largest id; the
// source's ids are ignored. True on success (counters to `report` when given, the current layer unchanged);
// false with one message in `error` when given, `target` and `report` untouched. `error` is never written on
// success.
bool merge(LayerTable& target, const std::vector<LayerRecord>& source, Conflict rule, Report* report,
           std::string* error);

// Reads the layer table of a .dwg or .dxf file (extension in any case) through the CAD import into a scratch
// document and merges it into document.layers; nothing else of the document changes. Results as for merge;
// an import failure gives the import's own message. An exception of the import (a file past its budget, a
// cancel once `cancel` is set) reaches the caller, with the document untouched.
bool importFile(Document& document, const std::filesystem::path& path, Conflict rule, Report* report,
                std::string* error, const std::atomic<bool>* cancel = nullptr);

}  // namespace layer_import
}  // namespace ov

/*
 * Copies the layers, blocks and entities of a child stage into a host stage, so that the child's
 * top-level entities become contents of a chosen host block. Layers go first, because entities are
 * renumbered through the layer map built there; block indices shift by the host's old block count.
 * Handles and block names carry the child's source id, and layer names the target block's name, to
 * keep them apart from the host's. Checks run along the way, so a failure can leave the host
 * partly extended.
 */
#include "import/dwg/xref_graft.h"

#include <cstdint>
#include <cstdio>
#include <unordered_map>
#include <utility>
#include <vector>

namespace ov {

namespace {

// The limits of a staging file, so a grafted host stays readable as one.
constexpr std::size_t kMaxLayers = 100000;
constexpr std::size_t kMaxBlocks = 500000;
constexpr std::size_t kMaxEntities = 5000000;

bool fail(std::string* error, const char* message) {
    if (error) *error = message;
    return false;
}

std::string lowerAscii(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// Pads to sixteen digits, so 255 gives 00000000000000ff; the seventeenth byte holds the
// terminator.
std::string hex16(std::uint64_t v) {
    char buf[17];
    std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(v));
    return buf;
}

}  // namespace

// An empty handle stays empty instead of becoming a bare prefix that several entities would share.
// Otherwise name space "ff" and handle "2A" give "XRff:2A".
std::string xrefHandle(std::string_view nameSpace, std::string_view handle) {
    if (handle.empty()) return {};
    std::string out = "XR";
    out += nameSpace;
    out += ':';
    out += handle;
    return out;
}

bool graftXrefStage(DwgStagingDocument& host, std::size_t targetBlock, const DwgStagingDocument& child,
                    std::string* error) {
    if (targetBlock >= host.blocks.size()) return fail(error, "XREF graft target block is invalid");
    const std::string nameSpace = hex16(child.sourceId);
    // This reference can dangle once host.blocks grows; prefix takes its own copy before that.
    const std::string& targetName = host.blocks[targetBlock].name;
    const std::string prefix = targetName.empty() ? "XREF_" + nameSpace : targetName;

    // Keys are lower-cased in ASCII, so names that differ only in such case count as one layer,
    // and the first host layer keeps the key.
    std::unordered_map<std::string, std::size_t> layerByName;
    layerByName.reserve(host.layers.size() + child.layers.size());
    for (std::size_t i = 0; i < host.layers.size(); ++i) layerByName.emplace(lowerAscii(host.layers[i].name), i);
    std::vector<std::uint32_t> layerMap;
    layerMap.reserve(child.layers.size());
    for (const DwgStagedLayer& layer : child.layers) {
        std::string name = prefix + "|" + layer.name;
        std::string key = lowerAscii(name);
        // A layer already present under the prefixed name is reused with the host's properties,
        // and the child's copy is dropped. This also joins child layers whose names differ only in
        // case.
        if (const auto found = layerByName.find(key); found != layerByName.end()) {
            layerMap.push_back(static_cast<std::uint32_t>(found->second));
            continue;
        }
        if (host.layers.size() >= kMaxLayers) return fail(error, "XREF graft layer limit exceeded");
        DwgStagedLayer copy = layer;
        copy.name = std::move(name);
        // The size before the append is the index the new layer will get, so both maps must be
        // filled before push_back.
        layerByName.emplace(std::move(key), host.layers.size());
        layerMap.push_back(static_cast<std::uint32_t>(host.layers.size()));
        host.layers.push_back(std::move(copy));
    }

    if (host.blocks.size() + child.blocks.size() > kMaxBlocks) return fail(error, "XREF graft block limit exceeded");
    const std::size_t firstBlock = host.blocks.size();
    const auto childBlocks = static_cast<std::int64_t>(child.blocks.size());
    host.blocks.reserve(host.blocks.size() + child.blocks.size());
    for (const DwgStagedBlock& block : child.blocks) {
        DwgStagedBlock copy = block;
        // A negative dynamicSource refers to nothing and stays as it is. Others are child indices:
        // with 10 host blocks, source 2 becomes 12.
        if (copy.dynamicSource >= 0) {
            if (copy.dynamicSource >= childBlocks)
                return fail(error, "XREF child definition references invalid dynamic source");
            copy.dynamicSource += static_cast<std::int32_t>(firstBlock);
        }
        copy.name = "XR$" + nameSpace + "$" + block.name;
        copy.handle = xrefHandle(nameSpace, block.handle);
        host.blocks.push_back(std::move(copy));
    }

    const std::size_t total = host.entities.size() + child.entities.size();
    if (total > kMaxEntities) return fail(error, "XREF graft entity limit exceeded");
    if (host.entities.capacity() < total) host.entities.reserve(total);
    const auto hostBlock = [firstBlock](std::int32_t i) { return static_cast<std::int32_t>(firstBlock) + i; };
    for (const DwgStagedEntity& entity : child.entities) {
        DwgStagedEntity copy = entity;
        // Guards the lookup in layerMap, which has one entry for each child layer.
        if (copy.layer >= child.layers.size()) return fail(error, "XREF child references invalid layer");
        copy.layer = layerMap[copy.layer];
        // A top-level entity moves into the target block, whose index is already the host's and
        // must not be shifted. An owner inside the child is shifted: with 10 host blocks, owner 3
        // becomes 13.
        if (copy.ownerBlock < 0) {
            copy.ownerBlock = static_cast<std::int32_t>(targetBlock);
        } else if (copy.ownerBlock >= childBlocks) {
            return fail(error, "XREF child references invalid owner block");
        } else {
            copy.ownerBlock = hostBlock(copy.ownerBlock);
        }
        // Negative means no referenced block; the value is kept unshifted.
        if (copy.block >= 0) {
            if (copy.block >= childBlocks) return fail(error, "XREF child INSERT references invalid block");
            copy.block = hostBlock(copy.block);
        }
        copy.handle = xrefHandle(nameSpace, entity.handle);
        if (copy.dynamicRootBlock >= 0) {
            if (copy.dynamicRootBlock >= childBlocks)
                return fail(error, "XREF child INSERT references invalid dynamic source");
            copy.dynamicRootBlock = hostBlock(copy.dynamicRootBlock);
        }
        copy.styleFlag = true;
        host.entities.push_back(std::move(copy));
    }
    return true;
}

}  // namespace ov

#pragma once
// Small drawings for the selection tests: a document with one layer of each state, styles on them, block
// shorthands, a host with a reference registry. Imported drawings are real staged ones (test_support/staged_store.h).

#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <memory>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "core/document/document.h"
#include "core/document/dwg_semantic_store.h"
#include "core/drawing/xref_domain.h"

namespace ov::testing {

inline constexpr double kPi = std::numbers::pi;

// Layer ids of LayeredDocument.
struct Layers {
    std::uint32_t on = 0, off = 0, frozen = 0, locked = 0;
};

inline Layers addStateLayers(Document& doc) {
    Layers l;
    l.on = 0;
    l.off = *doc.layers.create("OFF");
    l.frozen = *doc.layers.create("FROZEN");
    l.locked = *doc.layers.create("LOCKED");
    doc.layers.setOn(l.off, false);
    doc.layers.setFrozen(l.frozen, true);
    doc.layers.setLocked(l.locked, true);
    return l;
}

inline EntityStyle styleOn(std::uint32_t layer, std::uint16_t extraFlags = 0) {
    EntityStyle s;
    s.layer = layer;
    s.flags = static_cast<std::uint16_t>(s.flags | extraFlags);
    return s;
}

inline EntityStyle prototypeOn(std::uint32_t layer) { return styleOn(layer, style_flags::kComponentOnly); }

inline AffineFunction2D similarity(Vec2 origin, double angle, double scale, bool mirror = false) {
    const Vec2 x{std::cos(angle) * scale, std::sin(angle) * scale};
    Vec2 y{-x.y, x.x};
    if (mirror) y = -y;
    return {origin, x, y};
}

inline AffineFunction2D translation(Vec2 d) { return {d, {1, 0}, {0, 1}}; }

inline std::vector<Vec2> rectangle(double x0, double y0, double x1, double y1) {
    return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
}

// A host drawing holding its own reference registry, as an imported drawing with references does.
struct XrefHost {
    std::shared_ptr<Document> host = std::make_shared<Document>();
    std::shared_ptr<XrefRegistry> registry = std::make_shared<XrefRegistry>();
    std::uint32_t refDefinition = 0;

    XrefHost() {
        host->xrefRegistry = registry;
        host->xrefOwnerRegistry = registry;
        refDefinition = host->blocks.defineEmpty("XREF", "", {0, 0});
        host->blocks.setDefinitionExternalReference(refDefinition, true, false, "/orv-nowhere/ref.dwg");
    }
    // A loaded referenced drawing under a path of its own.
    std::uint64_t addDrawing(const std::string& name, std::shared_ptr<Document> drawing) {
        return registry->registerLoaded("/orv-nowhere/" + name + ".dwg", std::move(drawing), 1);
    }
    std::uint64_t addUnloaded(const std::string& name) {
        return registry->registerUnavailable("/orv-nowhere/" + name + ".dwg", XrefAssetState::Unloaded);
    }
    // A host instance of the reference definition standing for placements with this handle.
    std::uint64_t addProxy(const std::string& handle, const AffineFunction2D& world) {
        return host->blocks.instantiate(refDefinition, world, 0, 0, handle);
    }
    // Adds the edge straight to the graph (the registry refuses cycles; tests build them on purpose).
    std::uint64_t place(XrefPlacementEdge edge, bool force = false) {
        if (!force) return registry->addPlacement(std::move(edge));
        edge.id = registry->graph.nextId++;
        registry->graph.placements.push_back(edge);
        return edge.id;
    }
};

inline XrefPlacementEdge edgeTo(std::uint64_t parent, std::uint64_t child, const std::string& handle,
                                const AffineFunction2D& transform) {
    XrefPlacementEdge e;
    e.parentAssetId = parent;
    e.childAssetId = child;
    e.sourceHandle = handle;
    e.transform = transform;
    return e;
}

}  // namespace ov::testing

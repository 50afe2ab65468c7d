#pragma once
// Real imported drawings for consumer tests: a staged drawing written in code and kept as the semantic store
// the DWG import would make of it. Tests that use it link the DWG import library.
//
// Every adder returns the staged entity index (its semantic id is dwgSemanticId of it); an entity goes to
// model space unless its Look names a definition made by block().

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "import/dwg/semantic_store.h"

namespace ov::testing {

// Where an entity goes and how it looks: the owning definition (-1 model space), the staged layer and an
// own colour (ByLayer when none).
struct Look {
    std::int32_t block = -1;
    std::uint32_t layer = 0;
    std::optional<std::uint32_t> color;

    Look() = default;
    Look(std::int32_t inBlock, std::uint32_t onLayer = 0, std::optional<std::uint32_t> ownColor = {})
        : block(inBlock), layer(onLayer), color(ownColor) {}
    // Model space, in an own colour.
    static Look colored(std::uint32_t rgb, std::uint32_t onLayer = 0) { return Look(-1, onLayer, rgb); }
};

class StagedDrawing {
public:
    DwgStagingDocument stage;
    std::vector<std::uint32_t> layerIds;  // document layer id of every staged layer

    // One staged layer "0", white, mapped to document layer documentLayer.
    explicit StagedDrawing(std::uint32_t documentLayer = 0) {
        stage.sourceId = 0x5ea;
        addLayer("0", 0xFFFFFF, documentLayer);
    }

    std::uint32_t addLayer(const std::string& name, std::uint32_t color, std::uint32_t documentLayer) {
        DwgStagedLayer l;
        l.name = name;
        l.color = color;
        stage.layers.push_back(l);
        layerIds.push_back(documentLayer);
        return static_cast<std::uint32_t>(stage.layers.size() - 1);
    }

    DwgStagedEntity& operator[](std::size_t i) { return stage.entities.at(i); }

    std::size_t line(Vec2 a, Vec2 b, const Look& look = {}) {
        DwgStagedEntity& e = add(dwg_staged::kLine, look);
        e.point = a;
        e.endPoint = b;
        return last();
    }
    std::size_t point(Vec2 p, const Look& look = {}) {
        add(dwg_staged::kPoint, look).point = p;
        return last();
    }
    std::size_t circle(Vec2 centre, double radius, const Look& look = {}) {
        DwgStagedEntity& e = add(dwg_staged::kCircle, look);
        e.point = centre;
        e.radius = radius;
        return last();
    }
    // Angles in radians, counter-clockwise from start to end.
    std::size_t arc(Vec2 centre, double radius, double start, double end, const Look& look = {}) {
        DwgStagedEntity& e = add(dwg_staged::kArc, look);
        e.point = centre;
        e.radius = radius;
        e.startAngle = start;
        e.endAngle = end;
        return last();
    }
    // Bulges, when given, one per vertex.
    std::size_t polyline(std::vector<Vec2> vertices, bool closed, const Look& look = {},
                         std::vector<double> bulges = {}) {
        DwgStagedEntity& e = add(dwg_staged::kPolyline, look);
        if (bulges.empty()) bulges.assign(vertices.size(), 0.0);
        e.vertices = std::move(vertices);
        e.bulges = std::move(bulges);
        e.closed = closed;
        return last();
    }
    std::size_t spline(const SplineData& s, const Look& look = {}) {
        DwgStagedEntity& e = add(dwg_staged::kPolyline, look);
        e.spline = s;
        e.vertices = s.controlPoints;
        e.bulges.assign(e.vertices.size(), 0.0);
        return last();
    }
    // A TEXT (or an MTEXT); width 0 lets the box follow the string's length.
    std::size_t text(Vec2 at, const std::string& value, double height, const Look& look = {}, double rotation = 0,
                     double width = 0, bool mtext = false) {
        DwgStagedEntity& e = add(mtext ? dwg_staged::kMText : dwg_staged::kText, look);
        e.point = at;
        e.text = value;
        e.height = height;
        e.rotation = rotation;
        e.widthFactor = width;
        return last();
    }
    // Outline loops, each a primitive of its own.
    std::size_t loops(std::vector<std::vector<Vec2>> loops, bool closed, const Look& look = {}) {
        DwgStagedEntity& e = add(dwg_staged::kOutlineLoops, look);
        e.loops = std::move(loops);
        e.closed = closed;
        return last();
    }
    // A hatch in its own frame at the origin; solid, or with the given pattern families.
    std::size_t hatch(std::vector<std::vector<Vec2>> loops, bool solid, const Look& look = {},
                      std::vector<DwgStagedHatchLine> families = {}) {
        DwgStagedEntity& e = add(dwg_staged::kHatch, look);
        e.loops = std::move(loops);
        e.hatchSolid = solid;
        e.hatchPattern = solid ? "SOLID" : "USER";
        e.hatchLines = std::move(families);
        return last();
    }

    // A new, empty block definition; its index is what Look::block and insert() take.
    std::int32_t block(const std::string& name, Vec2 base = {}) {
        DwgStagedBlock b;
        b.name = name;
        b.basePoint = base;
        stage.blocks.push_back(b);
        return static_cast<std::int32_t>(stage.blocks.size() - 1);
    }
    // An attribute definition of the block: a TEXT with a tag, shown as its default unless an insert
    // carries an attribute of that tag.
    std::size_t attributeDefinition(std::int32_t definition, const std::string& tag, const std::string& fallback,
                                    Vec2 at, double height) {
        Look look;
        look.block = definition;
        const std::size_t i = text(at, fallback, height, look);
        stage.entities[i].isAttributeDefinition = true;
        stage.entities[i].attributeTag = tag;
        return i;
    }
    // A reference of the definition at `at`; rotation in radians, uniform scale.
    std::size_t insert(std::int32_t definition, Vec2 at, const Look& look = {}, double scale = 1, double rotation = 0) {
        DwgStagedEntity& e = add(dwg_staged::kInsert, look);
        e.block = definition;
        e.point = at;
        e.scaleX = e.scaleY = scale;
        e.rotation = rotation;
        return last();
    }
    // An arrayed reference: columns x rows cells, spaced in the reference's own axes.
    std::size_t array(std::int32_t definition, Vec2 at, std::int32_t columns, std::int32_t rows, double columnSpacing,
                      double rowSpacing, const Look& look = {}) {
        const std::size_t i = insert(definition, at, look);
        DwgStagedEntity& e = stage.entities[i];
        e.columns = columns;
        e.rows = rows;
        e.columnSpacing = columnSpacing;
        e.rowSpacing = rowSpacing;
        return i;
    }
    // Clips the reference to the polygon, given in definition coordinates; inverted keeps what lies outside.
    void clip(std::size_t reference, const std::vector<Vec2>& polygon, bool inverted = false) {
        stage.entities.at(reference).clip = normalizeClipRegion(true, inverted, polygon, 1);
    }
    // An attribute value of the reference for the definition's tag.
    void attribute(std::size_t reference, const std::string& tag, const std::string& value) {
        DwgStagedAttribute a;
        a.tag = tag;
        a.value = value;
        stage.entities.at(reference).attributes.push_back(a);
    }

    // The semantic store of a copy of the drawing; an empty pointer (with *error) when the store refuses it.
    std::shared_ptr<DwgStagedSemanticStore> store(std::string* error = nullptr) const {
        return DwgStagedSemanticStore::create(stage, layerIds, error);
    }

private:
    DwgStagedEntity& add(std::uint8_t type, const Look& look) {
        DwgStagedEntity& e = stage.entities.emplace_back();
        e.type = type;
        e.ownerBlock = look.block;
        e.layer = look.layer;
        if (look.color) {
            e.colorByLayer = false;
            e.color = *look.color;
        }
        return e;
    }
    std::size_t last() const { return stage.entities.size() - 1; }
};

// Model-space lines of one staged layer "0", mapped to the document layer id given.
inline std::shared_ptr<DwgSemanticStore> stagedLineStore(const std::vector<std::pair<Vec2, Vec2>>& lines,
                                                         std::uint32_t layerId = 0) {
    StagedDrawing d(layerId);
    for (const auto& [a, b] : lines) d.line(a, b);
    return d.store();
}

}  // namespace ov::testing

#pragma once
// The in-memory form of a DWG drawing as the DWG bridge stages it: layers, block definitions and entities,
// referring to each other by index. Plain values with member-wise copy and move; a copy owns its own vectors,
// strings, spline and clip region.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/drawing/drawing_linetypes.h"
#include "core/geometry/clip_core.h"
#include "core/geometry/entity.h"
#include "core/geometry/types.h"

namespace ov {

struct DwgStagedLayer {
    std::string name = "0";
    std::uint32_t color = 0xFFFFFF;  // 0xRRGGBB in the low three bytes
    bool on = true;
    bool frozen = false;
    bool locked = false;
    bool plottable = true;
    std::string linetype = "Continuous";
    std::int16_t aci = -32768;  // -255..255, or -32768 for none
    bool hasTrueColor = false;
    std::int16_t lineweight = -3;  // hundredths of a millimetre; -3 default
    std::uint8_t transparency = 0;
    std::string plotStyleHandle;

    friend bool operator==(const DwgStagedLayer&, const DwgStagedLayer&) = default;
};

struct DwgStagedBlock {
    std::string name;
    Vec2 basePoint;
    std::string handle;
    bool isXref = false;
    bool isOverlay = false;
    std::string xrefPath;
    std::int32_t dynamicSource = -1;  // the dynamic definition this anonymous one is a variant of

    friend bool operator==(const DwgStagedBlock&, const DwgStagedBlock&) = default;
};

struct DwgStagedAttribute {
    std::string tag;
    std::string value;
    bool hasPlacement = false;
    Vec2 position;
    double height = 0.0;
    double rotation = 0.0;
    double widthFactor = 0.0;
    // Justification modes and the second alignment point as staged; the reader has moved `position` to the
    // anchor they name and turned an aligned or fit attribute along its baseline.
    std::uint8_t horizontal = 0;
    std::uint8_t vertical = 0;
    Vec2 alignmentPoint;
    // Block-local placement of the attribute definition's text; set by the attribute resolution.
    bool hasLocalTransform = false;
    AffineFunction2D localTransform;

    friend bool operator==(const DwgStagedAttribute&, const DwgStagedAttribute&) = default;
};

struct DwgStagedHatchLine {
    double angle = 0.0;
    Vec2 origin;
    Vec2 offset;
    std::vector<double> dashes;

    friend bool operator==(const DwgStagedHatchLine&, const DwgStagedHatchLine&) = default;
};

// What a block insert that stands for a DIMENSION measures: its kind (the DIMENSION type, 0 linear to 6
// ordinate) and the three points a dimension entity keeps, as the DXF import reads them.
struct DwgStagedDimension {
    std::uint8_t kind = 0;
    Vec2 first;
    Vec2 second;
    Vec2 location;

    friend bool operator==(const DwgStagedDimension&, const DwgStagedDimension&) = default;
};

// Entity kinds of DwgStagedEntity::type (the staging file carries the same codes).
namespace dwg_staged {
inline constexpr std::uint8_t kLine = 1;
inline constexpr std::uint8_t kPoint = 2;
inline constexpr std::uint8_t kCircle = 3;
inline constexpr std::uint8_t kArc = 4;
inline constexpr std::uint8_t kPolyline = 5;
inline constexpr std::uint8_t kText = 6;
inline constexpr std::uint8_t kMText = 7;
inline constexpr std::uint8_t kInsert = 8;
inline constexpr std::uint8_t kOutlineLoops = 9;
inline constexpr std::uint8_t kHatch = 10;
inline constexpr std::uint8_t kViewport = 11;
}  // namespace dwg_staged

// One record serves every kind; each kind uses the members its payload names and leaves the rest alone.
struct DwgStagedEntity {
    std::uint8_t type = dwg_staged::kLine;
    std::uint32_t layer = 0;
    std::uint32_t color = 0xFFFFFF;
    bool colorByLayer = true;
    bool linetypeByLayer = true;
    std::uint16_t linetype = 0;  // a catalogue code 0..22, or a code of the drawing's own table
    double linetypeScale = 1.0;
    std::int32_t ownerBlock = -1;  // negative: model space
    std::string handle;
    bool styleFlag = false;  // content grafted from an external reference; never in the file

    Vec2 point;
    Vec2 endPoint;
    double radius = 0.0;
    double startAngle = 0.0;
    double endAngle = 0.0;

    std::vector<Vec2> vertices;
    std::vector<double> bulges;
    std::optional<SplineData> spline;
    // Staged as the fit points of a spline with its end tangents ((0, 0) for none); the reader then holds
    // the interpolated curve in `spline` and its sampled points in `vertices`.
    bool fitPoints = false;
    Vec2 startTangent;
    Vec2 endTangent;

    std::vector<std::vector<Vec2>> loops;
    bool closed = false;

    std::string text;  // as written, with its codes (paragraph breaks as line feeds)
    std::string fontName;
    bool isAttributeDefinition = false;
    std::string attributeTag;
    std::vector<DwgStagedAttribute> attributes;

    double height = 0.0;  // text height; a viewport's paper height
    double rotation = 0.0;
    double widthFactor = 0.0;  // text width factor; a viewport's paper width
    // How a text sits on its point. A single-line text keeps its justification modes and its second alignment
    // point as staged (the reader has moved `point` to the anchor they name and turned an aligned or fit text
    // along its baseline); a paragraph text its attachment point 1..9 and the factor of its line spacing.
    std::uint8_t textHorizontal = 0;
    std::uint8_t textVertical = 0;
    Vec2 alignmentPoint;
    std::uint8_t attachment = 1;
    double referenceWidth = 0.0;  // a paragraph's wrapping width; an aligned or fit text's baseline length
    double lineSpacingFactor = 1.0;

    std::int32_t block = -1;
    std::int32_t dynamicRootBlock = -1;
    double scaleX = 1.0;
    double scaleY = 1.0;
    Vec2 axisX{1, 0};
    Vec2 axisY{0, 1};
    std::int32_t columns = 1;
    std::int32_t rows = 1;
    double columnSpacing = 0.0;
    double rowSpacing = 0.0;
    ClipRegion clip;
    std::optional<DwgStagedDimension> dimension;  // the insert places the block of a DIMENSION

    std::string hatchPattern;
    bool hatchSolid = false;
    double hatchScale = 1.0;
    double hatchAngle = 0.0;
    std::vector<DwgStagedHatchLine> hatchLines;

    Vec2 viewCenter;
    Vec2 viewTarget;
    double viewTargetZ = 0.0;
    std::array<double, 3> viewDirection{0.0, 0.0, 1.0};
    double viewHeight = 0.0;
    double twistAngle = 0.0;
    bool viewportOn = true;
    std::uint32_t viewportId = 0;
    std::uint32_t viewportStatus = 1;
    Vec2 snapBase;
    Vec2 snapSpacing{10, 10};
    Vec2 gridSpacing{10, 10};
    std::uint32_t statusFlags = 0;
    std::uint8_t renderMode = 0;
    std::vector<std::string> frozenLayers;
    std::string clipBoundaryHandle;
};

// The dimension settings of the drawing's header, lengths in millimetres, each only when the file has it.
struct DwgStagedDimensionHeader {
    std::optional<double> textHeight, arrowSize, extOffset, extOverrun, tickSize, scale;
    std::optional<std::int32_t> decimals;

    friend bool operator==(const DwgStagedDimensionHeader&, const DwgStagedDimensionHeader&) = default;
};

struct DwgStagingDocument {
    std::uint64_t requestId = 0;
    std::uint64_t sourceId = 0;
    std::vector<DwgStagedLayer> layers;
    std::vector<DwgStagedBlock> blocks;
    std::vector<DwgStagedEntity> entities;
    double ltScale = 1.0;
    double celtScale = 1.0;
    // The drawing's own linetypes as the DXF import defines a drawing's (dashes in millimetres), whose codes
    // the entities carry, and its dimension settings.
    DrawingLinetypeTable linetypes;
    DwgStagedDimensionHeader dimensions;
};

}  // namespace ov

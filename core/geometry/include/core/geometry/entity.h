#pragma once
// The entity vocabulary of a drawing: kinds, styles, exact curve data, surface appearance and the
// geometry store's records.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/geometry/types.h"

namespace ov {

enum class EntityType : std::uint8_t {
    None = 0,
    Line = 1,
    Polyline = 2,
    Curve = 3,
    Surface = 5,
    Point = 6,
    Dimension = 7,
    Text = 8,
};

// An entity's own linetype code 0..22 (0 is CONTINUOUS); the catalogue gives the names.
using EntityLinetype = std::uint16_t;

namespace style_flags {
inline constexpr std::uint16_t kColorByLayer = 0x0001;
inline constexpr std::uint16_t kLinetypeByLayer = 0x0002;
inline constexpr std::uint16_t kPlotStyleMappingOff = 0x0100;
inline constexpr std::uint16_t kFilledRegion = 0x0200;   // an imported artwork region, painted filled
inline constexpr std::uint16_t kEvenOddRegion = 0x0400;  // with the even-odd rule
inline constexpr std::uint16_t kLocked = 0x0800;
inline constexpr std::uint16_t kDimmed = 0x1000;
inline constexpr std::uint16_t kComponentOnly = 0x2000;
inline constexpr std::uint16_t kNoObjectSnap = 0x4000;  // never offered by object snapping
// The same bit on a surface: a hatch, which is never snapped to; a solid one is filled in its entity's colour.
inline constexpr std::uint16_t kHatch = kNoObjectSnap;
inline constexpr std::uint16_t kColorIndex = 0x8000;
}  // namespace style_flags

struct EntityStyle {
    std::uint32_t color = 0xFFFFFF;
    std::uint32_t layer = 0;
    std::uint16_t flags = style_flags::kColorByLayer | style_flags::kLinetypeByLayer;
    EntityLinetype linetype = 0;
    float linetypeScale = 1.0f;

    friend bool operator==(const EntityStyle&, const EntityStyle&) = default;
};
static_assert(sizeof(EntityStyle) == 16);

struct PolylineVertex {
    Vec2 point;
    double bulge = 0.0;  // tan(sweep / 4) of the arc to the next vertex; positive is counter-clockwise
    double startWidth = 0.0;
    double endWidth = 0.0;

    friend bool operator==(const PolylineVertex&, const PolylineVertex&) = default;
};

struct SplineData {
    std::int32_t degree = 0;
    bool closed = false;
    std::vector<Vec2> controlPoints;
    std::vector<double> knots;
    std::vector<double> weights;

    friend bool operator==(const SplineData&, const SplineData&) = default;
};

// One hatch line family: parallel lines through origin + i * offset, dashed by the cycle `dashes`.
struct HatchPatternLineDef {
    double angle = 0.0;  // radians
    Vec2 origin;
    Vec2 offset;
    std::vector<double> dashes;  // positive dash, negative gap, 0 dot; empty is solid

    friend bool operator==(const HatchPatternLineDef&, const HatchPatternLineDef&) = default;
};

struct SurfaceHatchSegment {
    Vec2 a;
    Vec2 b;
    friend bool operator==(const SurfaceHatchSegment&, const SurfaceHatchSegment&) = default;
};

struct SurfaceAppearance {
    std::uint8_t kind = 0;  // 2 image pattern, 3 material, 4 procedural hatch
    std::uint32_t baseColor = 0xD8DED9;
    std::array<double, 4> materialParams{1.0, 0.0, 0.65, 1.0};
    double patternScale = 1.0;
    double patternRotation = 0.0;  // degrees
    std::array<std::string, 5> materialTexts;
    std::string patternName;
    std::vector<HatchPatternLineDef> patternLines;
    std::vector<SurfaceHatchSegment> hatchSegments;

    friend bool operator==(const SurfaceAppearance&, const SurfaceAppearance&) = default;
};

// A solid hatch: filled in the colour its entity is drawn in, by the even-odd rule (islands stay open).
inline bool isSolidHatch(const SurfaceAppearance& look, const EntityStyle& style) {
    return look.kind == 1 && (style.flags & style_flags::kHatch) != 0;
}

struct LineRec {
    std::uint64_t id = 0;
    Vec2 a;
    Vec2 b;
    EntityStyle style;
    bool alive = false;
};

struct PathRec {
    std::uint64_t id = 0;
    EntityType kind = EntityType::Polyline;
    std::uint32_t firstPoint = 0;
    std::uint32_t pointCount = 0;
    std::vector<PolylineVertex> vertices;
    std::optional<SplineData> spline;
    EntityStyle style;
    bool closed = false;
    bool alive = false;
};

struct PointRec {
    std::uint64_t id = 0;
    Vec2 position;
    EntityStyle style;
    bool alive = false;
};

struct DimensionGraphics;

// What a dimension names beside its points: the dimension style that draws it (empty: the drawing's current
// one), the text shown in place of its measured value ("<>" in it stands for the value; empty: the value), and
// for an angular dimension of two lines where each line starts (p1 and p2 are where they end), and for a
// rotated linear one the direction its dimension line runs in (it measures along it).
struct DimensionNotes {
    std::string styleName;
    std::string text;
    bool hasLineStarts = false;
    Vec2 firstLineStart;
    Vec2 secondLineStart;
    bool hasRotation = false;
    double rotation = 0.0;  // radians
    friend bool operator==(const DimensionNotes&, const DimensionNotes&) = default;
};

struct DimensionRec {
    std::uint64_t id = 0;
    Vec2 p1;
    Vec2 p2;
    Vec2 p3;
    EntityStyle style;
    bool alive = false;
    std::uint8_t kind = 0;  // the DIMENSION type of an imported one: 0 linear ... 6 ordinate
    // What the drawing that brought the dimension draws for it (its block), in world coordinates; without it
    // the dimension is drawn from its points.
    std::shared_ptr<const DimensionGraphics> drawn;
    std::shared_ptr<const DimensionNotes> notes;  // null: none
};

// How a text sits on its insertion point and how wide its letters run: the justification of a single-line
// text (its horizontal and vertical modes) or the attachment point of a paragraph text (left, centre or right
// of top, middle or bottom), and the width factor of the letters.
struct TextAlignment {
    std::uint8_t horizontal = 0;  // text_align::kLeft ... kFit
    std::uint8_t vertical = 0;    // text_align::kBaseline ... kTop
    float widthFactor = 1.0f;     // letter width relative to the font's own
    friend bool operator==(const TextAlignment&, const TextAlignment&) = default;
};

namespace text_align {
// Horizontal modes. Aligned and fit texts run along their rotation from the insertion point for the record's
// reference width: aligned scales the letters to fill it, fit stretches them across it.
inline constexpr std::uint8_t kLeft = 0, kCenter = 1, kRight = 2, kAligned = 3, kMiddle = 4, kFit = 5;
// Vertical modes: the insertion point is on the baseline, below the descenders, halfway up the letters, or
// level with the top of the capitals.
inline constexpr std::uint8_t kBaseline = 0, kBottom = 1, kVerticalMiddle = 2, kTop = 3;
}  // namespace text_align

struct TextRec {
    std::uint64_t id = 0;
    Vec2 position;
    double height = 1.0;    // height of a capital letter
    double rotation = 0.0;  // radians
    EntityStyle style;
    std::string text;  // UTF-8 as written, with its codes (ShownText reads it), lines separated by "\n"
    std::string fontName;
    bool multiline = false;
    double referenceWidth = 0.0;  // wrapping width of a paragraph text; the baseline length of an aligned or fit one
    double lineSpacing = 1.0;
    TextAlignment alignment;
    bool alive = false;
};

struct SurfaceRec {
    std::uint64_t id = 0;
    std::uint32_t firstLoop = 0;
    std::uint32_t loopCount = 0;
    EntityStyle style;
    SurfaceAppearance appearance;
    bool alive = false;
};

struct LoopRef {
    std::uint32_t firstPoint = 0;
    std::uint32_t pointCount = 0;
};

}  // namespace ov

#pragma once
// What a dimension looks like: its extension lines, dimension line (or arc), arrowheads or ticks and its
// measured text, worked out from its defining points and a dimension style. Every painter and exporter draws
// a dimension from this one description, so the canvas, the plot and the exports agree.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/geometry/entity.h"
#include "core/geometry/types.h"

namespace ov {

class GeometryStore;

// A part of a dimension in this colour is drawn in the dimension's own colour (its ByBlock and ByLayer parts).
inline constexpr std::uint32_t kDimensionColorByOwner = 0xFFFFFFFFu;

// The drawing units of a dimension's parts and their colours (0xRRGGBB or kDimensionColorByOwner).
struct DimensionStyle {
    double textHeight = 250.0;  // height of the capitals of the measured text
    double arrowSize = 120.0;   // length of a closed arrowhead
    bool archTick = false;      // oblique ticks instead of arrowheads
    double tickSize = 120.0;
    double tickAngleDeg = 45.0;  // of the tick against the dimension line
    double extOffset = 40.0;     // gap between a measured point and its extension line
    double extOverrun = 80.0;    // extension line beyond the dimension line
    std::int32_t precision = 2;  // decimals of the measured text
    double textGap = -1.0;       // text above the dimension line; below 0 for a quarter of the text height
    std::uint32_t lineColor = kDimensionColorByOwner;  // the dimension line, its arrowheads or ticks
    std::uint32_t extColor = kDimensionColorByOwner;   // the extension lines
    std::uint32_t textColor = kDimensionColorByOwner;  // the measured text

    double gap() const { return textGap >= 0.0 ? textGap : textHeight * 0.25; }
    friend bool operator==(const DimensionStyle&, const DimensionStyle&) = default;
};

// A dimension style of the drawing under its name.
struct NamedDimensionStyle {
    std::string name;
    DimensionStyle style;
    friend bool operator==(const NamedDimensionStyle&, const NamedDimensionStyle&) = default;
};

// The style of the list that the name names (ASCII letters in either case): null when none does.
const NamedDimensionStyle* findDimensionStyle(const std::vector<NamedDimensionStyle>& styles, std::string_view name);
// That style, else the list's first; the list must not be empty.
const DimensionStyle& dimensionStyleNamed(const std::vector<NamedDimensionStyle>& styles, std::string_view name);

// The measured text: its letters centred on `position` along `rotation`, their baseline through it.
struct DimensionText {
    Vec2 position;
    double height = 0.0;
    double rotation = 0.0;  // radians, always reading left to right or bottom to top
    std::string text;
};

struct DimensionGraphics {
    std::vector<std::array<Vec2, 2>> lines;       // extension lines, dimension line, ticks, leaders, arc pieces
    std::vector<std::array<Vec2, 3>> arrowheads;  // filled triangles, the first corner at the tip
    bool hasText = false;
    DimensionText text;
    std::vector<TextRec> blockTexts;  // the texts of a dimension's block, placed as the block places them
    // The colour of each line, arrowhead and block text (kDimensionColorByOwner for the dimension's own); a
    // list shorter than its parts leaves the rest in the dimension's colour.
    std::vector<std::uint32_t> lineColors;
    std::vector<std::uint32_t> arrowColors;
    std::vector<std::uint32_t> blockTextColors;
    std::uint32_t textColor = kDimensionColorByOwner;

    std::uint32_t lineColor(std::size_t i) const { return partColor(lineColors, i); }
    std::uint32_t arrowColor(std::size_t i) const { return partColor(arrowColors, i); }
    std::uint32_t blockTextColor(std::size_t i) const { return partColor(blockTextColors, i); }
    // True when some part has a colour of its own.
    bool hasPartColors() const;

private:
    static std::uint32_t partColor(const std::vector<std::uint32_t>& colors, std::size_t i) {
        return i < colors.size() ? colors[i] : kDimensionColorByOwner;
    }
};

// The owner's style with a part's colour: a colour of its own is no longer by layer.
EntityStyle dimensionPartStyle(const EntityStyle& owner, std::uint32_t color);

// The measured value written with the style's decimals (a precision outside 0..8 is clamped).
std::string dimensionValueText(double value, std::int32_t precision);

// A linear dimension between the measured points p1 and p2 whose dimension line runs along `direction`
// through `linePoint`; the text is the distance of p1 and p2 along that direction. The aligned dimension
// takes direction = p2 - p1.
DimensionGraphics linearDimensionGraphics(Vec2 p1, Vec2 p2, Vec2 linePoint, Vec2 direction,
                                          const DimensionStyle& style);
// The angle between the rays from `vertex` through a and through b, measured counter-clockwise from a to b,
// on an arc through `arcPoint`; the rays are extended to the arc from the points a and b. Text in degrees.
DimensionGraphics angularDimensionGraphics(Vec2 vertex, Vec2 a, Vec2 b, Vec2 arcPoint, const DimensionStyle& style);
// A radius from `centre` to `onCurve`, or a diameter from `onCurve` through the centre to `opposite`; the
// text sits beyond `onCurve` on the line's side.
DimensionGraphics radialDimensionGraphics(Vec2 centre, Vec2 onCurve, const DimensionStyle& style);
DimensionGraphics diameterDimensionGraphics(Vec2 onCurve, Vec2 opposite, const DimensionStyle& style);
// The x (or y) distance of `feature` from `origin`, on a leader from the feature to `leaderEnd`.
DimensionGraphics ordinateDimensionGraphics(Vec2 origin, Vec2 feature, Vec2 leaderEnd, bool xOrdinate,
                                            const DimensionStyle& style);

// A dimension record of the store: what its drawing drew for it when it has that, else the aligned
// dimension of its measured points p1 and p2 with its dimension line through p3 (an angular one of two lines
// with its line starts: the angle between them; a rotated one along its rotation; a diameter across from p1
// to p2; a radius from its centre p1 to p2 on the curve), its text the dimension's override text if it has one.
DimensionGraphics dimensionGraphics(const DimensionRec& dimension, const DimensionStyle& style);
// The same in the style the dimension names, from the drawing's styles.
DimensionGraphics dimensionGraphics(const DimensionRec& dimension, const std::vector<NamedDimensionStyle>& styles);

// The notes with their line starts and rotation moved by m; the same notes when they have neither, and none
// of them where m leaves the finite range.
std::shared_ptr<const DimensionNotes> mappedDimensionNotes(const std::shared_ptr<const DimensionNotes>& notes,
                                                           const Mat3& m);

// What a dimension's drawing drew, moved by m (a block text by applyTextAffine); null when there is none or a
// point leaves the finite range, so the dimension is drawn from its points.
std::shared_ptr<const DimensionGraphics> mappedDimensionDrawing(const std::shared_ptr<const DimensionGraphics>& drawn,
                                                                const Mat3& m);

// The box of everything the description draws, the text counted as a box of its estimated size.
Aabb2 dimensionGraphicsBounds(const DimensionGraphics& graphics);

// The text as a single-line text record: its insertion point moved to the start of the baseline by the
// estimated width of the letters (0.7 of the height each).
TextRec dimensionTextRecord(const DimensionText& text, const EntityStyle& style, const std::string& fontName);

// Adds what the description draws to a store as plain entities of the given style: lines, solid fills for
// the arrowheads and a text. Returns the number of entities added.
std::uint64_t addDimensionEntities(GeometryStore& store, const DimensionGraphics& graphics, const EntityStyle& style,
                                   const std::string& fontName);

// Every live dimension of the store replaced by the entities that draw it, in the same style (its parts with
// colours of their own in those), each in the dimension style it names.
void expandDimensions(GeometryStore& store, const std::vector<NamedDimensionStyle>& styles,
                      const std::string& fontName);

}  // namespace ov

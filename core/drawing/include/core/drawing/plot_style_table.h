#pragma once
// The 256-pen plot style table every document holds by value: one pen per AutoCAD Color Index (ACI)
// number, the ACI palette that maps a colour to its number, and the screening arithmetic of a pen.
// The CTB, native table and CSV files of the table are read and written by the plot export library.

#include <array>
#include <cstdint>
#include <string>

#include "core/geometry/entity.h"

namespace ov {

struct PlotStyleEntry {
    bool useObjectColor = true;    // plot in the entity's own colour; `color` is ignored
    std::uint32_t color = 0;       // 0xRRGGBB
    double lineweightMm = 0.0;     // 0: the pen sets none
    std::int32_t screening = 100;  // percent of full intensity; readers clamp to 0..100
    bool grayscale = false;
    bool dithering = true;
    std::int32_t linetype = 31;  // 0..30 select a plot linetype; larger keeps the entity's own
    std::int32_t endStyle = 4;
    std::int32_t joinStyle = 5;
    std::int32_t fillStyle = 73;

    friend bool operator==(const PlotStyleEntry&, const PlotStyleEntry&) = default;
};

class PlotStyleTable {
public:
    using Entries = std::array<PlotStyleEntry, 256>;

    PlotStyleTable() = default;

    void reset();
    void restore(Entries entries, std::string name, bool loaded);

    // Number 0 answers entry 7 (also for writing).
    const PlotStyleEntry& at(std::uint8_t aci) const;
    PlotStyleEntry& at(std::uint8_t aci);

    // The ACI number whose pen governs the style: the style's own number when it carries one, else the
    // nearest palette colour (lowest number on ties).
    std::uint8_t resolveAci(const EntityStyle& style) const;

    // "#RRGGBB" of the pen's colour before / after its screening and grey conversion.
    std::string rawHexAt(std::uint8_t aci, std::uint32_t objectColor) const;
    std::string hexAt(std::uint8_t aci, std::uint32_t objectColor) const;

    static std::uint32_t applyScreening(std::uint32_t rgb, int screening, bool grayscale);
    // Palette colour 0xRRGGBB of numbers 1..255; 0 has no colour of its own and gives white like 7.
    static std::uint32_t aciRgb(std::uint8_t aci);

    Entries entries{};
    std::string name;  // file name of the plot style file last loaded
    bool loaded = false;

    friend bool operator==(const PlotStyleTable&, const PlotStyleTable&) = default;
};

}  // namespace ov

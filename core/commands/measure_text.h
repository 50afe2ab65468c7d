#pragma once
// How measurements read in command messages: lengths in millimetres with two decimals, areas in square
// metres with three, selection counts, and the section-properties report in its one-line and placed forms.

#include <cstdint>
#include <span>
#include <string>

#include "core/commands/ops_measure.h"

namespace ov {

// mm^2 as m^2, fixed with 3 decimals: 1234567.8 gives "1.235 m^2".
std::string areaText(double squareMillimetres);
// Fixed with 2 decimals: "12.35 mm".
std::string mmText(double millimetres);
// "3 object(s) selected".
std::string idsText(std::span<const std::uint64_t> ids);
// "SECTIONMOMENT A=... mm^2 / C=(x,y) mm / Ix=... mm^4 / ... / theta=... deg" on one line.
std::string sectionMomentText(const ops::SectionProperties2D& section);
// The same text, one value a line, as it is placed into the drawing.
std::string sectionMomentPlacementText(const ops::SectionProperties2D& section);

}  // namespace ov

#pragma once
// ORTHO5: five orthographic wireframe views of 3D wires (FRONT, RIGHT, LEFT, BACK, BOTTOM) laid out in third
// angle beside the drawing, LEFT, FRONT, RIGHT and BACK in a row and BOTTOM under FRONT, each on a layer of its
// own with an optional name label. No hidden-line removal: every edge shows in every view.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "core/geometry/types.h"

namespace ov {

struct Document;

struct OrthoWire3d {
    std::vector<Vec3> points;
    bool closed = false;
};

enum class Ortho5View : std::uint8_t { Front = 0, Right = 1, Left = 2, Back = 3, Bottom = 4 };
inline constexpr std::array<Ortho5View, 5> kViews{Ortho5View::Front, Ortho5View::Right, Ortho5View::Left,
                                                  Ortho5View::Back, Ortho5View::Bottom};

struct Ortho5Options {
    double spacing = 0.0;  // gap between views and to the drawing; 0 or less: automatic
    bool labels = true;
    double textHeight = 0.0;  // 0 or less: automatic
};

struct Ortho5Report {
    std::uint64_t wireCount = 0;
    std::uint64_t entityCount = 0;  // lines and paths of wires, labels not included
    std::uint64_t labelCount = 0;
    std::array<Aabb2, 5> viewBounds{};  // kViews order, in view coordinates before placement
    Aabb2 bounds;                       // everything added, in drawing coordinates
    std::vector<std::string> warnings;
};

// FRONT (x, z), RIGHT (y, z), LEFT (−y, z), BACK (−x, z), BOTTOM (x, −y); (0, 0) for any other code.
Vec2 projectOrtho5Point(Ortho5View view, Vec3 p);
// "FRONT" … "BOTTOM", "VIEW" for any other code.
const char* ortho5ViewName(Ortho5View view);

// The new wire entities (view by view) and then the labels become the selection.
bool appendOrtho5Projection(Document& doc, const std::vector<OrthoWire3d>& wires, const Ortho5Options& options,
                            Ortho5Report* report, std::string* error);

}  // namespace ov

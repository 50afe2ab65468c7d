#pragma once
// MAKE2D: hidden-line drawings committed into a document as lines on "MAKE2D_VISIBLE" and "MAKE2D_HIDDEN",
// from drawing entities extruded to their SOLARHEIGHT or from a 3D scene of feature wires and triangles.
// Every entry is all or nothing: on failure the document is as it was.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "core/geometry/hidden_line.h"
#include "core/geometry/types.h"

namespace ov {

struct Document;

struct Make2DOptions {
    Make2DView view = Make2DView::Iso;
    bool includeHidden = true;
    double spacing = 0.0;  // gap to the existing drawing; 0 or less: automatic
};

struct Make2DReport {
    std::uint64_t sources = 0;
    std::uint64_t edges = 0;
    std::uint64_t visibleLines = 0;
    std::uint64_t hiddenLines = 0;
    Aabb2 bounds;  // the added lines in drawing coordinates
};

struct Make2DWire3 {
    Vec3 a;
    Vec3 b;
};
struct Make2DTriangle3 {
    Vec3 a;
    Vec3 b;
    Vec3 c;
};
struct Make2DScene3 {
    std::vector<Make2DWire3> wires;
    std::vector<Make2DTriangle3> triangles;
    std::uint64_t objects = 0;
};

// Sweeps the edges against the faces, places the result beside the drawing and adds every stretch as a line.
// `work` carries the caller's source count; it reaches *report only on success. An exception from the store
// or allocation rolls the document back before it leaves.
bool commitProjectedLines(Document& doc, const std::vector<make2d::Edge>& edges, const std::vector<make2d::Face>& faces,
                          const Make2DOptions& options, Make2DReport& work, Make2DReport* report, std::string* error);

// The selected lines, polylines, curves and single-loop surfaces extruded from z = 0 to their SOLARHEIGHT.
bool appendMake2DProjection(Document& doc, const std::vector<std::uint64_t>& ids, const Make2DOptions& options,
                            Make2DReport* report, std::string* error);

// A finished 3D scene projected into the document.
bool appendMake2DSceneProjection(Document& doc, const Make2DScene3& scene, const Make2DOptions& options,
                                 Make2DReport* report, std::string* error);

namespace make2d {

// Checks and triangulates a closed contour (an explicit closing point is dropped first). Empty with the error
// for a degenerate or self-crossing one. Sides that lie on one line without meeting are not a crossing.
bool triangulateContour(std::vector<Vec2>& points, std::vector<std::array<std::uint32_t, 3>>& triangles,
                        std::string* error);

}  // namespace make2d
}  // namespace ov

#pragma once
// Drawings that several benchmarks are built on.

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "core/document/document.h"

namespace ov::bench {

// Lines and points in turn on a grid 1,000 wide, spread over the layers "0", "WALLS", "DOORS" and "TEXT".
inline void addGrid(Document& d, std::uint64_t entities) {
    for (const char* name : {"WALLS", "DOORS", "TEXT"}) d.layers.create(name);
    GeometryReserveHint hint;
    hint.entities = entities;
    hint.lines = entities / 2;
    hint.points = entities / 2;
    d.geometry.reserve(hint);
    EntityStyle style = d.currentEntityStyle();
    for (std::uint64_t i = 0; i < entities; ++i) {
        const double x = static_cast<double>(i % 1000), y = static_cast<double>(i / 1000);
        style.layer = static_cast<std::uint32_t>(i % 4);
        if (i % 2 == 0)
            d.geometry.addLine({x, y}, {x + 0.8, y + 0.5}, style);
        else
            d.geometry.addPoint({x + 0.5, y + 0.5}, style);
    }
}

// Square viewports over (0, 0)-(extent, extent), each covering the given fraction of its area.
inline std::vector<Aabb2> squareWindows(double extent, double areaFraction, int count, std::uint64_t seed) {
    std::mt19937_64 rng(seed);
    const double side = extent * std::sqrt(areaFraction);
    std::uniform_real_distribution<double> pos(0, extent - side);
    std::vector<Aabb2> out;
    for (int i = 0; i < count; ++i) {
        const double x = pos(rng), y = pos(rng);
        out.push_back({x, y, x + side, y + side});
    }
    return out;
}

}  // namespace ov::bench

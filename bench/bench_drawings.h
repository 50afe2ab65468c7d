#pragma once
// Drawings that several benchmarks are built on.

#include <cmath>
#include <cstdint>
#include <ostream>
#include <random>
#include <string>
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

// `count` short lines on a grid 1,000 wide with a pitch of 10, on the current layer: the drawing of the native
// file and autosave benchmarks.
inline Document lineGrid(int count) {
    Document d;
    GeometryReserveHint hint;
    hint.entities = hint.lines = static_cast<std::uint64_t>(count);
    d.geometry.reserve(hint);
    const EntityStyle style = d.layers.currentStyle();
    for (int k = 0; k < count; ++k) {
        const double x = (k % 1000) * 10.0, y = (k / 1000) * 10.0;
        d.geometry.addLine({x, y}, {x + 7.5, y + 2.5}, style);
    }
    return d;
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

// An ENTITIES-only DXF of `entities` entities spread over a square `side` wide, as the DXF import reads a real
// drawing: a third lines, a third TEXT (the twelve justifications in turn, rotated in steps), a third MTEXT
// (the nine attachments in turn, with font, width, colour, stacking and height codes and a wrapping width).
inline void writeAnnotatedDxf(std::ostream& out, int entities, double side) {
    std::mt19937 random(81);
    std::uniform_real_distribution<double> where(0.0, side);
    const int justify[12][2] = {{0, 0}, {1, 0}, {2, 0}, {0, 1}, {1, 1}, {2, 1},
                                {0, 2}, {1, 2}, {2, 2}, {0, 3}, {1, 3}, {2, 3}};
    out << "0\nSECTION\n2\nENTITIES\n";
    for (int i = 0; i < entities; ++i) {
        const double x = where(random), y = where(random);
        switch (i % 3) {
            case 0:
                out << "0\nLINE\n8\n0\n10\n" << x << "\n20\n" << y << "\n11\n" << x + 12 << "\n21\n" << y + 3 << '\n';
                break;
            case 1: {
                const int* j = justify[(i / 3) % 12];
                out << "0\nTEXT\n8\nTEXT\n10\n"
                    << x << "\n20\n"
                    << y << "\n40\n2.5\n1\nRoom " << i << " %%c50"
                    << "\n50\n"
                    << (i % 7) * 15 << "\n72\n"
                    << j[0] << "\n11\n"
                    << x << "\n21\n"
                    << y << "\n73\n"
                    << j[1] << '\n';
                break;
            }
            default:
                out << "0\nMTEXT\n8\nNOTES\n10\n"
                    << x << "\n20\n"
                    << y << "\n40\n2.0\n41\n30\n71\n"
                    << 1 + (i / 3) % 9 << "\n1\n\\Fsimplex.shx,gbcbig.shx;\\W1.0;{\\C1;Note} " << i
                    << "\\Pwall \\S1^2; thick, \\H1.5x;see detail\n";
                break;
        }
    }
    out << "0\nENDSEC\n0\nEOF\n";
}

// Lines 40 to 400 long, texts 50 to 250 high and aligned dimensions of lines 200 to 2000 long (one text and one
// dimension in ten entities) over a sheet of kAnnotatedWidth x kAnnotatedHeight mm, in eight colours; the
// dimension settings of a drawing at that scale.
inline constexpr double kAnnotatedWidth = 100000, kAnnotatedHeight = 60000;

inline Document annotatedDrawing(std::size_t entities) {
    Document d;
    d.dimTextHeight = 100;
    d.dimArrowSize = 60;
    d.dimExtOffset = 20;
    d.dimExtOverrun = 40;
    std::mt19937_64 random(11);
    std::uniform_real_distribution<double> x(0, kAnnotatedWidth), y(0, kAnnotatedHeight), turn(0, 6.283185307),
        unit(0, 1);
    static const std::uint32_t colours[] = {0xFF0000, 0x00A000, 0x0000FF, 0xE0E0E0,
                                            0xFF00FF, 0x00CFEA, 0x808080, 0xFFA000};
    for (std::size_t i = 0; i < entities; ++i) {
        EntityStyle style;
        style.color = colours[i % 8];
        style.flags = 0;
        const Vec2 a{x(random), y(random)};
        const double t = turn(random);
        const Vec2 along{std::cos(t), std::sin(t)};
        if (i % 10 == 3) {
            d.geometry.addText(a, "Room " + std::to_string(i), 50 + 200 * unit(random), t, style);
        } else if (i % 10 == 7) {
            const double l = 200 + 1800 * unit(random);
            d.geometry.addDimension(a, a + along * l, a + along * (l / 2) + Vec2{-along.y, along.x} * 150, style);
        } else {
            d.geometry.addLine(a, a + along * (40 + 360 * unit(random)), style);
        }
    }
    return d;
}

}  // namespace ov::bench

/*
 * Turns each placed instance into an axis-aligned box, expresses the box corners and centre on the
 * lattice, and derives a sort code from the centre's cell. Positions are worked out in doubles
 * relative to the scene origin, and encodeTopologyRelative then packs them into cell words and
 * float offsets. The request is only read, and the bounds list is rebuilt on each call.
 */
#include "scene_build_kernel.h"

#include <algorithm>
#include <cmath>

namespace ov::compute {

namespace {

struct Cell {
    std::uint32_t x = 0;
    std::uint32_t y = 0;
};

// Bits 0 to 23 hold x and bits 24 to 46 hold y; anything higher is dropped.
Cell cellOfCode(std::uint64_t code) {
    return {static_cast<std::uint32_t>(code & 0xFFFFFFu), static_cast<std::uint32_t>((code >> 24) & 0x7FFFFFu)};
}

// Fifteen bits of the high word are enough, since with the low word they make up the 47-bit code.
Cell cellOfWords(std::uint32_t low, std::uint32_t high) {
    return cellOfCode((static_cast<std::uint64_t>(high & 0x7FFFu) << 32) | low);
}

// origin + t cells, kept on the lattice; NaN (only from non-finite input) goes to the origin cell.
double clampedCell(std::uint32_t origin, double t, std::uint32_t maxCell) {
    const double c = static_cast<double>(origin) + t;
    if (std::isnan(c)) return origin;
    return std::clamp(c, 0.0, static_cast<double>(maxCell));
}

bool finite(const Aabb2& box) {
    return std::isfinite(box.minX) && std::isfinite(box.minY) && std::isfinite(box.maxX) && std::isfinite(box.maxY);
}

}  // namespace

DwgSceneLatticePoint encodeTopologyRelative(Vec2 v, const DwgSceneTopologyFrame& frame) {
    // A zero, negative or NaN cell size cannot be divided by, so the result is cell 0 with no
    // offset.
    if (!(frame.cellWidth > 0.0) || !(frame.cellHeight > 0.0)) return {};
    const Cell origin = cellOfCode(frame.originCell);
    // std::round rounds halves away from zero, as llround does, without its range limit.
    const double x = clampedCell(origin.x, std::round((v.x + frame.originOffset.x) / frame.cellWidth), kLatticeMaxX);
    const double y = clampedCell(origin.y, std::round((v.y + frame.originOffset.y) / frame.cellHeight), kLatticeMaxY);
    // Both values are whole and inside the lattice by now, so the conversions to integer are
    // exact.
    const std::uint64_t code = static_cast<std::uint64_t>(y) * 16777216ull + static_cast<std::uint64_t>(x);
    DwgSceneLatticePoint p;
    p.cellLow = static_cast<std::uint32_t>(code & 0xFFFFFFFFu);
    p.cellHigh = static_cast<std::uint32_t>(code >> 32);
    // The offset is taken from the nearest lattice point, so it can be negative. With cells 2
    // wide, origin cell 100 and a zero origin offset, v.x = 7 gives round(3.5) = 4, hence cell 104
    // and dx = -1.
    p.dx = static_cast<float>(frame.originOffset.x + v.x - (x - origin.x) * frame.cellWidth);
    p.dy = static_cast<float>(frame.originOffset.y + v.y - (y - origin.y) * frame.cellHeight);
    return p;
}

std::uint32_t sceneMortonCode(std::uint32_t xCell, std::uint32_t yCell) {
    std::uint32_t code = 0;
    for (unsigned k = 0; k < 10; ++k) {
        // The shifts differ because x has 24 bits and y has 23. Cell (16384, 0) gives code 1 and
        // cell (0, 8192) gives code 2; smaller cell differences do not show in the code.
        code |= ((xCell >> (14 + k)) & 1u) << (2 * k);
        code |= ((yCell >> (13 + k)) & 1u) << (2 * k + 1);
    }
    return code;
}

bool measureSceneInstances(const DwgSceneBuildRequest& request, DwgSceneBuildResult& result) {
    const DwgSceneTopologyFrame& frame = request.latticeFrame;
    const Cell origin = cellOfCode(frame.originCell);
    result.instanceBounds.clear();
    result.instanceBounds.reserve(request.instances.size());
    for (const DwgSceneInstanceRecord& rec : request.instances) {
        const Cell cell = cellOfWords(rec.originCellLow, rec.originCellHigh);
        // The cells are made signed before subtracting, because an instance left of or below the
        // origin needs a negative difference.
        const auto cellsX = static_cast<std::int32_t>(cell.x) - static_cast<std::int32_t>(origin.x);
        const auto cellsY = static_cast<std::int32_t>(cell.y) - static_cast<std::int32_t>(origin.y);
        const Vec2 anchor{cellsX * frame.cellWidth + (static_cast<double>(rec.originDx) - frame.originOffset.x),
                          cellsY * frame.cellHeight + (static_cast<double>(rec.originDy) - frame.originOffset.y)};
        const Vec2 xAxis{rec.xAxis[0], rec.xAxis[1]};
        const Vec2 yAxis{rec.yAxis[0], rec.yAxis[1]};
        Aabb2 box;
        // All four corners are mapped, since the axes may rotate or shear the box and two opposite
        // corners would then not bound it.
        for (const Vec2 local : {Vec2{rec.localMinX, rec.localMinY}, Vec2{rec.localMaxX, rec.localMinY},
                                 Vec2{rec.localMaxX, rec.localMaxY}, Vec2{rec.localMinX, rec.localMaxY}})
            box.expand(anchor + xAxis * local.x + yAxis * local.y);
        // An infinite box has no lattice corner and no centre, so it is refused like an empty one.
        if (box.empty() || !finite(box)) return false;

        DwgSceneInstanceBounds out;
        out.min = encodeTopologyRelative({box.minX, box.minY}, frame);
        out.max = encodeTopologyRelative({box.maxX, box.maxY}, frame);
        const DwgSceneLatticePoint centre =
            encodeTopologyRelative({(box.minX + box.maxX) * 0.5, (box.minY + box.maxY) * 0.5}, frame);
        const Cell centreCell = cellOfWords(centre.cellLow, centre.cellHigh);
        out.mortonCode = sceneMortonCode(centreCell.x, centreCell.y);
        out.prototype = rec.prototype;
        out.instance = rec.instance;
        result.instanceBounds.push_back(out);
    }
    return true;
}

}  // namespace ov::compute

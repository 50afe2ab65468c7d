#pragma once
// Candidate pairs of the preflight's pair sweep. The sweep visits strokes by ascending smaller x and, for each
// stroke a, the later strokes b whose smaller x is within a's reach and whose y range comes within the margin
// of a's. Long horizontal strokes put nearly the whole drawing within reach, so the strokes are also listed
// in horizontal bands: a query reads only the bands near a's y range, and yields a superset of the pairs
// that pass the y test, in the sweep's order, for the caller to test exactly.

#include <cstdint>
#include <span>
#include <vector>

namespace ov {

struct SweepBox {
    double minX;
    double maxX;
    double minY;
    double maxY;
};

class SweepBands {
public:
    // boxes in sweep order (ascending minX); all coordinates finite.
    SweepBands(std::span<const SweepBox> boxes, double margin);

    // Replaces out with the strokes b > a, ascending, with boxes[b].minX <= reach and whose band range meets
    // that of [minY - margin, maxY + margin] of a. Calls must come with a ascending.
    void candidates(std::uint32_t a, double reach, std::vector<std::uint32_t>& out);

private:
    std::uint32_t bandOf(double y) const;

    std::span<const SweepBox> boxes_;
    double margin_;
    double y0_ = 0.0;
    double height_ = 1.0;
    std::uint32_t bands_ = 1;
    std::vector<std::uint32_t> start_;   // bands_ + 1 offsets into listed_
    std::vector<std::uint32_t> listed_;  // per band, the strokes whose y range meets it, ascending
    std::vector<std::uint32_t> cursor_;  // per band, the first listed stroke not yet passed by a
};

}  // namespace ov

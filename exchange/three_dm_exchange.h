#pragma once
// The drawing file Orvaline hands the 3DM bridge to write (kind 2 of tools/3dmbridge/FORMAT.md).

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/document/binary_io.h"
#include "core/geometry/types.h"
#include "exchange/three_dm_model.h"

namespace ov::threedm {

struct DrawingHeader {
    std::string applicationName;
    std::string applicationDetails;
    std::string applicationUrl;
};

// How one written object is attributed: its layer index and, when objectColor is set, its own colour.
struct DrawingStyle {
    std::int32_t layer = 0;
    bool objectColor = false;
    std::uint32_t color = 0;  // 0xRRGGBB
};

// Builds a drawing file in memory: the header and layers first (all black), then the objects on z = 0.
class DrawingEncoder {
public:
    DrawingEncoder(const DrawingHeader& header, std::span<const std::string> layerNames);

    void line(const DrawingStyle& style, Vec2 a, Vec2 b);
    void polyline(const DrawingStyle& style, std::span<const Vec2> points);
    void point(const DrawingStyle& style, Vec2 p);
    std::uint64_t objectCount() const { return objects_; }
    // The finished file; the encoder is empty afterwards.
    std::vector<std::uint8_t> finish();

private:
    void objectHead(std::uint8_t kind, const DrawingStyle& style);

    bin::ByteSink sink_;
    bin::Writer out_;
    std::size_t countAt_ = 0;
    std::uint64_t objects_ = 0;
};

}  // namespace ov::threedm

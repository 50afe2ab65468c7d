#pragma once
// Drawings and state fingerprints shared by the checkpoint, journal, tab and session tests.

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/document/binary_format.h"
#include "core/document/document.h"
#include "core/document/revision_state.h"

namespace ov::testing {

// Everything a checkpoint carries as bytes, written by the two codecs directly.
inline std::vector<unsigned char> fingerprint(const Document& d) {
    std::vector<unsigned char> native;
    std::string error;
    EXPECT_TRUE(BinaryFormat::encode(d, native, &error)) << error;
    const std::vector<unsigned char> state = encodeState(d);
    native.insert(native.end(), state.begin(), state.end());
    return native;
}

// A drawing of `lines` lines in a row, one block definition and one instance of it.
inline Document sampleDrawing(std::uint64_t lines = 3) {
    Document d;
    for (std::uint64_t i = 0; i < lines; ++i) {
        const double x = static_cast<double>(i);
        d.geometry.addLine({x, 0}, {x + 1, 1}, d.currentEntityStyle());
    }
    const std::uint64_t ids[] = {d.geometry.addLine({0, 0}, {0, 5}, d.currentEntityStyle())};
    const std::uint32_t def = d.blocks.define("B", ids, d.geometry, -1.0f);
    d.blocks.instantiate(def, {{10, 10}, {1, 0}, {0, 1}}, 0, 0, "");
    return d;
}

// A document whose revision state cannot be written, so every capture of it fails.
inline void makeUncapturable(Document& d) {
    LayoutViewport broken;
    broken.paperSize = {0, 0};
    d.layoutViewports.push_back(broken);
}

}  // namespace ov::testing

#pragma once
// Builds revision-state bytes field by field, independently of the codec, for hand-made fixtures.

#include <bit>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace ov::testing {

struct StateBytes {
    std::vector<unsigned char> b;

    StateBytes& u8(unsigned v) {
        b.push_back(static_cast<unsigned char>(v));
        return *this;
    }
    StateBytes& u16(unsigned v) { return u8(v & 0xFF).u8(v >> 8); }
    StateBytes& u32(std::uint32_t v) { return u16(v & 0xFFFF).u16(v >> 16); }
    StateBytes& u64(std::uint64_t v) {
        return u32(static_cast<std::uint32_t>(v)).u32(static_cast<std::uint32_t>(v >> 32));
    }
    StateBytes& i32(std::int32_t v) { return u32(static_cast<std::uint32_t>(v)); }
    StateBytes& f64(double v) { return u64(std::bit_cast<std::uint64_t>(v)); }
    StateBytes& vec2(double x, double y) { return f64(x).f64(y); }
    StateBytes& text(const std::string& s) {
        u32(static_cast<std::uint32_t>(s.size()));
        b.insert(b.end(), s.begin(), s.end());
        return *this;
    }
    StateBytes& header(unsigned version) {
        for (const char c : std::string("OVREV01")) u8(static_cast<unsigned char>(c));
        return u8(0).u16(version).u16(0);
    }
    // Section 1 with the switch off and the empty box.
    StateBytes& noSnapBounds() {
        const double inf = std::numeric_limits<double>::infinity();
        return u8(0).vec2(inf, inf).vec2(-inf, -inf);
    }
    StateBytes& defaultPen() { return u8(1).u32(0).f64(0.0).i32(100).u8(0).u8(1).i32(31).i32(4).i32(5).i32(73); }
    // Section 4 of a new document: 256 default pens, empty name, flag off.
    StateBytes& defaultPlotStyles() {
        for (int i = 0; i < 256; ++i) defaultPen();
        return text("").u8(0);
    }
    // Section 5 of a new document.
    StateBytes& defaultSettings() {
        u8(1).text("").text("").u32(0);              // plot styles on, empty profile
        u8(1).u8(1).u8(1).u8(0).u8(0).u8(0).u16(0);  // snap master, grid, osnap, ortho, polar, reserved
        u32(63).f64(15.0).f64(100.0);
        vec2(0, 0).f64(0.0);                       // working plane
        u8(0).vec2(0, 0).vec2(1, 0);               // clipping plane
        f64(250.0).f64(0.0).f64(1800.0).f64(1.2);  // text
        text("Standard").f64(250.0).f64(120.0).f64(60.0).f64(40.0).f64(80.0).i32(2).u32(0xFFFFFF);
        return u8(0).f64(120.0).f64(45.0).u32(0x212825);
    }
    // A version 5 or 6 viewport record.
    StateBytes& oldViewport(const std::string& name, double cx, double cy, bool on) {
        return text(name).vec2(cx, cy).f64(200).f64(100).vec2(5, 6).vec2(7, 8).f64(50).f64(0.25).u8(on ? 1 : 0);
    }
};

}  // namespace ov::testing

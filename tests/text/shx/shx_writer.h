#pragma once
// Test-side SHX writer: shapes, unifont and big font images built byte by byte, plus the scaffolding the SHX
// tests share (environment overrides, a font cache in a scratch folder).

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "test_support/env_override.h"

namespace ov::shx::testing {

// One table entry as stored: the whole block (name, NUL, shape bytes), so tests can also write broken ones.
struct RawBlock {
    std::uint16_t code = 0;
    std::string block;
};

// A shape block: name, NUL, then the shape bytes.
inline std::string block(std::string_view name, std::initializer_list<int> bytes) {
    std::string out(name);
    out.push_back('\0');
    for (const int b : bytes) out.push_back(static_cast<char>(b));
    return out;
}

inline void putU16(std::string& out, std::uint32_t v) {
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>((v >> 8) & 0xFF));
}

inline void putU32(std::string& out, std::uint32_t v) {
    putU16(out, v & 0xFFFF);
    putU16(out, v >> 16);
}

// "AutoCAD-86 shapes 1.0" file: header line, CR LF, SUB, first and last shape number, count, the table of
// (number, length) pairs, then the blocks in table order.
inline std::string shapesImage(const std::vector<RawBlock>& blocks,
                               std::string_view headerLine = "AutoCAD-86 shapes 1.0",
                               std::string_view lineEnd = "\r\n") {
    std::string out(headerLine);
    out += lineEnd;
    out += '\x1A';
    std::uint32_t first = 0xFFFF, last = 0;
    for (const RawBlock& b : blocks) {
        first = std::min<std::uint32_t>(first, b.code);
        last = std::max<std::uint32_t>(last, b.code);
    }
    putU16(out, blocks.empty() ? 0 : first);
    putU16(out, last);
    putU16(out, static_cast<std::uint32_t>(blocks.size()));
    for (const RawBlock& b : blocks) {
        putU16(out, b.code);
        putU16(out, static_cast<std::uint32_t>(b.block.size()));
    }
    for (const RawBlock& b : blocks) out += b.block;
    return out;
}

// "AutoCAD-86 unifont 1.0" file: header line, CR LF, SUB, 32-bit record count, the font-information block
// with its 16-bit length, then one (code, length, block) record per shape. The count covers the information
// block; countOverride replaces it.
inline std::string unifontImage(const std::string& info, const std::vector<RawBlock>& shapes,
                                std::optional<std::uint32_t> countOverride = std::nullopt,
                                std::string_view headerLine = "AutoCAD-86 unifont 1.0") {
    std::string out(headerLine);
    out += "\r\n\x1A";
    putU32(out, countOverride.value_or(static_cast<std::uint32_t>(shapes.size() + 1)));
    putU16(out, static_cast<std::uint32_t>(info.size()));
    out += info;
    for (const RawBlock& s : shapes) {
        putU16(out, s.code);
        putU16(out, static_cast<std::uint32_t>(s.block.size()));
        out += s.block;
    }
    return out;
}

// "AutoCAD-86 bigfont 1.0" file: shape count, one escape range (0x81..0xFE), the (code, length, offset)
// table and the blocks.
inline std::string bigFontImage(const std::vector<RawBlock>& shapes) {
    std::string out = "AutoCAD-86 bigfont 1.0\r\n\x1A";
    putU16(out, 8 + 4 + 8 * static_cast<std::uint32_t>(shapes.size()));  // header length
    putU16(out, static_cast<std::uint32_t>(shapes.size()));
    putU16(out, 1);
    putU16(out, 0xFE81);  // escape range, low and high lead byte
    putU16(out, 0);
    std::uint32_t offset = static_cast<std::uint32_t>(out.size() + 8 * shapes.size());
    for (const RawBlock& s : shapes) {
        putU16(out, s.code);
        putU16(out, static_cast<std::uint32_t>(s.block.size()));
        putU32(out, offset);
        offset += static_cast<std::uint32_t>(s.block.size());
    }
    for (const RawBlock& s : shapes) out += s.block;
    return out;
}

// Font-information block of a shapes font (shape 0) or unifont: name, above 10, below 2, modes 0.
inline std::string infoBlock(std::string_view name) { return block(name, {10, 2, 0, 0}); }

// A shapes font whose "A" is one stroke (0,0)-(0,1) with advance 6 and whose "B" is a 2x2 box with advance 3;
// the font name makes the content unique.
inline std::string letterFont(std::string_view name) {
    return shapesImage({{0, infoBlock(name)},
                        {'A', block("A", {0x14, 0x02, 0x1C, 0x60, 0x00})},
                        {'B', block("B", {0x20, 0x24, 0x28, 0x2C, 0x02, 0x30, 0x00})},
                        {' ', block("SPACE", {0x02, 0x40, 0x00})}});
}

inline void writeFile(const std::filesystem::path& p, std::string_view bytes) {
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary | std::ios::trunc)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string readFile(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

using ov::testing::EnvOverride;

}  // namespace ov::shx::testing

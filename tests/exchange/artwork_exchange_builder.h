/*
 * Appends each field to one string in the order of the calls, since the chained methods return the
 * object itself. A file starts with header, followed by a path, fill or text call for each record,
 * and write puts the string on disk. Nothing here checks a value or compares the counts with what
 * follows, so a header may promise more records than are added.
 */
#pragma once
// Builds artwork exchange files byte by byte, so tests can write both good files and every kind of bad one.

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/geometry/types.h"

namespace ov::test {

struct ExchangeBytes {
    std::string bytes;

    ExchangeBytes& u8(std::uint8_t v) {
        bytes.push_back(static_cast<char>(v));
        return *this;
    }
    ExchangeBytes& u32(std::uint32_t v) {
        // The lowest byte goes first by shifting, so the file doesn't depend on the byte order of
        // the host: 0x0A0B0C0D is stored as 0D 0C 0B 0A.
        for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<char>(v >> (8 * i)));
        return *this;
    }
    ExchangeBytes& f64(double v) {
        std::uint64_t bits = 0;
        // Copying the bit pattern keeps NaN and the infinities exactly as given.
        std::memcpy(&bits, &v, sizeof bits);
        for (int i = 0; i < 8; ++i) bytes.push_back(static_cast<char>(bits >> (8 * i)));
        return *this;
    }
    ExchangeBytes& str(const std::string& s) {
        u32(static_cast<std::uint32_t>(s.size()));
        bytes += s;
        return *this;
    }
    // With no notes this makes 16 bytes: 8 of magic and two counts of 4.
    ExchangeBytes& header(std::uint32_t records, const std::vector<std::string>& notes = {}) {
        bytes += "OVART001";
        u32(records).u32(static_cast<std::uint32_t>(notes.size()));
        for (const std::string& n : notes) str(n);
        return *this;
    }
    ExchangeBytes& head(std::uint8_t kind, std::uint32_t colour, const std::string& layer) {
        return u8(kind).u32(colour).str(layer);
    }
    // Each point takes 16 bytes after the flag byte and the count, so two points make a loop of 37
    // bytes.
    ExchangeBytes& loop(const std::vector<Vec2>& points, bool closed = false) {
        u8(closed ? 1 : 0).u32(static_cast<std::uint32_t>(points.size()));
        for (const Vec2& p : points) f64(p.x).f64(p.y);
        return *this;
    }
    // kind 1 Stroke or 4 Curve: one loop.
    ExchangeBytes& path(std::uint8_t kind, std::uint32_t colour, const std::string& layer,
                        const std::vector<Vec2>& points, bool closed = false, std::uint8_t regionFlag = 0) {
        return head(kind, colour, layer).u8(regionFlag).u32(1).loop(points, closed);
    }
    ExchangeBytes& fill(std::uint32_t colour, const std::string& layer, const std::vector<std::vector<Vec2>>& loops,
                        std::uint8_t regionFlag = 0) {
        // Loops of a fill are written with the closed flag set; a test that needs another flag has
        // to build the record from head and the plain fields.
        head(2, colour, layer).u8(regionFlag).u32(static_cast<std::uint32_t>(loops.size()));
        for (const auto& l : loops) loop(l, true);
        return *this;
    }
    ExchangeBytes& text(std::uint32_t colour, const std::string& layer, Vec2 at, double height, double rotation,
                        const std::string& content) {
        return head(3, colour, layer).f64(at.x).f64(at.y).f64(height).f64(rotation).str(content);
    }

    void write(const std::filesystem::path& file) const {
        // Truncating lets a test write the same path again without keeping the tail of a longer
        // earlier file.
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
};

}  // namespace ov::test

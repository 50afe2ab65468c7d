/*
 * Turns a TtfSpec into the bytes of a font file, held in a string. The build step fills the table
 * bodies first, then lays out a 12-byte header, one 16-byte directory record per table and the
 * bodies, each starting on a multiple of four. The cmap body comes from private helpers that
 * encode the same ranges as format 4, format 12 or both. Fields that no step sets stay zero, table
 * checksums among them, and the spec is not checked for consistency, so it can describe a font
 * that contradicts itself.
 */
#pragma once
// Builds small synthetic TrueType files for the font loader's tests and fuzz seeds: the tables the loader
// reads (head, hhea, maxp, hmtx, cmap, optional OS/2) with chosen values, padded past the loader's smallest
// file size. No outlines: the loader never reads glyf or loca.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace ov::pdf::testing {

// The defaults give a 2048-byte file with A to Z as glyphs 1 to 26. numGlyphs goes only into maxp
// while numberOfHMetrics sizes hmtx, so the two may disagree.
struct TtfSpec {
    struct Range {
        std::uint32_t first;
        std::uint32_t last;
        std::uint16_t firstGlyph;
    };
    enum class Cmap { format4, format12, format4Then12, format12Then4 };

    // The explicit length is needed because the first byte is NUL. Keep it at four bytes: build()
    // puts it in place of four header bytes, and another length would shift every table away from
    // its recorded offset.
    std::string signature = std::string("\x00\x01\x00\x00", 4);
    std::uint16_t unitsPerEm = 1000;
    std::uint16_t numGlyphs = 64;
    std::uint16_t numberOfHMetrics = 64;
    std::int16_t ascender = 800;
    std::int16_t descender = -200;
    std::optional<std::uint16_t> fsType = 0;        // nullopt: no OS/2 table
    std::vector<Range> ranges = {{0x41, 0x5A, 1}};  // code points first..last map to firstGlyph..
    Cmap cmap = Cmap::format4;
    bool format4GlyphArray = false;  // segments through idRangeOffset into the glyph array
    std::size_t padTo = 2048;
};

class TtfBuilder {
public:
    static std::string build(const TtfSpec& spec) {
        std::map<std::string, std::string> tables;
        std::string head(54, '\0');
        put16(head, 18, spec.unitsPerEm);
        tables["head"] = head;
        std::string hhea(36, '\0');
        put16(hhea, 4, static_cast<std::uint16_t>(spec.ascender));
        put16(hhea, 6, static_cast<std::uint16_t>(spec.descender));
        put16(hhea, 34, spec.numberOfHMetrics);
        tables["hhea"] = hhea;
        std::string maxp(6, '\0');
        put32(maxp, 0, 0x00005000);
        put16(maxp, 4, spec.numGlyphs);
        tables["maxp"] = maxp;
        std::string hmtx(4 * std::size_t(spec.numberOfHMetrics), '\0');
        for (std::size_t g = 0; g < spec.numberOfHMetrics; ++g) put16(hmtx, 4 * g, advanceOf(g));
        tables["hmtx"] = hmtx;
        if (spec.fsType) {
            std::string os2(78, '\0');
            put16(os2, 8, *spec.fsType);
            tables["OS/2"] = os2;
        }
        tables["cmap"] = cmap(spec);

        const std::size_t count = tables.size() + 1;  // and a padding table
        std::size_t dataAt = 12 + 16 * count;
        std::size_t total = dataAt;
        for (const auto& [tag, body] : tables) total += (body.size() + 3) & ~std::size_t(3);
        // The total already counts the padding table's directory record but not its body. With the
        // default spec the tables end at 604, so 1444 bytes of padding bring the file to 2048. A
        // file already long enough still gets 4 bytes, as the record has been counted.
        const std::size_t padding = spec.padTo > total ? spec.padTo - total : 4;
        tables["zpad"] = std::string(padding, '\0');

        std::string file(12, '\0');
        file.replace(0, 4, spec.signature);
        put16(file, 4, static_cast<std::uint16_t>(count));
        std::string directory, data;
        for (const auto& [tag, body] : tables) {
            std::string rec(16, '\0');
            rec.replace(0, 4, tag);
            // Taken before the body is appended, so it is where this body starts. The length
            // recorded next leaves out the alignment bytes added afterwards.
            put32(rec, 8, static_cast<std::uint32_t>(dataAt + data.size()));
            put32(rec, 12, static_cast<std::uint32_t>(body.size()));
            directory += rec;
            data += body;
            data.resize((data.size() + 3) & ~std::size_t(3), '\0');
        }
        return file + directory + data;
    }

    // The advance width the builder gives a glyph, in font units.
    static std::uint16_t advanceOf(std::size_t gid) { return static_cast<std::uint16_t>(300 + 7 * gid); }

    // Big-endian, as TrueType requires. It overwrites in place and never grows the string, so both
    // bytes must already exist.
    static void put16(std::string& s, std::size_t at, std::uint16_t v) {
        s[at] = static_cast<char>(v >> 8);
        s[at + 1] = static_cast<char>(v & 0xFF);
    }
    static void put32(std::string& s, std::size_t at, std::uint32_t v) {
        put16(s, at, static_cast<std::uint16_t>(v >> 16));
        put16(s, at + 2, static_cast<std::uint16_t>(v & 0xFFFF));
    }

private:
    static std::string format4(const TtfSpec& spec) {
        std::vector<TtfSpec::Range> segs;
        for (const auto& r : spec.ranges)
            if (r.last < 0xFFFF) segs.push_back(r);
        // Format 4 must end with a segment for 0xFFFF. Its delta of 1 wraps 0xFFFF to glyph 0.
        // Ranges reaching 0xFFFF or beyond were left out whole above, not clipped.
        segs.push_back({0xFFFF, 0xFFFF, 0});
        const std::size_t n = segs.size();
        std::string glyphArray;
        std::string t(16 + 8 * n, '\0');
        put16(t, 0, 4);
        put16(t, 6, static_cast<std::uint16_t>(2 * n));
        for (std::size_t k = 0; k < n; ++k) {
            const auto& s = segs[k];
            put16(t, 14 + 2 * k, static_cast<std::uint16_t>(s.last));
            put16(t, 16 + 2 * n + 2 * k, static_cast<std::uint16_t>(s.first));
            const bool last = k + 1 == n;
            if (spec.format4GlyphArray && !last) {
                const std::size_t rangeAt = 16 + 6 * n + 2 * k;
                const std::size_t arrayAt = 16 + 8 * n + glyphArray.size();
                // The offset counts from its own field, not from the table start. With one range,
                // n is 2, the field is at 28 and the array at 32, so 4 is stored. The delta stays
                // 0, so the array's glyph numbers apply unchanged.
                put16(t, rangeAt, static_cast<std::uint16_t>(arrayAt - rangeAt));
                for (std::uint32_t cp = s.first; cp <= s.last; ++cp) {
                    glyphArray += "  ";
                    put16(glyphArray, glyphArray.size() - 2, static_cast<std::uint16_t>(s.firstGlyph + cp - s.first));
                }
            } else {
                // The delta is added modulo 65536: for 0x41 to glyph 1 it is stored as 65472, and
                // 65 + 65472 wraps to 1.
                put16(t, 16 + 4 * n + 2 * k, static_cast<std::uint16_t>(last ? 1 : s.firstGlyph - s.first));
            }
        }
        t += glyphArray;
        put16(t, 2, static_cast<std::uint16_t>(t.size()));
        return t;
    }

    static std::string format12(const TtfSpec& spec) {
        std::string t(16 + 12 * spec.ranges.size(), '\0');
        put16(t, 0, 12);
        put32(t, 4, static_cast<std::uint32_t>(t.size()));
        put32(t, 12, static_cast<std::uint32_t>(spec.ranges.size()));
        for (std::size_t k = 0; k < spec.ranges.size(); ++k) {
            put32(t, 16 + 12 * k, spec.ranges[k].first);
            put32(t, 20 + 12 * k, spec.ranges[k].last);
            put32(t, 24 + 12 * k, spec.ranges[k].firstGlyph);
        }
        return t;
    }

    static std::string cmap(const TtfSpec& spec) {
        struct Sub {
            std::uint16_t platform, encoding;
            std::string body;
        };
        std::vector<Sub> subs;
        const bool four = spec.cmap != TtfSpec::Cmap::format12;
        const bool twelve = spec.cmap != TtfSpec::Cmap::format4;
        if (spec.cmap == TtfSpec::Cmap::format12Then4) subs.push_back({3, 10, format12(spec)});
        if (four) subs.push_back({3, 1, format4(spec)});
        if (twelve && spec.cmap != TtfSpec::Cmap::format12Then4) subs.push_back({3, 10, format12(spec)});
        std::string t(4 + 8 * subs.size(), '\0');
        put16(t, 2, static_cast<std::uint16_t>(subs.size()));
        for (std::size_t k = 0; k < subs.size(); ++k) {
            put16(t, 4 + 8 * k, subs[k].platform);
            put16(t, 6 + 8 * k, subs[k].encoding);
            // Offsets count from the start of cmap, and the table's size before appending is where
            // this body begins: 20 for the first of two subtables.
            put32(t, 8 + 8 * k, static_cast<std::uint32_t>(t.size()));
            t += subs[k].body;
        }
        return t;
    }
};

}  // namespace ov::pdf::testing

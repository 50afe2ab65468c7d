/*
 * Turns a staged document into the bytes of a staging file: a fixed header of 56 bytes, then a
 * body of tables and entities. encode drives the work: it appends the body to a Bytes buffer,
 * handing the entities to writeEntity, and fills in the header last, since the checksum needs the
 * finished body. Fields carry no tags, so a field's place follows from what precedes it and from
 * the version. Two builders make drawings that are small as files but large once expanded, and
 * writeFile puts encoded bytes on disk.
 */
#pragma once
// Writes staging files of every format version from a staged document, for the reader's tests and fuzz
// seeds. It writes whatever the document holds, valid or not, so tests can plant one bad field; fields a
// version does not carry are left out.

#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "import/dwg/staged_model.h"

namespace ov::staging_test {

// Offset of the first body byte, also stored in the header at offset 12. The last header field,
// four zero bytes at 52, ends exactly here.
inline constexpr std::size_t kHeaderSize = 56;

class Bytes {
public:
    std::vector<unsigned char> data;

    // Copies the value as it lies in memory, so numbers go out in the machine's byte order and
    // without alignment gaps: a u8 followed by an f64 takes 9 bytes. T has to be trivially
    // copyable.
    template <class T>
    void plain(T v) {
        unsigned char raw[sizeof(T)];
        std::memcpy(raw, &v, sizeof(T));
        data.insert(data.end(), raw, raw + sizeof(T));
    }
    void u8(std::uint8_t v) { plain(v); }
    void u16(std::uint16_t v) { plain(v); }
    void i16(std::int16_t v) { plain(v); }
    void u32(std::uint32_t v) { plain(v); }
    void i32(std::int32_t v) { plain(v); }
    void u64(std::uint64_t v) { plain(v); }
    void f64(double v) { plain(v); }
    void point(Vec2 p) {
        f64(p.x);
        f64(p.y);
    }
    // A 32-bit byte count, then the bytes without a terminator: "ab" takes 6 bytes, an empty
    // string 4.
    void str(const std::string& s) {
        u32(static_cast<std::uint32_t>(s.size()));
        data.insert(data.end(), s.begin(), s.end());
    }
};

// Header fields the tests may replace; unset ones follow the document.
struct HeaderOverrides {
    std::uint64_t* entityCount = nullptr;
    std::uint32_t* layerCount = nullptr;
    std::uint32_t* blockCount = nullptr;
};

// Each loop carries its own point count after the count of loops; an empty list is just the four
// bytes of a zero count.
inline void writeLoops(Bytes& out, const std::vector<std::vector<Vec2>>& loops) {
    out.u32(static_cast<std::uint32_t>(loops.size()));
    for (const auto& loop : loops) {
        out.u32(static_cast<std::uint32_t>(loop.size()));
        for (Vec2 p : loop) out.point(p);
    }
}

// Writes the fields shared by all types, then the payload chosen by the type code. v must be the
// version stored in the header, because the entity itself does not record which version's fields
// it carries.
inline void writeEntity(Bytes& out, const DwgStagedEntity& e, std::uint32_t v) {
    out.u8(e.type);
    // One bit per property: a closed entity that takes its color but not its linetype from the
    // layer gives 1 + 2 = 3.
    out.u8(static_cast<std::uint8_t>((e.colorByLayer ? 1 : 0) | (e.closed ? 2 : 0) | (e.linetypeByLayer ? 4 : 0)));
    out.u16(e.linetype);
    // Sits between fields that older versions also have, so from version 7 on the layer and all
    // that follows it lie 8 bytes further on.
    if (v >= 7) out.f64(e.linetypeScale);
    out.u32(e.layer);
    out.u32(e.color);
    // Signed, because -1 places the entity at the root instead of in a block.
    out.i32(e.ownerBlock);
    out.str(e.handle);
    switch (e.type) {
        case 1:
            out.point(e.point);
            out.point(e.endPoint);
            break;
        case 2: out.point(e.point); break;
        case 3:
            out.point(e.point);
            out.f64(e.radius);
            break;
        case 4:
            out.point(e.point);
            out.f64(e.radius);
            out.f64(e.startAngle);
            out.f64(e.endAngle);
            break;
        case 5:
            out.u32(static_cast<std::uint32_t>(e.vertices.size()));
            for (std::size_t i = 0; i < e.vertices.size(); ++i) {
                out.point(e.vertices[i]);
                // Each bulge follows its own vertex. A bulges list shorter than the vertices is
                // filled up with 0.0; surplus bulges are dropped.
                if (v >= 2) out.f64(i < e.bulges.size() ? e.bulges[i] : 0.0);
            }
            if (v >= 16) {
                // A presence byte comes before the optional part, so a polyline without a spline
                // adds a single zero byte here.
                out.u8(e.spline ? 1 : 0);
                if (e.spline) {
                    out.u32(static_cast<std::uint32_t>(e.spline->degree));
                    out.u32(e.spline->closed ? 1 : 0);
                    out.u32(static_cast<std::uint32_t>(e.spline->controlPoints.size()));
                    out.u32(static_cast<std::uint32_t>(e.spline->knots.size()));
                    for (Vec2 p : e.spline->controlPoints) out.point(p);
                    // Weights have no count of their own, unlike control points and knots, so
                    // every weight added or left out moves the knots behind them.
                    for (double w : e.spline->weights) out.f64(w);
                    for (double k : e.spline->knots) out.f64(k);
                }
            }
            if (v >= 18) {
                out.u8(e.fitPoints ? 1 : 0);
                if (e.fitPoints) {
                    out.point(e.startTangent);
                    out.point(e.endTangent);
                }
            }
            break;
        // Both codes share one payload, and later versions only append to it, so the earlier
        // fields keep their order.
        case 6:
        case 7:
            out.point(e.point);
            out.f64(e.height);
            out.f64(e.rotation);
            out.f64(e.widthFactor);
            out.str(e.text);
            if (v >= 12) {
                out.u8(e.isAttributeDefinition ? 1 : 0);
                out.str(e.attributeTag);
            }
            if (v >= 16) out.str(e.fontName);
            if (v >= 19) {
                out.u8(e.textHorizontal);
                out.u8(e.textVertical);
                out.point(e.alignmentPoint);
                out.u8(e.attachment);
                out.f64(e.referenceWidth);
                out.f64(e.lineSpacingFactor);
            }
            break;
        case 8:
            out.point(e.point);
            out.f64(e.scaleX);
            out.f64(e.scaleY);
            out.f64(e.rotation);
            out.u32(static_cast<std::uint32_t>(e.block));
            if (v >= 3) {
                out.point(e.axisX);
                out.point(e.axisY);
                out.u32(static_cast<std::uint32_t>(e.columns));
                out.u32(static_cast<std::uint32_t>(e.rows));
                out.f64(e.columnSpacing);
                out.f64(e.rowSpacing);
            }
            if (v >= 9) {
                // Bit 0 is set for clip state 1 alone. The points are written whatever the state,
                // so a boundary can be present with that bit clear.
                out.u8(static_cast<std::uint8_t>((e.clip.state == 1 ? 1 : 0) | (e.clip.inverted ? 2 : 0)));
                out.u32(static_cast<std::uint32_t>(e.clip.points.size()));
                for (Vec2 p : e.clip.points) out.point(p);
            }
            if (v >= 12) {
                out.u32(static_cast<std::uint32_t>(e.attributes.size()));
                for (const DwgStagedAttribute& a : e.attributes) {
                    out.str(a.tag);
                    out.str(a.value);
                    if (v >= 13) {
                        // The alignment fields belong to the placement: even at version 19, an
                        // attribute without one ends after this zero byte.
                        out.u8(a.hasPlacement ? 1 : 0);
                        if (a.hasPlacement) {
                            out.point(a.position);
                            out.f64(a.height);
                            out.f64(a.rotation);
                            out.f64(a.widthFactor);
                            if (v >= 19) {
                                out.u8(a.horizontal);
                                out.u8(a.vertical);
                                out.point(a.alignmentPoint);
                            }
                        }
                    }
                }
            }
            if (v >= 15) out.i32(e.dynamicRootBlock);
            if (v >= 18) {
                out.u8(e.dimension ? 1 : 0);
                if (e.dimension) {
                    out.u8(e.dimension->kind);
                    out.point(e.dimension->first);
                    out.point(e.dimension->second);
                    out.point(e.dimension->location);
                }
            }
            break;
        case 9: writeLoops(out, e.loops); break;
        case 10:
            out.point(e.point);
            out.point(e.axisX);
            out.point(e.axisY);
            out.str(e.hatchPattern);
            out.u8(e.hatchSolid ? 1 : 0);
            out.f64(e.hatchScale);
            out.f64(e.hatchAngle);
            writeLoops(out, e.loops);
            out.u32(static_cast<std::uint32_t>(e.hatchLines.size()));
            for (const DwgStagedHatchLine& l : e.hatchLines) {
                out.f64(l.angle);
                out.point(l.origin);
                out.point(l.offset);
                // The dash count is per line, so a line without dashes writes a zero count and the
                // next line follows at once.
                out.u32(static_cast<std::uint32_t>(l.dashes.size()));
                for (double d : l.dashes) out.f64(d);
            }
            break;
        case 11:
            out.point(e.point);
            out.f64(e.widthFactor);
            out.f64(e.height);
            out.point(e.viewCenter);
            out.point(e.viewTarget);
            out.f64(e.viewHeight);
            out.f64(e.twistAngle);
            out.u8(e.viewportOn ? 1 : 0);
            if (v >= 11) {
                out.u32(e.viewportId);
                out.u32(e.viewportStatus);
                out.f64(e.viewTargetZ);
                for (double c : e.viewDirection) out.f64(c);
                out.point(e.snapBase);
                out.point(e.snapSpacing);
                out.point(e.gridSpacing);
                out.u32(e.statusFlags);
                out.u8(e.renderMode);
                // These three zero bytes are part of the layout: with renderMode they fill four
                // bytes, and without them the frozen layer count would move.
                out.u8(0);
                out.i16(0);
                out.u32(static_cast<std::uint32_t>(e.frozenLayers.size()));
                for (const std::string& name : e.frozenLayers) out.str(name);
                out.str(e.clipBoundaryHandle);
            }
            break;
        default: break;  // an unknown code has no payload the reader would get to
    }
}

// Overwrites four bytes in place and never grows the file, so offset + 4 must not exceed its size.
inline void setU32(std::vector<unsigned char>& file, std::size_t offset, std::uint32_t v) {
    std::memcpy(file.data() + offset, &v, 4);
}
inline void setU64(std::vector<unsigned char>& file, std::size_t offset, std::uint64_t v) {
    std::memcpy(file.data() + offset, &v, 8);
}
// Recomputes the body checksum after a test changed the bytes.
inline void fixCrc(std::vector<unsigned char>& file) {
    // The starting value is 0, which is also what a file with no body keeps.
    uLong crc = ::crc32(0L, Z_NULL, 0);
    if (file.size() > kHeaderSize)
        crc = ::crc32(crc, file.data() + kHeaderSize, static_cast<uInt>(file.size() - kHeaderSize));
    // The checksum lies in the header, outside the bytes it covers, so storing it does not alter
    // it. The file must hold at least 52 bytes.
    setU32(file, 48, static_cast<std::uint32_t>(crc));
}

// Does not check the document or the version: a version above 20 gets the same fields as 20, with
// its own number in the header.
inline std::vector<unsigned char> encode(const DwgStagingDocument& doc, std::uint32_t version = 20) {
    Bytes out;
    // Keeps zeroed room for the header, so that body fields can simply be appended behind it.
    out.data.resize(kHeaderSize);
    if (version >= 5) out.f64(doc.ltScale);
    if (version >= 7) out.f64(doc.celtScale);
    if (version >= 20) {
        // This table has its count in the body, whereas the counts of layers, blocks and entities
        // stand in the header.
        out.u32(static_cast<std::uint32_t>(doc.linetypes.size()));
        for (std::size_t i = 0; i < doc.linetypes.size(); ++i) {
            const DrawingLinetypeTable::Entry& l = doc.linetypes.at(i);
            out.str(l.name);
            out.str(l.description);
            out.u32(static_cast<std::uint32_t>(l.pattern.size()));
            for (const double d : l.pattern) out.f64(d);
        }
        const DwgStagedDimensionHeader& h = doc.dimensions;
        // The array order fixes the bit numbers, from bit 0 for textHeight to bit 5 for scale.
        // decimals has bit 6 and stays out of the array because it is written as an integer.
        const std::optional<double> lengths[] = {h.textHeight, h.arrowSize, h.extOffset,
                                                 h.extOverrun, h.tickSize,  h.scale};
        // With textHeight, scale and decimals set, the byte is 0x01 + 0x20 + 0x40 = 0x61, and 8 +
        // 8 + 4 = 20 bytes follow it.
        std::uint8_t present = h.decimals ? 0x40 : 0;
        for (std::size_t bit = 0; bit < std::size(lengths); ++bit)
            if (lengths[bit]) present = static_cast<std::uint8_t>(present | (1u << bit));
        out.u8(present);
        // Absent values take no space, so only the presence byte tells which ones follow. They
        // must go out in bit order.
        for (const std::optional<double>& v : lengths)
            if (v) out.f64(*v);
        if (h.decimals) out.i32(*h.decimals);
    }
    for (const DwgStagedLayer& l : doc.layers) {
        out.str(l.name);
        out.u32(l.color);
        // A layer that is on and plottable, but neither frozen nor locked, gives 1 + 8 = 9.
        out.u8(static_cast<std::uint8_t>((l.on ? 1 : 0) | (l.frozen ? 2 : 0) | (l.locked ? 4 : 0) |
                                         (l.plottable ? 8 : 0)));
        if (version >= 5) out.str(l.linetype);
        if (version >= 14) {
            out.i16(l.aci);
            out.u8(l.hasTrueColor ? 1 : 0);
            out.i16(l.lineweight);
            out.u8(l.transparency);
            out.str(l.plotStyleHandle);
        }
    }
    // Blocks are written without an index: an entity's block and ownerBlock are positions in this
    // list, so the order must be kept.
    for (const DwgStagedBlock& b : doc.blocks) {
        out.str(b.name);
        out.point(b.basePoint);
        out.str(b.handle);
        if (version >= 8) {
            out.u8(static_cast<std::uint8_t>((b.isXref ? 1 : 0) | (b.isOverlay ? 2 : 0)));
            out.str(b.xrefPath);
        }
        if (version >= 17) out.i32(b.dynamicSource);
    }
    for (const DwgStagedEntity& e : doc.entities) writeEntity(out, e, version);
    std::vector<unsigned char>& file = out.data;
    // Seven characters and the explicit zero make up the eight bytes.
    std::memcpy(file.data(), "OVDWG01\0", 8);
    setU32(file, 8, version);
    setU32(file, 12, kHeaderSize);
    setU64(file, 16, doc.requestId);
    setU64(file, 24, doc.sourceId);
    // The counts follow the document. A test that wants a wrong one can patch the result, with
    // setU64 at 32 or setU32 at 40 and 44; the checksum still matches, as it leaves out the
    // header.
    setU64(file, 32, doc.entities.size());
    setU32(file, 40, static_cast<std::uint32_t>(doc.layers.size()));
    setU32(file, 44, static_cast<std::uint32_t>(doc.blocks.size()));
    setU32(file, 52, 0);
    fixCrc(file);
    return file;
}

// The temporary stream is closed at the end of the statement, so the file can be read as soon as
// this returns. An existing file is replaced; a failed open or write is not reported.
inline void writeFile(const std::filesystem::path& path, const std::vector<unsigned char>& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A drawing of nested arrays: a CELL block of `lines` short lines, placed by an inner n×n array in a ROW
// block, placed by an outer m×m array at the root: lines · n² · m² leaves, all on the GPU lane.
inline DwgStagingDocument nestedArrays(int lines, std::int32_t inner, std::int32_t outer) {
    DwgStagingDocument d;
    d.sourceId = 0xb16;
    d.layers.emplace_back();
    DwgStagedBlock cell, row;
    cell.name = "CELL";
    row.name = "ROW";
    // The order gives CELL index 0 and ROW index 1, which the INSERTs below rely on.
    d.blocks = {cell, row};
    for (int i = 0; i < lines; ++i) {
        DwgStagedEntity line;
        line.ownerBlock = 0;
        // Lines are stacked 0.01 apart and 0.5 long, so up to 100 of them stay within the unit
        // spacing of the inner array.
        line.point = {0, i * 0.01};
        line.endPoint = {0.5, i * 0.01};
        d.entities.push_back(line);
    }
    DwgStagedEntity in;
    in.type = dwg_staged::kInsert;
    in.ownerBlock = 1;
    in.block = 0;
    // Columns and rows both take the same number, so inner = 20 places 400 cells; with 10 lines
    // and outer = 30 that makes 10 · 400 · 900 = 3,600,000 leaves.
    in.columns = in.rows = inner;
    in.columnSpacing = in.rowSpacing = 1;
    d.entities.push_back(in);
    // Starts as a copy to keep the type and the default placement; owner, block, counts and
    // spacing are then all replaced.
    DwgStagedEntity out = in;
    out.ownerBlock = -1;
    out.block = 1;
    out.columns = out.rows = outer;
    // An inner array of n cells at spacing 1 spans n units, so this spacing sets the copies side
    // by side without overlap.
    out.columnSpacing = out.rowSpacing = inner;
    d.entities.push_back(out);
    return d;
}

// A drawing of `levels` blocks, each holding a line and `times` INSERTs of the next, and one INSERT of the first
// at the root: times^levels instances and more once expanded, from a few kilobytes.
inline DwgStagingDocument fanOut(int levels, int times) {
    // levels must be at least 1, since the root INSERT refers to block 0.
    DwgStagingDocument d;
    d.sourceId = 0xfa9;
    d.layers.emplace_back();
    // For levels = 3 and times = 4 the file holds 3 lines and 9 INSERTs, which expand to 1 + 4 +
    // 16 = 21 lines.
    for (int b = 0; b < levels; ++b) {
        DwgStagedBlock block;
        block.name = "LEVEL" + std::to_string(b);
        d.blocks.push_back(block);
        DwgStagedEntity line;
        line.ownerBlock = b;
        line.endPoint = {1, 1};
        d.entities.push_back(line);
        // The last block gets no INSERT, which ends the nesting. The others refer to block b + 1,
        // which the next round adds, so references only point forward and cannot form a cycle.
        for (int k = 0; b + 1 < levels && k < times; ++k) {
            DwgStagedEntity next;
            next.type = dwg_staged::kInsert;
            next.ownerBlock = b;
            next.block = b + 1;
            next.point = {2.0 * k, 0};
            d.entities.push_back(next);
        }
    }
    DwgStagedEntity root;
    root.type = dwg_staged::kInsert;
    root.block = 0;
    d.entities.push_back(root);
    return d;
}

}  // namespace ov::staging_test

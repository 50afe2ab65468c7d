/*
 * Supplies input for the native file tests in two ways. richDrawing fills a Document through its
 * own layer, geometry and block calls, and encoded runs it through the real encoder. The record
 * builders write single records byte by byte from plain structs; a test joins their bytes into a
 * payload string, and fileOf puts a header in front. The builders do not check one another, so the
 * counts in Header have to be set by hand to match the records in the payload. Fields such as
 * lengths and counts can be overridden to make a file that contradicts itself.
 */
#pragma once
// Shared by the native file tests: a drawing that uses every feature the file carries, and a little-endian
// byte builder for hand-made files.

#include <bit>
#include <cstdint>
#include <string>
#include <vector>

#include "core/document/binary_format.h"
#include "core/document/binary_io.h"

namespace ov::testing {

// Ids a test needs to find particular objects again after a round trip. Entities and block
// instances have 64-bit ids, layers and definitions 32-bit ones; zero means richDrawing has not
// filled the field in.
struct RichIds {
    std::uint64_t line = 0, polyline = 0, spline = 0, text = 0, mtext = 0, hatch = 0;
    std::uint32_t door = 0, unit = 0, title = 0;
    std::uint64_t unitInstance = 0, doorInstance = 0, titleInstance = 0;
};

// Every entity kind (bulges and widths, exact NURBS, texts, plain, hatched and image-filled surfaces), layers
// with source properties, nested blocks with a child instance, a title block with fields, an external
// reference, a dynamic variant, linetype scales, LTSCALE, CELTSCALE and solar heights.
inline Document richDrawing(RichIds* out = nullptr) {
    RichIds ids;
    Document d;
    LayerTable& t = d.layers;
    const std::uint32_t walls = *t.create("Walls");
    t.setColor(walls, 0xFF8800);
    t.setLinetype(walls, "DASHED");
    t.setLocked(walls, true);
    LayerRecord* w = t.mutableLayer(walls);
    w->sourceAci = 30;
    w->sourceTrueColor = true;
    w->sourceLineweight = 50;
    w->sourceTransparency = 127;
    w->sourcePlotStyleHandle = "1F";
    const std::uint32_t hidden = *t.create("Hidden");
    t.setOn(hidden, false);
    t.setPlottable(hidden, false);
    // The name is UTF-8 with one two-byte character. The second escape ends before the n because n
    // is not a hex digit; a letter from a to f there would be read as part of it.
    const std::uint32_t frozen = *t.create("Gel\xC3\xA4nde");
    t.setFrozen(frozen, true);
    // Has to come before currentStyle() below, which is read once and then shared by most entities
    // of the drawing.
    t.setCurrent(walls);

    GeometryStore& g = d.geometry;
    EntityStyle style = t.currentStyle();
    EntityStyle red{0xFF0000, hidden, 0, 3, 1.0f};
    ids.line = g.addLine({0, 0}, {100, 50}, red);
    ids.polyline = g.addPolyline(
        std::vector<PolylineVertex>{{{0, 0}, 0.5, 1, 2}, {{10, 0}, -0.25, 2, 0}, {{10, 10}, 0, 0, 0}}, true, style);
    g.addPath(std::vector<Vec2>{{0, 0}, {5, 5}, {10, 0}}, false, EntityType::Polyline, style);
    g.addPath(std::vector<Vec2>{{0, 0}, {1, 2}, {3, 2}, {4, 0}}, false, EntityType::Curve, style);
    SplineData sp;
    sp.degree = 3;
    sp.closed = true;
    // Five control points of degree 3 need 5 + 3 + 1 = 9 knots and five weights. The spline is
    // flagged closed although its first and last control points differ, so the flag has to be
    // carried rather than worked out from the points.
    sp.controlPoints = {{0, 0}, {1, 3}, {3, 3}, {4, 0}, {6, -1}};
    sp.knots = {0, 0, 0, 0, 0.4, 1, 1, 1, 1};
    sp.weights = {1, 2, 1, 0.5, 1};
    ids.spline = g.addSpline(sp, style);
    g.addPoint({5, 6}, style);
    g.addDimension({0, 0}, {10, 0}, {5, 3}, style);
    ids.text = g.addText({1, 2}, "Room 1", 2.5, 0.0, style);
    ids.mtext = g.addText({1, 2}, "two\nlines \xC3\xA9", 2.5, 0.3, style, "Halden Gothic", true, 40, 1.5);
    g.addSurface({{{0, 0}, {10, 0}, {10, 10}, {0, 10}}, {{2, 2}, {3, 2}, {3, 3}}}, style, SurfaceAppearance{});
    SurfaceAppearance look;
    look.kind = 4;
    look.baseColor = 0x102030;
    look.materialParams = {0.5, 0.1, 0.2, 0.3};
    look.patternScale = 2;
    look.patternRotation = 45;
    look.patternName = "ANSI31";
    look.hatchSegments = {{{0, 0}, {1, 1}}, {{1, 0}, {2, 1}}};
    // The first line family has an empty dash list, the second has a positive, a negative and a
    // zero entry, so both list lengths and all signs are carried.
    look.patternLines = {{0.7, {0, 0}, {0, 3.175}, {}}, {0.0, {1, 1}, {0.5, 2}, {1.0, -0.5, 0.0}}};
    ids.hatch = g.addSurface({{{20, 0}, {30, 0}, {30, 10}}}, style, look);
    SurfaceAppearance image;
    image.kind = 2;
    image.materialTexts = {"images/brick.png", "", "", "", ""};
    g.addSurface({{{40, 0}, {50, 0}, {50, 10}, {40, 10}}}, style, image);
    // Starts from the stored style so that only the linetype scale changes and the line keeps its
    // colour and layer.
    EntityStyle scaled = g.styleOf(ids.line);
    scaled.linetypeScale = 2.5f;
    g.setStyle(ids.line, scaled);

    BlockManager& b = d.blocks;
    const std::uint64_t leaf1 = g.addLine({0, 0}, {0, 9}, style);
    const std::uint64_t leaf2 = g.addLine({0, 0}, {9, 0}, style);
    const std::uint64_t border = g.addLine({-5, -5}, {300, -5}, style);
    const std::vector<std::uint64_t> doorIds{leaf1, leaf2};
    ids.door = b.define("DOOR", doorIds, g, 25.0f);
    // Reuses leaf2, which makes one entity a member of both DOOR and WINDOW.
    const std::uint32_t window = b.define("WINDOW", std::vector<std::uint64_t>{leaf2});
    ids.unit = b.defineEmpty("UNIT", "2A0", {1, 1});
    // A quarter turn followed by a move: the point (1, 0) goes to (10, 0) + (0, 1) = (10, 1). The
    // axes differ from each other, so a transposed matrix would show.
    const AffineFunction2D shift{{10, 0}, {0, 1}, {-1, 0}};
    const std::uint64_t doorComponent = b.addBlockComponent(ids.unit, ids.door, shift, "door-1");
    const std::uint64_t windowComponent = b.addBlockComponent(ids.unit, window, AffineFunction2D{}, "window-1");
    b.setComponentLocked(windowComponent, true);
    ids.unitInstance = b.instantiate(ids.unit, AffineFunction2D{{100, 200}, {2, 0}, {0, 2}}, 0, 0, "2B1");
    // Child of the unit instance, standing for the door component, so both ids must exist first.
    // The window component gets no instance of its own.
    ids.doorInstance = b.instantiate(ids.door, shift, ids.unitInstance, doorComponent, "2B2");
    b.setInstanceLocked(ids.unitInstance, true);
    ids.title = b.defineTitleBlock("TITLE", std::vector<std::uint64_t>{border});
    ids.titleInstance = b.instantiateTitleBlock(ids.title, AffineFunction2D{});
    b.setTitleBlockField(ids.titleInstance, "PROJECT", "Harbour");
    b.setTitleBlockField(ids.titleInstance, "SHEET", "A-101");
    const std::uint32_t site = b.defineEmpty("SITE", "3C", {0, 0});
    b.setDefinitionExternalReference(site, true, true, "../site/site.ovbin");
    const std::uint32_t variant = b.defineEmpty("*U12", "3D", {0, 0});
    b.setDefinitionDynamicSource(variant, ids.door);

    d.ltscale = 2.0;
    d.celtscale = 0.5;
    d.entitySolarHeights[ids.line] = 3.5;
    // 1e12 has no exact 32-bit float form, so a height narrowed on its way through the file would
    // come back changed, while 3.5 would not reveal it.
    d.entitySolarHeights[ids.text] = 1e12;
    d.instanceSolarHeights[ids.unitInstance] = 12.0;
    if (out) *out = ids;
    return d;
}

// Throws when encoding fails, so a test stops with the encoder's message instead of going on with
// empty bytes.
inline std::vector<unsigned char> encoded(const Document& d) {
    std::vector<unsigned char> bytes;
    std::string error;
    if (!BinaryFormat::encode(d, bytes, &error)) throw std::runtime_error("encode failed: " + error);
    return bytes;
}

// Little-endian byte string builder.
struct Bytes {
    std::string s;
    Bytes& u8(std::uint8_t v) {
        s.push_back(static_cast<char>(v));
        return *this;
    }
    // raw copies the value as it lies in memory, so the little-endian layout relies on a
    // little-endian host. This holds for u32, u64 and f64 too.
    Bytes& u16(std::uint16_t v) { return raw(&v, 2); }
    Bytes& u32(std::uint32_t v) { return raw(&v, 4); }
    Bytes& u64(std::uint64_t v) { return raw(&v, 8); }
    Bytes& f64(double v) { return u64(std::bit_cast<std::uint64_t>(v)); }
    // Length in bytes as a u32, then the characters without a terminator: "B" becomes 01 00 00 00
    // 42.
    Bytes& str(const std::string& v) {
        u32(static_cast<std::uint32_t>(v.size()));
        s += v;
        return *this;
    }
    Bytes& zeros(std::size_t n) {
        s.append(n, '\0');
        return *this;
    }
    Bytes& add(const Bytes& b) {
        s += b.s;
        return *this;
    }
    Bytes& raw(const void* p, std::size_t n) {
        s.append(static_cast<const char*>(p), n);
        return *this;
    }
};

// Header fields of a hand-made file; the payload size and CRC are computed unless overridden.
struct Header {
    std::uint16_t version = 6;
    std::uint16_t headerSize = 64;
    std::uint32_t headerFlags = 3;
    std::uint32_t layers = 1;
    std::uint32_t entities = 0;
    std::uint32_t currentLayer = 0;
    std::uint32_t definitions = 0;
    std::uint32_t components = 0;
    std::uint32_t instances = 0;
    std::uint32_t schema = 20260915;
    std::uint32_t features = 0x7FB;
    // Negative means computed. The signed 64-bit type leaves every 32-bit CRC, zero included, free
    // to be given as a wrong value.
    std::int64_t payloadSize = -1;
    std::int64_t crc = -1;
    std::uint32_t reserved = 0;
};

inline std::vector<unsigned char> fileOf(const Header& h, const std::string& payload) {
    Bytes b;
    // The eight bytes are the seven characters and the literal's terminating zero. With the fields
    // that follow, the header comes to 64 bytes, the default headerSize; changing headerSize
    // alters only the declared number.
    b.raw("OVBIN06", 8).u16(h.version).u16(h.headerSize).u32(h.headerFlags).u32(h.layers).u32(h.entities);
    b.u32(h.currentLayer).u32(h.definitions).u32(h.components).u32(h.instances).u32(h.schema).u32(h.features);
    b.u64(h.payloadSize < 0 ? payload.size() : static_cast<std::uint64_t>(h.payloadSize));
    // Starts from all ones and inverts at the end, as CRC-32 is usually computed. Only the payload
    // is covered, so a test can change header fields without upsetting the checksum.
    const std::uint32_t crc = ~bin::crc32Update(0xFFFFFFFFu, payload.data(), payload.size());
    b.u32(h.crc < 0 ? crc : static_cast<std::uint32_t>(h.crc)).u32(h.reserved);
    b.s += payload;
    return {b.s.begin(), b.s.end()};
}

// A record: its u32 length (the body's size unless `length` is given), then the body.
inline Bytes framed(const Bytes& body, std::int64_t length) {
    Bytes r;
    // The length does not count its own four bytes. A given length changes only this number, never
    // the body, which is how a record is made to claim too much or too little.
    r.u32(length < 0 ? static_cast<std::uint32_t>(body.s.size()) : static_cast<std::uint32_t>(length));
    return r.add(body);
}

struct LayerFields {
    std::uint32_t id = 0;
    std::uint32_t flags = 9;
    std::uint32_t color = 0xFFFFFF;
    std::string name = "0";
    std::string linetype = "Continuous";
    bool metadata = true;
    std::string handle{};
    std::string extra{};       // bytes after the source properties, inside the record
    std::int64_t length = -1;  // declared record length; computed when negative
};

inline Bytes layerRecord(const LayerFields& l) {
    Bytes body;
    body.u32(l.id).u32(l.flags).u32(l.color).str(l.name).str(l.linetype);
    // Without metadata the record ends after the linetype name, apart from any extra bytes.
    if (l.metadata) body.u32(0x3152594C).u16(0xFFF6).u8(1).u16(25).u8(200).str(l.handle);
    body.s += l.extra;
    return framed(body, l.length);
}

inline Bytes matrix(const AffineFunction2D& f = {}) {
    Bytes b;
    // Row by row, with the axes as columns. For x axis (0, 1), y axis (-1, 0) and origin (10, 0)
    // the rows are 0 -1 10, 1 0 0 and 0 0 1.
    b.f64(f.xAxis.x).f64(f.yAxis.x).f64(f.origin.x).f64(f.xAxis.y).f64(f.yAxis.y).f64(f.origin.y).f64(0).f64(0).f64(1);
    return b;
}

struct ComponentFields {
    std::uint64_t id = 1;
    std::uint8_t kind = 0;
    std::uint64_t entity = 0;
    std::uint32_t child = 0;
};

struct DefinitionFields {
    std::uint32_t id = 1;
    std::string name = "B";
    std::vector<ComponentFields> components{};
    std::uint8_t external = 0;
    std::uint8_t overlay = 0;
    std::uint32_t dynamicSource = 0;
    std::string xrefPath{};
    // Because this value marks an unset count, it cannot itself be declared as one; declaredFields
    // below works the same way.
    std::uint32_t declaredComponents = 0xFFFFFFFF;  // the count field; the list size unless set
    bool provenance = true;
    std::string extra{};
    std::int64_t length = -1;
};

inline Bytes definitionRecord(const DefinitionFields& d) {
    Bytes body;
    body.u32(d.id).u8(0).u8(1).u16(0);
    for (int k = 0; k < 9; ++k) body.u32(std::bit_cast<std::uint32_t>(1.0f));
    body.str(d.name).str("H");
    body.u32(d.declaredComponents == 0xFFFFFFFF ? static_cast<std::uint32_t>(d.components.size())
                                                : d.declaredComponents);
    for (const ComponentFields& c : d.components) {
        body.u64(c.id).u8(c.kind).u8(0).u16(0).u64(c.entity).u32(c.child).u32(0).add(matrix());
        body.str(c.kind == 1 ? "INSERT" : "LINE").str("");
    }
    // Leaving this block out gives a shorter record that stops after its components; extra is
    // still appended.
    if (d.provenance) body.f64(0).f64(0).u8(d.external).u8(d.overlay).u16(0).u32(d.dynamicSource).str(d.xrefPath);
    body.s += d.extra;
    return framed(body, d.length);
}

struct InstanceFields {
    std::uint64_t id = 1;
    std::uint64_t sequence = 1;
    std::uint64_t branch = 1;
    std::uint32_t definition = 1;
    std::uint64_t parent = 0;
    std::uint64_t parentComponent = 0;
    std::string handle{};
    std::vector<std::pair<std::string, std::string>> fields{};
    std::uint32_t declaredFields = 0xFFFFFFFF;
    std::string extra{};
    std::int64_t length = -1;
};

inline Bytes instanceRecord(const InstanceFields& i) {
    Bytes body;
    body.u64(i.id).u64(i.sequence).u64(i.branch).u32(i.definition).u32(0).u64(i.parent).u64(i.parentComponent);
    body.u8(0).zeros(7).add(matrix()).str(i.handle);
    body.u32(i.declaredFields == 0xFFFFFFFF ? static_cast<std::uint32_t>(i.fields.size()) : i.declaredFields);
    for (const auto& [k, v] : i.fields) body.str(k).str(v);
    body.s += i.extra;
    return framed(body, i.length);
}

// A line record (framing and body) with the given id.
inline Bytes lineRecord(std::uint64_t id, std::uint8_t version = 1, std::int64_t bodyLength = 44) {
    Bytes r;
    // The framing takes 16 bytes and the body 4 + 4 + 2 + 2 + 4 * 8 = 44, the default bodyLength.
    // Another bodyLength changes the declaration while 44 bytes still follow. The line runs from
    // (0, 0) to (1, 1).
    r.u8(1).u8(version).u16(0).u32(static_cast<std::uint32_t>(bodyLength)).u64(id);
    r.u32(0xFFFFFF).u32(0).u16(3).u16(0).f64(0).f64(0).f64(1).f64(1);
    return r;
}

// The four tail sections with no entries.
inline Bytes emptyTail(double ltscale = 1.0, double celtscale = 1.0) {
    Bytes t;
    // Two scales and three zero counts, 28 bytes in all.
    t.f64(ltscale).f64(celtscale).u32(0).u32(0).u32(0);
    return t;
}

}  // namespace ov::testing

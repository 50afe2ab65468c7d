// The native file reader on hand-made files: every refusal with its text, and what a file may leave out.

#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <new>
#include <span>
#include <vector>

#include "native_file.h"
#include "ovbin_test_support.h"
#include "test_support/allocation_tracking.h"

namespace ov {
namespace {

using testing::Bytes;
using testing::ComponentFields;
using testing::DefinitionFields;
using testing::emptyTail;
using testing::encoded;
using testing::fileOf;
using testing::Header;
using testing::InstanceFields;
using testing::LayerFields;
using testing::layerRecord;
using testing::lineRecord;

// Used where a file stores a number that passes neither a "greater than zero" nor a "less than"
// test.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

Bytes layer0() { return layerRecord(LayerFields{}); }

// Payload sections in order: layer "0", the given middle records, then the given tail.
std::string payload(const Bytes& middle, const Bytes& tail = emptyTail()) {
    // The middle records must come in the file's order, which is entities, definitions, then
    // instances, and their numbers must match the header's counts.
    Bytes b = layer0();
    return b.add(middle).add(tail).s;
}

// Sets only the counts and leaves the other header fields at values the reader accepts, so a case
// fails for its records alone.
Header withCounts(std::uint32_t entities, std::uint32_t definitions = 0, std::uint32_t components = 0,
                  std::uint32_t instances = 0) {
    Header h;
    h.entities = entities;
    h.definitions = definitions;
    h.components = components;
    h.instances = instances;
    return h;
}

Bytes tailWith(std::uint32_t n, const Bytes& entries, std::uint32_t ne = 0, std::uint32_t ni = 0,
               const Bytes& heights = {}) {
    Bytes t;
    // Two drawing scales of 1, the scale count and its entries, then both height counts together
    // before the heights, with those of entities ahead of those of instances. The counts are the
    // caller's, so they can disagree with the bytes.
    t.f64(1).f64(1).u32(n).add(entries).u32(ne).u32(ni).add(heights);
    return t;
}

// Linetype scales and solar heights share this shape of 16 bytes, an id and a double, so the one
// helper serves both lists.
Bytes entry(std::uint64_t id, double v) {
    Bytes b;
    b.u64(id).f64(v);
    return b;
}

// One definition (id 1) with one entity component and `n` instances of it.
Bytes blockRecords(std::uint32_t n) {
    DefinitionFields def;
    // The header that goes with these records has to declare one definition, one component and n
    // instances, or the count checks answer first.
    def.components = {ComponentFields{5, 0, 0, 0}};
    Bytes b = testing::definitionRecord(def);
    for (std::uint32_t k = 1; k <= n; ++k)
        b.add(testing::instanceRecord(InstanceFields{.id = k, .sequence = k, .branch = k, .definition = 1}));
    return b;
}

// The bytes as a file, read through a window of `window` bytes that slides on.
std::string loadError(const std::vector<unsigned char>& bytes, Document& target, std::size_t window) {
    // The temporary file disappears by itself once it is closed.
    std::FILE* file = std::tmpfile();
    // The flush is needed because loadV6 reads through the descriptor and would not see bytes
    // still held in the stream's buffer.
    if (!file || std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size() || std::fflush(file) != 0)
        throw std::runtime_error("temporary file");
    std::string result = "loaded";
    try {
        // The load fills a fresh document that is moved over only when it succeeds, so the target
        // keeps its content on a refusal.
        Document fresh;
        loadV6(fresh, ::fileno(file), bytes.size(), window);
        target = std::move(fresh);
    } catch (const std::exception& e) {
        result = e.what();
    }
    // Reached after a success and after a caught refusal alike, so the many files a test goes
    // through do not pile up open.
    std::fclose(file);
    return result;
}

// Every file is read twice more as a file, in windows so small that records cross their edges, and must give
// what decoding gives of the bytes a file load reads: those up to the payload size its header declares.
std::string decodeError(const std::vector<unsigned char>& bytes, Document& target) {
    std::string error;
    // decode may leave its message in error; on success the word "loaded" stands in for it, so one
    // comparison covers both outcomes.
    const std::string decoded = BinaryFormat::decode(target, bytes, &error) ? std::string("loaded") : error;
    std::vector<unsigned char> read = bytes;
    if (bytes.size() >= 56) {
        std::uint64_t declared = 0;
        // The declared payload size is the eight bytes from offset 48, lowest first. Shorter input
        // has no such field and is compared whole.
        for (int b = 0; b < 8; ++b) declared |= std::uint64_t{bytes[48 + b]} << (8 * b);
        // The header takes 64 bytes. A file of 164 bytes that declares a payload of 10 is cut to
        // 74 before it is decoded for comparison, because a load from a file never reads further.
        if (declared < bytes.size() - 64) read.resize(64 + declared);
    }
    Document fromRead;
    const std::string expected = BinaryFormat::decode(fromRead, read, &error) ? std::string("loaded") : error;
    // 300 bytes hold only a few line records, so nearly everything crosses an edge; 64 KiB takes
    // the small files whole and cuts the large ones.
    for (const std::size_t window : {std::size_t{300}, std::size_t{1} << 16}) {
        Document streamed;
        EXPECT_EQ(loadError(bytes, streamed, window), expected) << "window " << window;
        // Only a loaded document is written out again; after a refusal the streamed one is still
        // empty.
        if (expected == "loaded") {
            EXPECT_EQ(encoded(streamed), encoded(fromRead)) << "window " << window;
        }
    }
    // The answer is the one for the uncut bytes; the reads from a file are checked here and not
    // reported.
    return decoded;
}

TEST(NativeReaderTest, EveryRefusalHasItsTextAndLeavesTheTargetAlone) {
    struct Case {
        const char* name;
        std::vector<unsigned char> file;
        const char* message;
    };
    std::vector<Case> cases;
    const auto add = [&](const char* name, const Header& h, const std::string& p, const char* message) {
        cases.push_back({name, fileOf(h, p), message});
    };
    // A payload that loads with the default header. The header cases below change one field and
    // keep these bytes, so the field is what they test.
    const std::string valid = payload({});
    const auto header = [](auto change) {
        Header h;
        change(h);
        return h;
    };

    std::vector<unsigned char> cut = fileOf(Header{}, valid);
    // 30 bytes end inside the 64-byte header.
    cut.resize(30);
    cases.push_back({"header cut short", cut, "truncated binary input"});
    cut = fileOf(Header{}, valid);
    cut.resize(cut.size() - 5);
    cases.push_back({"payload cut short", cut, "truncated binary input"});
    cut = fileOf(Header{}, valid);
    // The header is whole and promises a payload, of which not one byte is there.
    cut.resize(64);
    cases.push_back({"payload missing", cut, "truncated binary input"});
    std::vector<unsigned char> foreign = fileOf(Header{}, valid);
    // Byte 6 belongs to the signature, so the file is refused as foreign before its version is
    // looked at.
    foreign[6] = '7';
    cases.push_back({"magic", foreign, "bad OVBIN06 header"});

    const char* unsupported = "unsupported OVBIN06 header: v1.0.3 strict true-instancing/XREF provenance required";
    add("version", header([](Header& h) { h.version = 5; }), valid, unsupported);
    add("header size", header([](Header& h) { h.headerSize = 63; }), valid, unsupported);
    add("schema", header([](Header& h) { h.schema = 20260916; }), valid, unsupported);
    // Both low flag bits are required: 2 leaves bit 0 clear, and 1 leaves bit 1 clear.
    add("flag bit 0", header([](Header& h) { h.headerFlags = 2; }), valid, unsupported);
    add("flag bit 1", header([](Header& h) { h.headerFlags = 1; }), valid, unsupported);
    // Each of these takes one required feature bit out and leaves the others, so no two of them
    // can hide behind each other.
    add("feature 4", header([](Header& h) { h.features &= ~0x010u; }), valid, unsupported);
    add("feature 8", header([](Header& h) { h.features &= ~0x100u; }), valid, unsupported);
    add("feature 9", header([](Header& h) { h.features &= ~0x200u; }), valid, unsupported);

    const char* limit = "OVBIN06 safety limit exceeded";
    // At least one layer is needed. The other counts stand one above the largest allowed:
    // 1,000,000 layers pass, 1,000,001 do not.
    add("no layers", header([](Header& h) { h.layers = 0; }), valid, limit);
    add("layers", header([](Header& h) { h.layers = 1000001; }), valid, limit);
    add("entities", header([](Header& h) { h.entities = 100000001; }), valid, limit);
    add("definitions", header([](Header& h) { h.definitions = 1000001; }), valid, limit);
    add("components", header([](Header& h) { h.components = 10000001; }), valid, limit);
    add("instances", header([](Header& h) { h.instances = 10000001; }), valid, limit);
    add("payload", header([](Header& h) { h.payloadSize = 68719476737; }), valid, limit);
    // The declared size of 10 ends inside the first layer record although the bytes go on, so the
    // budget is what refuses and not the end of the data.
    add("payload budget", header([](Header& h) { h.payloadSize = 10; }), valid,
        "binary record exceeds declared payload");

    // The first four bytes of the payload are the layer record's length. 16 is the least, and 16
    // MiB the most.
    add("layer length 15", Header{}, payload({}).replace(0, 4, Bytes().u32(15).s),
        "invalid OVBIN06 layer record length");
    add("layer length 16 MiB + 1", Header{}, Bytes().u32(16777217).s + valid.substr(4),
        "invalid OVBIN06 layer record length");
    // The record length of 60 is fine; the name's own length, 16 bytes into the record, is one
    // above 16 MiB and is refused before the name is read.
    add("layer name length", Header{}, Bytes().u32(60).u32(0).u32(9).u32(0).u32(16777217).zeros(44).s,
        "invalid binary string length");
    // 16 passes the length check but leaves no room for the name and what follows it.
    add("layer overflow", Header{}, layerRecord(LayerFields{.metadata = false, .length = 16}).add(emptyTail()).s,
        "OVBIN06 layer record overflow");
    // Thirteen bytes are one short of the fixed part of the source properties. The next case has
    // fourteen, which is enough for its tag to be looked at.
    add("layer metadata truncated", Header{},
        layerRecord(LayerFields{.metadata = false, .extra = std::string(13, 'x')}).add(emptyTail()).s,
        "OVBIN06 layer metadata truncated");
    add("layer metadata tag", Header{},
        layerRecord(LayerFields{.metadata = false, .extra = "LYR2" + std::string(10, '\0')}).add(emptyTail()).s,
        "Unsupported layer metadata tail");
    {
        Bytes l = layerRecord(LayerFields{.handle = "ABCDEF"});
        // Takes three bytes off the declared length, and four more because the length does not
        // count itself. The end of the six-letter handle then falls outside the record.
        l.s.replace(0, 4, Bytes().u32(static_cast<std::uint32_t>(l.s.size() - 4 - 3)).s);
        add("layer metadata overflow", Header{}, l.add(emptyTail()).s, "OVBIN06 layer metadata overflow");
    }

    // An entity header takes 16 bytes: type, version, two bytes, length and id.
    add("entity header", withCounts(1), payload({}, Bytes().zeros(10)), "truncated OVBIN06 entity header");
    add("record version", withCounts(1), payload(lineRecord(1, 2)), "invalid OVBIN06 entity record");
    add("entity id 0", withCounts(1), payload(lineRecord(0)), "invalid OVBIN06 entity record");
    // 11 is below the 12 bytes of style with which each entity body begins.
    add("body under 12", withCounts(1), payload(lineRecord(1, 1, 11)), "invalid OVBIN06 entity record");
    add("body past payload", withCounts(1), payload(lineRecord(1, 1, 10000)), "invalid OVBIN06 entity record");
    // 40 bytes pass the framing, which asks only for 12 or more that fit the payload, and are
    // refused when the body is read as a line, which needs 44.
    add("entity body fault", withCounts(1), payload(lineRecord(1, 1, 40)), "invalid OVBIN06 record length");
    {
        // Such files were written before the store refused infinities and NaN.
        Bytes nanLine;
        // Written out by hand so that a coordinate can be NaN. The length 44 is 12 bytes of style
        // and four doubles, so the framing has nothing to object to.
        nanLine.u8(1).u8(1).u16(0).u32(44).u64(1).u32(0xFFFFFF).u32(0).u16(3).u16(0);
        nanLine.f64(std::numeric_limits<double>::quiet_NaN()).f64(0).f64(1).f64(1);
        add("coordinate not finite", withCounts(1), payload(nanLine), "entity values must be finite");
    }

    // 48 is the least length of a definition and 256 MiB the most; both cases miss by one.
    add("definition length 47", withCounts(0, 1), payload(Bytes().u32(47).zeros(60)),
        "invalid OVBIN06 block definition length");
    add("definition length 256 MiB + 1", withCounts(0, 1), payload(Bytes().u32(268435457).zeros(60)),
        "invalid OVBIN06 block definition length");
    add("component limit", withCounts(0, 1),
        payload(testing::definitionRecord(DefinitionFields{.declaredComponents = 10000001})),
        "OVBIN06 block component safety limit exceeded");
    // The length passes as the least allowed, but the name of 60 letters alone is longer than the
    // record.
    add("definition overflow", withCounts(0, 1),
        payload(testing::definitionRecord(DefinitionFields{.name = std::string(60, 'N'), .length = 48})),
        "OVBIN06 block definition overflow");
    add("provenance missing", withCounts(0, 1),
        payload(testing::definitionRecord(DefinitionFields{.provenance = false})),
        "OVBIN06 block definition lacks required v1.0.3 provenance");
    add("definition extra byte", withCounts(0, 1), payload(testing::definitionRecord(DefinitionFields{.extra = "x"})),
        "OVBIN06 block definition has unsupported compatibility tail");
    {
        Bytes d = testing::definitionRecord(DefinitionFields{.external = 1, .xrefPath = "abc"});
        // The path loses its last two bytes to the shortened length, and what is left is reported
        // in the same words as an extra byte.
        d.s.replace(0, 4, Bytes().u32(static_cast<std::uint32_t>(d.s.size() - 4 - 2)).s);
        add("definition path past length", withCounts(0, 1), payload(d),
            "OVBIN06 block definition has unsupported compatibility tail");
    }
    // The header's total has to equal the sum over the definitions, here 1 against 0. The
    // comparison can be made only after the last definition.
    add("component total", withCounts(0, 0, 1), valid, "OVBIN06 component count mismatch");

    // 132 is the least length of an instance record, which the overflow case below uses to get
    // past this check.
    add("instance length 131", withCounts(0, 1, 1, 1),
        payload(blockRecords(0).add(testing::instanceRecord(InstanceFields{.length = 131}))),
        "invalid OVBIN06 block instance length");
    add("title field limit", withCounts(0, 1, 1, 1),
        payload(blockRecords(0).add(testing::instanceRecord(InstanceFields{.declaredFields = 1000001}))),
        "OVBIN06 title field safety limit exceeded");
    add("instance overflow", withCounts(0, 1, 1, 1),
        payload(blockRecords(0).add(testing::instanceRecord(InstanceFields{.handle = "ABCDEFGHIJ", .length = 132}))),
        "OVBIN06 block instance overflow");

    // The tail is cut ever later: nothing at all, after the first scale, and two bytes into the
    // four-byte count.
    add("LTSCALE", Header{}, payload({}, {}), "OVBIN06 linetype-scale tail truncated");
    add("CELTSCALE", Header{}, payload({}, Bytes().f64(1)), "OVBIN06 CELTSCALE tail truncated");
    add("scale count", Header{}, payload({}, Bytes().f64(1).f64(1).u16(0)),
        "OVBIN06 entity linetype-scale tail truncated");
    // An entry is there, but a drawing without entities cannot have a scale for one, so the count
    // is refused before the entry is read.
    add("scale count over entities", Header{}, payload({}, tailWith(1, entry(1, 2.0))),
        "OVBIN06 entity linetype-scale count exceeds entity count");
    // Eight bytes are the id alone; the scale that makes up the 16 is missing.
    add("scale entry cut", withCounts(1), payload(lineRecord(1), Bytes().f64(1).f64(1).u32(1).zeros(8)),
        "OVBIN06 entity linetype-scale record truncated");
    // In turn an id no entity has, zero, a negative, NaN, and 1e300, which is finite as a double
    // but too large for the float that holds the scale.
    for (const auto& [id, scale] :
         {std::pair<std::uint64_t, double>{2, 2.0}, {1, 0.0}, {1, -1.0}, {1, kNaN}, {1, 1e300}})
        add("scale entry", withCounts(1), payload(lineRecord(1), tailWith(1, entry(id, scale))),
            "invalid OVBIN06 entity linetype-scale record");

    // Each scale list is complete, but only one of the two height counts follows.
    add("solar counts", Header{}, payload({}, Bytes().f64(1).f64(1).u32(0).u32(0)), "OVBIN06 solar tail truncated");
    add("solar entity count", Header{}, payload({}, tailWith(0, {}, 1, 0, entry(1, 1.0))),
        "OVBIN06 solar height count invalid");
    add("solar instance count", Header{}, payload({}, tailWith(0, {}, 0, 1, entry(1, 1.0))),
        "OVBIN06 solar height count invalid");
    // The count of 1 agrees with the one entity, so it is the missing 16 bytes that refuse it.
    add("solar entries past payload", withCounts(1), payload(lineRecord(1), tailWith(0, {}, 1, 0)),
        "OVBIN06 solar height count invalid");
    // An unknown id, zero, a value just above 1e12, NaN, and one id given two heights. 1e12 itself
    // is accepted.
    for (const auto& heights :
         {entry(2, 1.0), entry(1, 0.0), entry(1, 1.0000001e12), entry(1, kNaN), entry(1, 1.0).add(entry(1, 2.0))}) {
        // The count comes from the bytes, 16 for each entry, so it is right in every case and only
        // the entry can be at fault.
        const std::uint32_t ne = static_cast<std::uint32_t>(heights.s.size() / 16);
        Header h = withCounts(ne);
        Bytes lines = lineRecord(1);
        // Two heights need two entities, or the count check would answer before the repeated id is
        // reached.
        if (ne == 2) lines.add(lineRecord(3));
        add("solar entity height", h, payload(lines, tailWith(0, {}, ne, 0, heights)),
            "OVBIN06 solar entity height invalid");
    }
    // The instance exists, so the negative height is the fault; the case with id 77 further down
    // has a good height and no such instance.
    add("solar block height", withCounts(0, 1, 1, 1), payload(blockRecords(1), tailWith(0, {}, 0, 1, entry(1, -1.0))),
        "OVBIN06 solar block height invalid");
    // Two instances allow a count of two, which leaves the repeated id as the only fault.
    add("solar block repeated", withCounts(0, 1, 1, 2),
        payload(blockRecords(2), tailWith(0, {}, 0, 2, entry(1, 1.0).add(entry(1, 2.0)))),
        "OVBIN06 solar block height invalid");

    // This byte is counted in the payload's size and no record claims it. A byte behind the
    // declared payload is ignored instead.
    add("payload byte left", Header{}, valid + "x", "OVBIN06 CRC/payload mismatch");
    add("crc", header([](Header& h) { h.crc = 1234; }), valid, "OVBIN06 CRC/payload mismatch");
    {
        Header two;
        two.layers = 2;
        // The names differ only in case, which makes them the same layer.
        add("layer names", two,
            layerRecord(LayerFields{.name = "A"})
                .add(layerRecord(LayerFields{.id = 1, .name = "a"}))
                .add(emptyTail())
                .s,
            "invalid OVBIN06 layer table");
    }
    // The header names layer 5 as current, and the table holds only layer 0.
    add("current layer", header([](Header& h) { h.currentLayer = 5; }), valid, "invalid OVBIN06 layer table");
    // The record itself is well formed. That definition 9 does not exist shows only when the
    // blocks are checked together.
    add("instance definition", withCounts(0, 1, 1, 1),
        payload(blockRecords(0).add(testing::instanceRecord(InstanceFields{.definition = 9}))),
        "invalid OVBIN06 true-instancing block graph");
    {
        // 24 definitions, each placing the next twice, one instance of the first: 2^25 - 1 instances once drawn.
        Bytes chain;
        for (std::uint32_t d = 1; d <= 24; ++d) {
            // Component ids 2d and 2d + 1 keep them all distinct, so the size of the expansion is
            // the only thing wrong with this graph.
            DefinitionFields def{.id = d, .name = "B" + std::to_string(d)};
            if (d < 24)
                def.components = {ComponentFields{2 * d, 1, 0, d + 1}, ComponentFields{2 * d + 1, 1, 0, d + 1}};
            else
                def.components = {ComponentFields{2 * d, 0, 0, 0}};
            chain.add(testing::definitionRecord(def));
        }
        chain.add(testing::instanceRecord(InstanceFields{}));
        // 23 definitions with two components and the last with one make the 47 the header has to
        // state.
        add("fan-out of nested blocks", withCounts(0, 24, 47, 1), payload(chain),
            "OVBIN06 block graph exceeds safety limit");
    }
    add("solar block reference", withCounts(0, 1, 1, 1),
        payload(blockRecords(1), tailWith(0, {}, 0, 1, entry(77, 1.0))), "OVBIN06 solar block reference invalid");

    const Document rich = testing::richDrawing();
    // Taken before any selection is set. The comparison below still holds with one set, so the
    // encoded bytes do not show it and it needs its own checks.
    const std::vector<unsigned char> before = encoded(rich);
    for (const Case& c : cases) {
        // The target starts as a full drawing, because an empty one would not show what a refused
        // file had wiped or overwritten.
        Document target = rich;
        target.selectedEntities = {1, 2};
        target.blockEditStack = {3};
        // decodeError also puts each file through the two windowed reads, so every refusal is
        // checked for both ways of reading.
        EXPECT_EQ(decodeError(c.file, target), c.message) << c.name;
        EXPECT_EQ(encoded(target), before) << c.name;
        EXPECT_EQ(target.selectedEntities, (std::vector<std::uint64_t>{1, 2})) << c.name;
        EXPECT_EQ(target.blockEditStack, (std::vector<std::uint64_t>{3})) << c.name;
    }
}

// Large files are read in parts on several threads: a drawing of every kind, with erased and moved ids,
// comes back entity for entity; and faults in different parts are reported as a reader going through the
// records one by one meets them.
TEST(NativeReaderTest, ManyRecordsComeBackEntityForEntity) {
    Document d;
    GeometryStore& g = d.geometry;
    const EntityStyle style = d.layers.currentStyle();
    SplineData spline;
    spline.degree = 2;
    spline.controlPoints = {{0, 0}, {1, 2}, {3, 1}};
    // Three control points of degree 2 take 3 + 2 + 1 = 6 knots.
    spline.knots = {0, 0, 0, 1, 1, 1};
    spline.weights = {1, 0.5, 1};
    for (int k = 0; k < 60000; ++k) {
        const double x = k % 500, y = k / 500.0;
        // Of every eight entities six are of different kinds and two are lines, so each part of
        // the file gets a mix.
        switch (k % 8) {
            case 0: g.addPoint({x, y}, style); break;
            case 1: g.addDimension({x, y}, {x + 1, y}, {x, y + 1}, style); break;
            case 2:
                g.addPolyline(std::vector<PolylineVertex>{{{x, y}, 0.5, 0.1, 0.2}, {{x + 1, y}, 0, 0, 0}, {{x, y + 1}}},
                              k % 16 == 2, style);
                break;
            case 3: g.addSpline(spline, style); break;
            case 4: g.addText({x, y}, "T" + std::to_string(k), 1.5, 0.25, style); break;
            case 5:
                g.addSurface(
                    {{{x, y}, {x + 1, y}, {x, y + 1}}, {{x + 0.2, y + 0.2}, {x + 0.4, y + 0.2}, {x + 0.2, y + 0.4}}},
                    style, {});
                break;
            default: g.addLine({x, y}, {x + 0.5, y + 0.25}, style);
        }
    }
    // Erases 7, 104, 201 and so on. None falls within 20001 to 20049, as the nearest are 19989 and
    // 20086, so all 49 ids moved on the next line are live.
    for (std::uint64_t id = 7; id < 60000; id += 97) g.erase(id);                    // gaps in the ids
    // These records keep their place in the file while their ids become 920001 to 920049, so the
    // ids jump up and then drop back.
    for (std::uint64_t id = 20001; id < 20050; ++id) g.reassignId(id, 900000 + id);  // ids out of file order
    const std::vector<unsigned char> bytes = encoded(d);
    Document back;
    std::string error;
    ASSERT_TRUE(BinaryFormat::decode(back, bytes, &error)) << error;
    const GeometryStore& b = back.geometry;
    // A different id list would make the comparisons below look up entities that are not there, so
    // the test stops here.
    ASSERT_EQ(b.allIds(), g.allIds());
    for (const std::uint64_t id : g.allIds()) {
        ASSERT_EQ(b.typeOf(id), g.typeOf(id)) << id;
        ASSERT_EQ(b.bounds(id), g.bounds(id)) << id;
        ASSERT_EQ(b.pathPoints(id), g.pathPoints(id)) << id;
        ASSERT_EQ(b.surfaceLoops(id), g.surfaceLoops(id)) << id;
    }
    // The reader has to notice by itself that the ids do not rise through the file.
    EXPECT_TRUE(b.idsReassigned);
    // The highest id is 920049 and lies in the middle of the file, so the last record cannot serve
    // to set the counter.
    EXPECT_GT(b.nextId, 900000u + 20049u);
    EXPECT_EQ(encoded(back), bytes);
    // Read as a file in windows of a few hundred records, each joined to the drawing as it is read: the same
    // drawing, ids and counters.
    Document streamed;
    ASSERT_EQ(loadError(bytes, streamed, std::size_t{1} << 15), "loaded");
    EXPECT_EQ(encoded(streamed), bytes);
    EXPECT_EQ(streamed.geometry.allIds(), g.allIds());
    // Compared with the decoded store and not with the source, since the two ways of reading must
    // agree on the counters too.
    EXPECT_EQ(streamed.geometry.nextId, b.nextId);
    EXPECT_EQ(streamed.geometry.revision, b.revision);
    EXPECT_TRUE(streamed.geometry.idsReassigned);
}

TEST(NativeReaderTest, FaultsInLaterPartsGiveWayToEarlierOnes) {
    // 40,000 lines: three parts, and read as a file many windows, each joined while the next is framed. Id 5
    // used again at record 35,000 or 20,000; a broken body at record 30,000; a header the framing refuses at
    // record 38,000.
    const auto file = [](std::uint64_t duplicateAt, std::uint64_t brokenAt, std::uint64_t unframedAt = 99999) {
        Bytes records;
        for (std::uint64_t k = 0; k < 40000; ++k) {
            // k counts from 0, so record k normally has id k + 1, and id 5 was first used by
            // record 4.
            const std::uint64_t id = k == duplicateAt ? 5 : k + 1;
            // A fault's position beyond the last record, such as 99999, leaves that fault out.
            records.add(k == brokenAt ? lineRecord(id, 1, 40) : lineRecord(id, k == unframedAt ? 2 : 1));
        }
        return fileOf(withCounts(40000), payload(records));
    };
    Document d;
    EXPECT_EQ(decodeError(file(35000, 99999), d), "duplicate or invalid stable EntityId in OVBIN06");
    // The broken body at 30,000 comes before the repeated id at 35,000 and wins, although the two
    // lie in different parts.
    EXPECT_EQ(decodeError(file(35000, 30000), d), "invalid OVBIN06 record length");
    EXPECT_EQ(decodeError(file(20000, 30000), d), "duplicate or invalid stable EntityId in OVBIN06");
    EXPECT_EQ(decodeError(file(99999, 99999, 38000), d), "invalid OVBIN06 entity record");
    // Framing runs ahead of the bodies and meets the header at 38,000 early, yet the body at
    // 30,000 is the fault to report.
    EXPECT_EQ(decodeError(file(99999, 30000, 38000), d), "invalid OVBIN06 record length");
    EXPECT_EQ(decodeError(file(35000, 99999, 38000), d), "duplicate or invalid stable EntityId in OVBIN06");
    // With every fault left out the same builder loads, so the refusals above come from the faults
    // alone.
    EXPECT_EQ(decodeError(file(99999, 99999), d), "loaded");
}

TEST(NativeReaderTest, MoreRecordsThanOneHandOverTakesComeBackWhole) {
    // 300,000 records in a file read through the load's own window: more than one batch of framed records
    // before the window's end, lines read in place beside points and texts that go through the parts.
    constexpr int kCount = 300000;
    Document d;
    GeometryStore& g = d.geometry;
    const EntityStyle style = d.layers.currentStyle();
    for (int k = 0; k < kCount; ++k) {
        // Positions repeat in x only after 700 entities while y keeps rising, so each entity has
        // its own place.
        const double x = k % 700, y = k / 700.0;
        // Gives 300 points and, with the next condition, 60 texts; the remaining 299,640 are
        // lines.
        if (k % 1000 == 1)
            g.addPoint({x, y}, style);
        else if (k % 5000 == 2)
            g.addText({x, y}, "T", 1.0, 0.0, style);
        else
            g.addLine({x, y}, {x + 0.5, y + 0.25}, style);
    }
    // Nine ids past record 262,144 become 1170001 to 1170009, so the order of ids breaks late in
    // the file.
    for (std::uint64_t id = 270001; id < 270010; ++id) g.reassignId(id, 900000 + id);
    const std::vector<unsigned char> bytes = encoded(d);
    Document streamed;
    ASSERT_EQ(loadError(bytes, streamed, kLoadWindow), "loaded");
    EXPECT_EQ(encoded(streamed), bytes);
    EXPECT_EQ(streamed.geometry.allIds(), g.allIds());
    // One more than the highest id, 900000 + 270009.
    EXPECT_EQ(streamed.geometry.nextId, 900000u + 270010u);
    EXPECT_EQ(streamed.geometry.typeOf(2002), EntityType::Point);  // record 2001
    // An entity near the end of the file, well past the first batch.
    EXPECT_EQ(streamed.geometry.bounds(299999), g.bounds(299999));

    // Hand-made lines past the first batch: id 5 again, a broken body, a header the framing refuses, or an
    // id that leaves none for the next record; the earliest fault is the one told.
    struct Case {
        // Each position defaults to kCount, one past the last record, which means that the fault
        // does not occur.
        std::uint64_t duplicateAt = kCount, brokenAt = kCount, unframedAt = kCount, lastIdAt = kCount;
        const char* error;
    };
    const auto file = [](const Case& c) {
        Bytes records;
        for (std::uint64_t k = 0; k < kCount; ++k) {
            std::uint64_t id = k == c.duplicateAt ? 5 : k + 1;
            // One below the largest value. The record itself could be stored, but the id after it
            // could not be handed out.
            if (k == c.lastIdAt) id = std::numeric_limits<std::uint64_t>::max() - 1;
            records.add(k == c.brokenAt ? lineRecord(id, 1, 40) : lineRecord(id, k == c.unframedAt ? 2 : 1));
        }
        return fileOf(withCounts(kCount), payload(records));
    };
    // Each pair has its faults in either order. With a broken body at 299,000 and a bad header at
    // 280,000 the header is told; with the body at 270,000 and the last id at 280,000 it is the
    // body.
    const Case cases[] = {
        {.duplicateAt = 280000, .error = "duplicate or invalid stable EntityId in OVBIN06"},
        {.duplicateAt = 280000, .brokenAt = 270000, .error = "invalid OVBIN06 record length"},
        {.duplicateAt = 265000, .brokenAt = 299000, .error = "duplicate or invalid stable EntityId in OVBIN06"},
        {.unframedAt = 280000, .error = "invalid OVBIN06 entity record"},
        {.duplicateAt = 265000, .unframedAt = 280000, .error = "duplicate or invalid stable EntityId in OVBIN06"},
        {.brokenAt = 299000, .unframedAt = 280000, .error = "invalid OVBIN06 entity record"},
        {.lastIdAt = 270000, .error = "entity id space exhausted"},
        {.brokenAt = 270000, .lastIdAt = 280000, .error = "invalid OVBIN06 record length"},
        {.unframedAt = 290000, .lastIdAt = 280000, .error = "entity id space exhausted"},
    };
    for (const Case& c : cases) {
        Document target;
        EXPECT_EQ(loadError(file(c), target, kLoadWindow), c.error)
            << c.duplicateAt << " " << c.brokenAt << " " << c.unframedAt << " " << c.lastIdAt;
        // loadError moves a document over only when it is complete, so none of the records read
        // before the fault may be seen.
        EXPECT_EQ(target.geometry.liveCount(), 0u);
    }
    // A layer the reader refuses, while the room for this many records is being made.
    std::vector<unsigned char> badLayer = file({.error = ""});
    // The checksum is left as it was: the layer's length is refused before the checksum is
    // compared.
    badLayer[ovbin::kHeaderSize] = 3;  // the first layer record's length, just after the header
    Document target;
    EXPECT_EQ(loadError(badLayer, target, kLoadWindow), "invalid OVBIN06 layer record length");
}

TEST(NativeReaderTest, OptionalPartsTakeTheirDefaults) {
    // A layer without source properties, a layer and an instance with extension bytes, feature bits 5, 6, 7
    // and 10 clear, bytes after the payload, and changed reserved and unassigned header bits.
    Header h = withCounts(0, 1, 1, 1);
    h.layers = 2;
    // Leaves 0x31B, in which the required bits 4, 8 and 9 are still set.
    h.features = 0x7FB & ~(0x020u | 0x040u | 0x080u | 0x400u);
    // All bits set includes the two low ones the reader insists on; the others must not disturb
    // it.
    h.headerFlags = 0xFFFFFFFF;
    h.reserved = 0xDEADBEEF;
    Bytes p = layerRecord(LayerFields{.metadata = false});
    // Ends with bytes the reader has no meaning for. No tail follows the records at all, which
    // only the cleared feature bits allow: with the default header its absence is refused.
    p.add(layerRecord(LayerFields{.id = 4, .name = "Site", .handle = "7A", .extra = "future"}));
    p.add(blockRecords(0)).add(testing::instanceRecord(InstanceFields{.fields = {{"SHEET", "2"}}, .extra = "ext"}));
    std::vector<unsigned char> file = fileOf(h, p.s);
    // Added after the size and the checksum were set, so it lies outside both.
    file.push_back('!');

    Document d;
    // Values from before the load. None may survive, least of all where the file says nothing
    // about them.
    d.ltscale = 3.0;
    d.entitySolarHeights = {{1, 2.0}};
    d.selectedBlockInstances = {9};
    std::string error;
    ASSERT_TRUE(BinaryFormat::decode(d, file, &error)) << error;
    const LayerRecord* plain = d.layers.view(0);
    // The values a layer takes when its record ends before the source properties.
    EXPECT_EQ(plain->sourceAci, -32768);
    EXPECT_FALSE(plain->sourceTrueColor);
    EXPECT_EQ(plain->sourceLineweight, -3);
    EXPECT_EQ(plain->sourceTransparency, 0);
    const LayerRecord* site = d.layers.view(4);
    EXPECT_EQ(site->sourceAci, -10);
    EXPECT_TRUE(site->sourceTrueColor);
    EXPECT_EQ(site->sourceLineweight, 25);
    EXPECT_EQ(site->sourceTransparency, 200);  // taken as stored
    EXPECT_EQ(site->sourcePlotStyleHandle, "7A");
    // One above the highest stored id, 4, although the file has only two layers.
    EXPECT_EQ(d.layers.nextId(), 5u);
    ASSERT_EQ(d.blocks.instance(1)->titleFields.size(), 1u);
    EXPECT_EQ(d.blocks.instance(1)->titleFields[0].value, "2");
    EXPECT_EQ(d.ltscale, 1.0);
    EXPECT_EQ(d.celtscale, 1.0);
    EXPECT_TRUE(d.entitySolarHeights.empty());
    EXPECT_TRUE(d.selectedBlockInstances.empty());
}

TEST(NativeReaderTest, StoredValuesAreNormalised) {
    // For the drawing's two scales these values turn into 1, whereas the same values for a single
    // entity refuse the file.
    for (const double bad : {0.0, -1.0, kNaN}) {
        Document d;
        ASSERT_EQ(decodeError(fileOf(Header{}, payload({}, emptyTail(bad, bad))), d), "loaded");
        EXPECT_EQ(d.ltscale, 1.0);
        EXPECT_EQ(d.celtscale, 1.0);
    }
    // A non-external definition loses any path and overlay flag the file gives it; kind 2 is no title block.
    DefinitionFields def{.external = 0, .overlay = 1, .xrefPath = "elsewhere.ovbin"};
    Bytes defBytes = testing::definitionRecord(def);
    // Skips the record's length and the definition's id, four bytes each, to reach the kind.
    defBytes.s[4 + 4] = 2;
    Document d;
    ASSERT_EQ(decodeError(fileOf(withCounts(2, 1), payload(lineRecord(4).add(lineRecord(2)).add(defBytes),
                                                           tailWith(1, entry(2, 2.0), 1, 0, entry(4, 1e12)))),
                          d),
              "loaded");
    // What a non-external definition may not have is dropped on loading; the file is not refused
    // for it.
    EXPECT_TRUE(d.blocks.definition(1)->externalPath.empty());
    EXPECT_FALSE(d.blocks.definition(1)->overlay);
    EXPECT_FALSE(d.blocks.definition(1)->titleBlock);
    // Entity 2 comes second in the file and gets its scale by id, not by position; entity 4 has no
    // entry and keeps 1.
    EXPECT_EQ(d.geometry.styleOf(2).linetypeScale, 2.0f);
    EXPECT_EQ(d.geometry.styleOf(4).linetypeScale, 1.0f);
    EXPECT_EQ(d.entitySolarHeights.at(4), 1e12);
    // 4 is the highest id although 2 was read last.
    EXPECT_GT(d.geometry.addPoint({0, 0}, EntityStyle{}), 4u);
}

TEST(NativeReaderTest, ClaimedCountsReserveNothingTheBytesCannotHold) {
    // Counts and lengths at their limits over a payload of a few bytes: each is refused without an
    // allocation sized by the claim.
    struct Case {
        const char* name;
        std::vector<unsigned char> file;
        const char* error = "truncated binary input";
        // No single allocation may reach 1 MiB unless a case allows more. The reads through
        // windows count as well, because decodeError makes them.
        std::size_t largest = std::size_t{1} << 20;
    };
    std::vector<Case> cases;
    // Every value stands at its limit and not above it, so the header passes and the counts reach
    // the code that makes room.
    Header h;
    h.layers = 1000000;
    h.entities = 100000000;
    h.definitions = 1000000;
    h.instances = 10000000;
    h.payloadSize = 68719476736;
    cases.push_back({"header counts", fileOf(h, payload({}, {}))});

    Header one = withCounts(0, 1, 10000000);
    // 1 GiB of declared payload makes the claimed record length fit, so the bytes that are missing
    // are what refuses it.
    one.payloadSize = 1 << 30;
    Bytes def = testing::definitionRecord(DefinitionFields{.declaredComponents = 10000000});
    // 268435456 is 256 MiB, the longest definition allowed, and room enough for the ten million
    // components it claims.
    def.s.replace(0, 4, Bytes().u32(268435456).s);
    cases.push_back({"definition components", fileOf(one, payload(def))});

    Header fields = withCounts(0, 1, 1, 1);
    fields.payloadSize = 1 << 30;
    cases.push_back(
        {"title fields", fileOf(fields, payload(blockRecords(0).add(testing::instanceRecord(InstanceFields{
                                                    .declaredFields = 1000000, .extra = std::string(8, '\0')})),
                                                {}))});

    // A body of 100,000,000 bytes is claimed within a payload large enough for it, while only a
    // line's bytes are there.
    Header body = withCounts(1);
    body.payloadSize = 1 << 30;
    cases.push_back({"entity body", fileOf(body, payload(lineRecord(1, 1, 100000000)))});

    // A hundred million entities claimed and one there: the drawing's room is what the bytes can hold (the
    // largest allocation is the reader's window, 16 MiB at most; the claim asked for 4 GiB).
    cases.push_back({"entity count", fileOf(withCounts(100000000), payload(lineRecord(1, 1))),
                     "invalid OVBIN06 entity record", std::size_t{16} << 20});

    Bytes name = layerRecord(LayerFields{});
    // Byte 16 is where the name's length lies, after the record's length and three more values. 16
    // MiB is the longest name accepted.
    name.s.replace(16, 4, Bytes().u32(16777216).s);
    Header named;
    named.payloadSize = 1 << 30;
    cases.push_back({"layer name", fileOf(named, name.s)});

    for (const Case& c : cases) {
        Document d;
        // Reset right before the read, so that building the files does not count.
        testing::allocations().resetPeaks();
        const std::string error = decodeError(c.file, d);
        EXPECT_EQ(error, c.error) << c.name;
        // An error alone would not show a large buffer that was made and given back before the
        // refusal.
        EXPECT_LT(testing::allocations().largest.load(), c.largest) << c.name;
    }
}

// A block's attribute tags ride in the first layer record's extension and an instance's attribute values in
// its record's extension: both come back, a reader that does not know them skips them, and a tag that names
// no entity component is refused.
TEST(NativeReaderTest, AttributeTagsAndValuesRideInRecordExtensions) {
    Document d;
    EntityStyle member;
    // Marks both entities as parts of a block, not drawn on their own.
    member.flags = style_flags::kComponentOnly;
    const std::uint64_t room = d.geometry.addText({2, 8}, "", 3.5, 0.0, member);
    const std::uint64_t frame = d.geometry.addLine({0, 0}, {40, 0}, member);
    const std::uint32_t tag = d.blocks.defineEmpty("ROOMTAG", "", {0, 0});
    const std::uint64_t component = d.blocks.addEntityComponent(tag, room, "ATTDEF", "1A");
    d.blocks.addEntityComponent(tag, frame, "LINE", "1B");
    // The tag belongs to the component in the definition, while the value set below belongs to one
    // placed instance.
    ASSERT_TRUE(d.blocks.setComponentAttributeTag(component, "ROOM"));
    const std::uint64_t placed = d.blocks.instantiate(tag, AffineFunction2D{{70, 30}, {1, 0}, {0, 1}}, 0, 0, "2A");
    // The value has a place and a scale of its own, and a text with a code in it that has to come
    // back undecoded.
    const BlockAttributeValue kitchen{"ROOM", "Kitchen %%u1", true, AffineFunction2D{{1, 2}, {1.5, 0}, {0, 1.5}}};
    ASSERT_TRUE(d.blocks.setInstanceAttributes(placed, std::span<const BlockAttributeValue>(&kitchen, 1)));
    const std::vector<unsigned char> bytes = encoded(d);
    Document back;
    ASSERT_EQ(decodeError(bytes, back), "loaded");
    EXPECT_EQ(back.blocks.component(component)->attributeTag, "ROOM");
    ASSERT_EQ(back.blocks.instance(placed)->attributes.size(), 1u);
    const BlockAttributeValue& value = back.blocks.instance(placed)->attributes[0];
    EXPECT_EQ(value.tag, "ROOM");
    EXPECT_EQ(value.value, "Kitchen %%u1");
    EXPECT_TRUE(value.hasTransform);
    EXPECT_EQ(value.transform.origin, (Vec2{1, 2}));
    EXPECT_EQ(value.transform.xAxis, (Vec2{1.5, 0}));
    EXPECT_EQ(encoded(back), bytes);

    // As a reader that does not know the extensions sees them.
    const auto renamed = [&](std::vector<unsigned char> file, const char* name) {
        // The search starts behind the 64-byte header. The tag's four letters must occur nowhere
        // earlier in the payload, or the wrong bytes would change.
        const auto at = std::search(file.begin() + 64, file.end(), name, name + 4);
        EXPECT_NE(at, file.end()) << name;
        if (at != file.end()) at[3] = '9';
        // The checksum covers the payload, so it is computed again and stored lowest byte first at
        // offset 56; otherwise the file would be refused for it.
        const std::uint32_t crc = ~bin::crc32Update(0xFFFFFFFFu, file.data() + 64, file.size() - 64);
        for (int b = 0; b < 4; ++b) file[56 + b] = static_cast<unsigned char>(crc >> (8 * b));
        return file;
    };
    Document older;
    ASSERT_EQ(decodeError(renamed(renamed(bytes, "ATG1"), "ATV1"), older), "loaded");
    // Without the extensions the block, the instance and the text remain, and only the tag and the
    // value are gone.
    EXPECT_TRUE(older.blocks.component(component)->attributeTag.empty());
    EXPECT_TRUE(older.blocks.instance(placed)->attributes.empty());
    EXPECT_EQ(older.geometry.textView(room)->text, "");

    // A tag for a component the file does not have.
    std::vector<unsigned char> wrong = bytes;
    const std::array<unsigned char, 4> list{'A', 'T', 'G', '1'};
    const auto at = std::search(wrong.begin() + 64, wrong.end(), list.begin(), list.end());
    ASSERT_NE(at, wrong.end());
    // Four bytes of tag and four of count come first. Flipping this bit shifts the id by 64, to a
    // component that does not exist.
    at[8] ^= 0x40;  // the first byte of the component id
    // With the checksum right again, the tag list is the only thing left to refuse.
    const std::uint32_t crc = ~bin::crc32Update(0xFFFFFFFFu, wrong.data() + 64, wrong.size() - 64);
    for (int b = 0; b < 4; ++b) wrong[56 + b] = static_cast<unsigned char>(crc >> (8 * b));
    Document target;
    EXPECT_EQ(decodeError(wrong, target), "invalid OVBIN06 attribute tags");
}

// The drawing's own linetypes ride in the extension of the first layer record: they come back with the codes
// the entities name them by, while a reader that does not know the extension skips it (as one that sees an
// unknown tag there does) and keeps everything else. Broken tables are refused.
TEST(NativeReaderTest, TheDrawingsLinetypeTableRidesInTheFirstLayerRecord) {
    Document d;
    const std::uint32_t fence = *d.layers.create("Fence");
    // A table may give its own pattern to a name that is otherwise known, such as DASHED.
    ASSERT_TRUE(d.linetypes.define("DASHED", "own dashes", {10, -5}));
    const EntityLinetype zig = *d.linetypes.define("Zig", "zig zag", {1, -0.5, 0, -0.5});
    // The layer names the linetype in another spelling than the table; the name is kept as given,
    // as the check on the older reader shows.
    d.layers.setLinetype(fence, "zig");
    // The entity holds the code that define returned and not a name, so the code must mean the
    // same linetype after loading.
    EntityStyle style{0xFF0000, 0, 0, zig, 1.0f};
    const std::uint64_t line = d.geometry.addLine({0, 0}, {10, 0}, style);
    const std::vector<unsigned char> bytes = encoded(d);
    Document back;
    ASSERT_EQ(decodeError(bytes, back), "loaded");
    EXPECT_EQ(back.linetypes, d.linetypes);
    EXPECT_EQ(back.geometry.styleOf(line).linetype, zig);
    EXPECT_EQ(encoded(back), bytes);

    // The same file with the extension's tag changed, as a reader that does not know it sees it.
    std::vector<unsigned char> unknown = bytes;
    const std::array<unsigned char, 4> tag{'L', 'T', 'Y', '1'};
    const auto at = std::search(unknown.begin() + 64, unknown.end(), tag.begin(), tag.end());
    ASSERT_NE(at, unknown.end());
    // Only the last character changes, so the record's length stays right and the reader can step
    // over the whole extension.
    at[3] = '9';
    const std::uint32_t crc = ~bin::crc32Update(0xFFFFFFFFu, unknown.data() + 64, unknown.size() - 64);
    for (int b = 0; b < 4; ++b) unknown[56 + b] = static_cast<unsigned char>(crc >> (8 * b));
    Document older;
    ASSERT_EQ(decodeError(unknown, older), "loaded");
    EXPECT_TRUE(older.linetypes.empty());
    // The layer's linetype name is part of its ordinary record and does not depend on the table.
    EXPECT_EQ(older.layers.view(fence)->linetype, "zig");
    EXPECT_EQ(older.geometry.styleOf(line).linetype, zig);  // kept, and drawn continuous without its table

    const auto entryBytes = [](const std::string& name, std::vector<double> pattern) {
        Bytes b;
        // The empty string is the description; the count of pattern elements and the elements
        // follow.
        b.str(name).str("");
        b.u32(static_cast<std::uint32_t>(pattern.size()));
        for (const double v : pattern) b.f64(v);
        return b.s;
    };
    const auto table = [](std::uint32_t count, const std::string& entries) {
        Bytes b;
        // The number is the tag "LTY1" as a value stored lowest byte first: 4C 54 59 31. The count
        // is the caller's and may differ from the entries behind it.
        b.u32(0x3159544C).u32(count);
        return b.s + entries;
    };
    const std::string good = table(1, entryBytes("Zig", {1, -1}));
    // first and second are the extensions of the two layer records. A null message means that any
    // refusal will do, as for the table that claims two entries and holds one.
    const struct {
        const char* name;
        std::string first, second;
        const char* message;
    } cases[] = {
        {"a table", good, "", "loaded"},
        {"an unknown extension", "future", "", "loaded"},
        {"no entries", table(0, ""), "", "invalid OVBIN06 linetype table"},
        {"257 elements", table(1, entryBytes("Big", std::vector<double>(257, 1.0))), "",
         "invalid OVBIN06 linetype table"},
        {"a name twice", table(2, entryBytes("Zig", {1, -1}) + entryBytes("ZIG", {2, -2})), "",
         "invalid OVBIN06 linetype table"},
        {"BYLAYER", table(1, entryBytes("ByLayer", {1, -1})), "", "invalid OVBIN06 linetype table"},
        {"a table in two layers", good, good, "invalid OVBIN06 linetype table"},
        {"past the record", table(2, entryBytes("Zig", {1, -1})), "", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Header h;
        // The second layer is there for the case of a table in both records; an empty string gives
        // it no extension.
        h.layers = 2;
        Bytes p = layerRecord(LayerFields{.extra = c.first});
        p.add(layerRecord(LayerFields{.id = 4, .name = "Site", .extra = c.second})).add(emptyTail());
        Document target;
        // Each table is also read through the two windows and, where it loads, written out again
        // for comparison.
        const std::string result = decodeError(fileOf(h, p.s), target);
        if (c.message)
            EXPECT_EQ(result, c.message);
        else
            EXPECT_NE(result, "loaded");
    }
}

}  // namespace
}  // namespace ov

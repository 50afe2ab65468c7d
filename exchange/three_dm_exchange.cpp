/*
 * Reads the bridge's binary model file into a Model and builds the binary drawing file the bridge
 * takes as input. decodeModel runs a ModelDecoder once over the bytes, front to back, so each read
 * must come in exactly the order of the format. Points, curves, faces and meshes go into flat
 * tables of the model, and objects keep positions or ranges in them. DrawingEncoder works the
 * other way: its constructor writes the header, each shape appends one object, and finish fills in
 * the object count and hands over the bytes.
 */
#include "three_dm_exchange.h"

#include <cstring>
#include <limits>
#include <stdexcept>

namespace ov::threedm {

// Copies the identifier as two 64-bit halves and mixes them. The halves follow the machine's byte
// order, so the value suits tables in memory and not storage.
std::size_t UuidHash::operator()(const Uuid& id) const noexcept {
    std::uint64_t a = 0;
    std::uint64_t b = 0;
    std::memcpy(&a, id.bytes.data(), 8);
    std::memcpy(&b, id.bytes.data() + 8, 8);
    const std::uint64_t h = a * 0x9e3779b97f4a7c15ull ^ (b + 0x7f4a7c159e3779b9ull + (a << 6) + (a >> 2));
    return static_cast<std::size_t>(h ^ (h >> 31));
}

namespace {

// decodeModel recognizes its own errors by the start of this text, so the two wordings must change
// together.
[[noreturn]] void damaged(const std::string& why) { throw std::runtime_error("3DM exchange file is damaged: " + why); }

class ModelDecoder {
public:
    // Keeps pointers into the bytes without copying them; they must stay alive until run returns.
    explicit ModelDecoder(std::span<const std::uint8_t> bytes) {
        in_.at = bytes.data();
        in_.end = bytes.data() + bytes.size();
        // Bounded by the bytes themselves, so running out reads as a truncated file.
        in_.remaining = std::numeric_limits<std::uint64_t>::max();
    }

    // Any value out of range ends the decoding with an exception, so a Model comes back whole or
    // not at all. The result is moved out, which makes a decoder good for one run.
    Model run() {
        char magic[8];
        in_.bytes(magic, sizeof magic);
        if (std::memcmp(magic, kMagic, sizeof magic) != 0) damaged("not an exchange file");
        if (u32() != kModelFile) damaged("not a model file");
        m_.curveSamples = u32();
        m_.gridSteps = u32();
        if (m_.gridSteps > 4096) damaged("sample grid too fine");

        // The argument of count is the least size of one item in bytes. For a layer that is 12: 4
        // for the index, 3 for the color, 1 for the flag and 4 for an empty name.
        m_.layers.resize(count(12));
        for (Layer& l : m_.layers) {
            l.index = static_cast<std::int32_t>(u32());
            l.name = str();
            l.color = rgb();
            l.visible = flag();
        }
        m_.definitions.resize(count(24));
        for (Definition& d : m_.definitions) {
            d.id = uuid();
            d.name = str();
            // Braces evaluate from left to right, so the range starts at the current end of
            // memberIds, and the loop below then appends exactly count identifiers.
            d.members = {m_.memberIds.size(), count(16)};
            for (std::uint64_t i = 0; i < d.members.count; ++i) m_.memberIds.push_back(uuid());
        }
        // At least 6 bytes for table, name and flags, then 22 doubles of 8 bytes for the camera
        // matrix and the frustum.
        m_.views.resize(count(6 + 22 * 8));
        for (View& v : m_.views) {
            const std::uint8_t table = u8();
            if (table > 1) damaged("unknown view table");
            v.named = table == 1;
            v.name = str();
            const std::uint8_t flags = u8();
            if (flags > 7) damaged("unknown view flags");
            v.perspective = (flags & 1) != 0;
            v.cameraValid = (flags & 2) != 0;
            v.frustumValid = (flags & 4) != 0;
            for (double& x : v.worldToCamera) x = f64();
            for (double& x : v.frustum) x = f64();
        }
        m_.objects.resize(count(18));
        for (Object& o : m_.objects) object(o);
        in_.bytes(magic, sizeof magic);
        if (std::memcmp(magic, kTrailer, sizeof magic) != 0) damaged("no end mark");
        // The end mark must be followed by nothing, so a file with appended data is refused as
        // well.
        if (in_.at != in_.end) damaged("bytes after the end mark");
        return std::move(m_);
    }

private:
    std::uint8_t u8() { return in_.le<std::uint8_t>(); }
    std::uint32_t u32() { return in_.le<std::uint32_t>(); }
    double f64() { return bin::readDouble(in_); }
    bool flag() {
        const std::uint8_t v = u8();
        if (v > 1) damaged("flag out of range");
        return v == 1;
    }
    // Reads red and green in statements of their own, because the order in which operands of | are
    // evaluated is not fixed. Bytes FF 80 00 give 0xFF8000.
    std::uint32_t rgb() {
        const std::uint32_t r = u8();
        const std::uint32_t g = u8();
        return r << 16 | g << 8 | u8();
    }
    Vec3 point() {
        const double x = f64();
        const double y = f64();
        return {x, y, f64()};
    }
    Uuid uuid() {
        Uuid id;
        in_.bytes(id.bytes.data(), id.bytes.size());
        return id;
    }
    // A string may be no longer than the bytes left, nor than the general limit for strings.
    std::string str() { return in_.str(static_cast<std::uint32_t>(std::min<std::uint64_t>(left(), bin::kMaxString))); }
    std::uint64_t left() const { return static_cast<std::uint64_t>(in_.end - in_.at); }
    // A count of items that take at least `size` bytes each: never more than the bytes left can hold.
    std::uint64_t count(std::uint64_t size) {
        // Checked before any table is resized, so a false count cannot cause a huge allocation.
        // With 100 bytes left and items of 24, 100 / 24 = 4, and a count of 5 is refused. Dividing
        // also avoids an overflow that multiplying could bring.
        const std::uint64_t n = u32();
        if (n > left() / size) damaged("count exceeds the file");
        return n;
    }
    // Appends n points and returns where they lie. The start is taken before the first push, and
    // since nothing else is appended in between, the range is contiguous. Callers must have
    // bounded n already.
    Range points(std::uint64_t n) {
        const Range r{m_.points.size(), n};
        for (std::uint64_t i = 0; i < n; ++i) m_.points.push_back(point());
        return r;
    }
    // Returns the position of the new curve; its points lie in the shared point table.
    std::uint64_t curve() {
        const std::uint8_t flags = u8();
        if (flags > 3) damaged("unknown curve flags");
        Curve c;
        c.closed = (flags & 1) != 0;
        c.polyline = (flags & 2) != 0;
        c.points = points(count(24));
        m_.curves.push_back(c);
        return m_.curves.size() - 1;
    }
    Range curves(std::uint64_t n) {
        const Range r{m_.curves.size(), n};
        for (std::uint64_t i = 0; i < n; ++i) curve();
        return r;
    }
    std::uint64_t mesh() {
        Mesh m;
        m.vertices = points(count(24));
        m.faces = {m_.faces.size(), count(16)};
        for (std::uint64_t i = 0; i < m.faces.count; ++i) {
            std::array<std::int32_t, 4> f{};
            for (std::int32_t& v : f) v = static_cast<std::int32_t>(u32());
            m_.faces.push_back(f);
        }
        m_.meshes.push_back(m);
        return m_.meshes.size() - 1;
    }
    // Fills item with one position for a single curve, point, mesh, surface or reference, and list
    // with a range for point clouds and the curves of B-reps. Without attributes the fields keep
    // their defaults.
    void object(Object& o) {
        o.id = uuid();
        o.hasAttributes = flag();
        if (o.hasAttributes) {
            o.attributes.layerIndex = static_cast<std::int32_t>(u32());
            o.attributes.colorSource = u8();
            o.attributes.color = rgb();
            o.attributes.definitionMember = flag();
        }
        const std::uint8_t kind = u8();
        // Checked before the cast, so that the switch below sees no number above Kind::Other.
        if (kind > static_cast<std::uint8_t>(Kind::Other)) damaged("unknown object kind");
        o.kind = static_cast<Kind>(kind);
        switch (o.kind) {
            case Kind::Curve: o.item = curve(); break;
            case Kind::Point:
                o.item = m_.points.size();
                m_.points.push_back(point());
                break;
            case Kind::PointCloud: o.list = points(count(24)); break;
            case Kind::Mesh: o.item = mesh(); break;
            case Kind::Brep: {
                o.list = curves(count(5));
                o.faces = {m_.faceMeshes.size(), count(1)};
                for (std::uint64_t i = 0; i < o.faces.count; ++i) {
                    const std::uint8_t k = u8();
                    if (k > static_cast<std::uint8_t>(FaceMeshKind::Preview)) damaged("unknown face mesh kind");
                    FaceMesh f;
                    f.kind = static_cast<FaceMeshKind>(k);
                    // A face without a mesh still gets its entry, so the entries stay in step with
                    // the faces of the B-rep.
                    if (f.kind != FaceMeshKind::None) f.mesh = mesh();
                    m_.faceMeshes.push_back(f);
                }
                break;
            }
            case Kind::Surface: {
                Surface s;
                for (double& d : s.domains) d = f64();
                // This count is a single byte, so there are at most 255 curves and no check
                // against the bytes left; running out shows while reading them.
                s.isoCurves = curves(u8());
                s.gridSteps = u32();
                if (s.gridSteps > 4096) damaged("sample grid too fine");
                if (s.gridSteps != 0) {
                    // A grid of n steps has n + 1 points per side, and 0 steps means no grid. At
                    // the limit of 4096 that is 4097 * 4097 = 16785409 points, computed in 64 bits
                    // and compared with the bytes left at 24 per point.
                    const std::uint64_t side = s.gridSteps + 1ull;
                    if (side * side > left() / 24) damaged("count exceeds the file");
                    s.grid = points(side * side);
                }
                s.hasBrepForm = flag();
                if (s.hasBrepForm) s.brepEdges = curves(count(5));
                m_.surfaces.push_back(s);
                o.item = m_.surfaces.size() - 1;
                break;
            }
            case Kind::Reference: {
                Reference r;
                r.definition = uuid();
                for (double& x : r.xform) x = f64();
                m_.references.push_back(r);
                o.item = m_.references.size() - 1;
                break;
            }
            case Kind::BrepForm: o.list = curves(count(5)); break;
            case Kind::None:
            case Kind::Hatch:
            case Kind::Other: break;
        }
    }

    bin::Reader in_;
    Model m_;
};

}  // namespace

Model decodeModel(std::span<const std::uint8_t> bytes) {
    try {
        return ModelDecoder(bytes).run();
    } catch (const std::length_error&) {
        damaged("count exceeds the file");
    } catch (const std::runtime_error& e) {
        // An error that already has the prefix passes unchanged; others, such as those of the
        // reader, get it here, so callers see one kind of message.
        if (std::string_view(e.what()).starts_with("3DM exchange file is damaged")) throw;
        damaged(e.what());
    }
}

// out_ writes through the address of the member sink_, which ties the writer to this object's
// place in memory.
DrawingEncoder::DrawingEncoder(const DrawingHeader& header, std::span<const std::string> layerNames) {
    out_.memory = &sink_;
    out_.bytes(kMagic, sizeof kMagic);
    out_.le<std::uint32_t>(kDrawingFile);
    for (const std::string* s : {&header.applicationName, &header.applicationDetails, &header.applicationUrl})
        out_.str(*s, bin::kMaxString);
    out_.le<std::uint32_t>(static_cast<std::uint32_t>(layerNames.size()));
    for (const std::string& name : layerNames) {
        out_.str(name, bin::kMaxString);
        for (int i = 0; i < 3; ++i) out_.le<std::uint8_t>(0);
    }
    // The number of objects is not known yet: a zero holds its place, and finish writes over it at
    // this position.
    countAt_ = sink_.size;
    out_.le<std::uint32_t>(0);
}

void DrawingEncoder::objectHead(std::uint8_t kind, const DrawingStyle& style) {
    // The count has 32 bits in the file. The check comes before anything is written, so a refused
    // object leaves no partial bytes.
    if (objects_ == 0xFFFFFFFFull) throw std::length_error("too many 3DM objects to export");
    ++objects_;
    // The head takes 9 bytes: kind, four for the layer, the object color flag, then red, green and
    // blue, the order rgb() reads.
    out_.le<std::uint8_t>(kind);
    out_.le<std::uint32_t>(static_cast<std::uint32_t>(style.layer));
    out_.le<std::uint8_t>(style.objectColor ? 1 : 0);
    out_.le<std::uint8_t>(static_cast<std::uint8_t>(style.color >> 16));
    out_.le<std::uint8_t>(static_cast<std::uint8_t>(style.color >> 8));
    out_.le<std::uint8_t>(static_cast<std::uint8_t>(style.color));
}

namespace {

// The drawing is flat, so z is written as 0 and each point has three coordinates.
void writeVec(bin::Writer& w, Vec2 p) {
    bin::writeDouble(w, p.x);
    bin::writeDouble(w, p.y);
    bin::writeDouble(w, 0.0);
}

}  // namespace

void DrawingEncoder::line(const DrawingStyle& style, Vec2 a, Vec2 b) {
    objectHead(1, style);
    writeVec(out_, a);
    writeVec(out_, b);
}

void DrawingEncoder::polyline(const DrawingStyle& style, std::span<const Vec2> points) {
    // Tested before objectHead, so a polyline that is too long is neither counted nor begun.
    if (points.size() > 0xFFFFFFFFull) throw std::length_error("polyline too long to export");
    objectHead(2, style);
    // No closed flag is written; the points go out just as given, with their number in front.
    out_.le<std::uint32_t>(static_cast<std::uint32_t>(points.size()));
    for (const Vec2 p : points) writeVec(out_, p);
}

void DrawingEncoder::point(const DrawingStyle& style, Vec2 p) {
    objectHead(3, style);
    writeVec(out_, p);
}

// Call it once, after the last shape. The header comes from the constructor alone, so another
// drawing needs a new encoder.
std::vector<std::uint8_t> DrawingEncoder::finish() {
    out_.bytes(kTrailer, sizeof kTrailer);
    const auto n = static_cast<std::uint32_t>(objects_);
    // Writes the count low byte first, whatever the machine's own order: 258 becomes 02 01 00 00.
    for (int i = 0; i < 4; ++i) sink_.bytes[countAt_ + i] = static_cast<unsigned char>(n >> (8 * i));
    objects_ = 0;
    return sink_.take();
}

}  // namespace ov::threedm

/*
 * Turns the parts of a Document that hold references, linked views, plot styles, drafting settings
 * and layout viewports into one block of bytes, and fills a Document from such a block again.
 * encodeState runs the write helpers over a stream that appends to a vector; decodeState runs the
 * matching read helpers over a stream laid on the caller's bytes. The format has no field tags, so
 * each read helper must take its fields in exactly the order and width in which its write partner
 * put them. List sizes are checked against one shared limit on both sides, and problems are
 * reported by throwing std::runtime_error. Blocks of versions 5 to 7 can be read.
 */
#include "core/document/revision_state.h"

#include <algorithm>
#include <cstring>
#include <istream>
#include <ostream>
#include <stdexcept>
#include <streambuf>
#include <string>
#include <utility>

#include "core/document/binary_io.h"
#include "core/document/document.h"
#include "core/drawing/xref_path.h"

namespace ov {
namespace {

// Written and compared as all eight bytes, the closing zero included, which is why the check uses
// memcmp with sizeof and not a string compare.
constexpr char kStateMagic[8] = {'O', 'V', 'R', 'E', 'V', '0', '1', '\0'};
// Eight bytes of magic, two of version and two of filler: 8 + 2 + 2 = 12. It has to grow if the
// fixed start of the block does.
constexpr std::uint64_t kHeaderBytes = 12;

// Appends to a byte vector, so the state is built without a second buffer.
class VectorSink : public std::streambuf {
public:
    explicit VectorSink(std::vector<unsigned char>& out) : out_(out) {}

protected:
    // The sink never sets up a put area, so a character written singly lands here at once and
    // nothing waits for a flush. An eof argument carries no character; not_eof reports success
    // without appending.
    int_type overflow(int_type c) override {
        if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
        out_.push_back(static_cast<unsigned char>(c));
        return c;
    }
    // Runs of bytes are appended in one insert; the default version would go through overflow for
    // each character.
    std::streamsize xsputn(const char* s, std::streamsize n) override {
        out_.insert(out_.end(), s, s + n);
        return n;
    }

private:
    std::vector<unsigned char>& out_;
};

// Reads the caller's bytes in place.
class SpanSource : public std::streambuf {
public:
    SpanSource(const unsigned char* data, std::size_t size) {
        // setg takes char pointers that are not const, hence the cast. The bytes are only read,
        // and they must outlive this object because no copy is made.
        char* p = const_cast<char*>(reinterpret_cast<const char*>(data));
        // The whole span is the get area from the start. The inherited underflow returns eof, so
        // reading past the last byte ends the stream.
        setg(p, p, p + size);
    }
};

// --- writing -------------------------------------------------------------------------------------------

void putBool(bin::Writer& w, bool v) { w.le<std::uint8_t>(v ? 1 : 0); }
// The sign travels in the bit pattern: -1 is stored as 0xFFFFFFFF, and getI32 casts it back to -1.
void putI32(bin::Writer& w, std::int32_t v) { w.le<std::uint32_t>(static_cast<std::uint32_t>(v)); }
void putText(bin::Writer& w, const std::string& s) { w.str(s, bin::kMaxString); }
// Paths are stored as UTF-8 text, and getPath reverses this with xrefPathFromUtf8; the two
// conversions have to stay a pair.
void putPath(bin::Writer& w, const std::filesystem::path& p) { putText(w, xrefPathToUtf8(p)); }
// The cast would cut a size that needs more than 32 bits, so callers compare the size with
// kRevisionListLimit before they come here.
void putCount(bin::Writer& w, std::size_t n) { w.le<std::uint32_t>(static_cast<std::uint32_t>(n)); }

void putPoints(bin::Writer& w, const std::vector<Vec2>& points) {
    putCount(w, points.size());
    for (const Vec2 p : points) bin::writePoint(w, p);
}

// A count equal to the limit passes, just as in getCount, so a list accepted here is not refused
// for its length when it is read back.
void requireWithin(std::size_t count, const char* message) {
    if (count > kRevisionListLimit) throw std::runtime_error(message);
}

void writeXrefNode(bin::Writer& w, const XrefNode& node) {
    requireWithin(node.children.size(), "revision xref child count exceeds safety limit");
    // A state the decoder would refuse would make this undo step unreachable.
    requireWithin(node.insertHandles.size(), "revision xref insert-handle count exceeds safety limit");
    w.le<std::uint32_t>(node.id);
    w.le<std::uint32_t>(node.parentId);
    putText(w, node.blockName);
    putText(w, node.definitionHandle);
    putText(w, node.recordedPath);
    putPath(w, node.path);
    bin::writePoint(w, {node.bounds.minX, node.bounds.minY});
    bin::writePoint(w, {node.bounds.maxX, node.bounds.maxY});
    w.le<std::uint64_t>(node.reserved);
    putBool(w, node.loaded);
    putBool(w, node.overlay);
    putBool(w, node.enabled);
    // One byte holds the status, so the enum's values have to stay within 0 to 255 to survive the
    // round trip.
    w.le<std::uint8_t>(static_cast<std::uint8_t>(node.status));
    w.le<std::uint32_t>(node.useCount);
    putCount(w, node.insertHandles.size());
    for (const std::string& h : node.insertHandles) putText(w, h);
    putCount(w, node.children.size());
    for (const std::uint32_t c : node.children) w.le<std::uint32_t>(c);
}

// Stores the clip's points but not its bounds, which readView works out again. A new field needs a
// place here, the same place in readView, and a new version number, since older blocks lack it.
void writeView(bin::Writer& w, const MViewInstance& v) {
    requireWithin(v.clip.points.size(), "revision legacy linked-projection clip exceeds safety limit");
    w.le<std::uint64_t>(v.id);
    putPath(w, v.sourcePath);
    bin::writePoint(w, v.transform.origin);
    bin::writePoint(w, v.transform.xAxis);
    bin::writePoint(w, v.transform.yAxis);
    w.le<std::uint8_t>(v.clip.state);
    w.le<std::uint8_t>(v.clip.shape);
    putBool(w, v.clip.inverted);
    // A filler byte after three single-byte fields, bringing them to four. readView reads and
    // drops it; removing it on one side only would shift every later field.
    w.le<std::uint8_t>(0);
    w.le<std::uint32_t>(v.clip.revision);
    w.le<std::uint64_t>(v.clip.key);
    putPoints(w, v.clip.points);
    bin::writePoint(w, v.columnStep);
    bin::writePoint(w, v.rowStep);
    w.le<std::uint16_t>(v.columns);
    w.le<std::uint16_t>(v.rows);
    // These flags are numbers in memory but are stored as 0 or 1, so a value such as 2 comes back
    // as 1.
    putBool(w, v.visible != 0);
    putBool(w, v.extraFlag != 0);
    putBool(w, v.overlay != 0);
    putBool(w, v.colorByLayer != 0);
    putBool(w, v.linetypeByLayer != 0);
    w.le<std::uint8_t>(0);
    w.le<std::uint16_t>(0);
    w.le<std::uint32_t>(v.layerIndex);
    w.le<std::uint32_t>(v.color);
    w.le<std::uint16_t>(v.linetype);
    w.le<std::uint16_t>(0);
    bin::writeDouble(w, v.linetypeScale);
    w.le<std::uint32_t>(v.xrefNodeId);
    putText(w, v.sourceHandle);
    w.le<std::uint64_t>(v.sourceSerial);
}

// An entry has a fixed size of 1 + 4 + 8 + 4 + 1 + 1 + 4 × 4 = 35 bytes, with a double taking 8.
// The table is therefore stored without any length per entry.
void writePen(bin::Writer& w, const PlotStyleEntry& pen) {
    putBool(w, pen.useObjectColor);
    w.le<std::uint32_t>(pen.color);
    bin::writeDouble(w, pen.lineweightMm);
    putI32(w, pen.screening);
    putBool(w, pen.grayscale);
    putBool(w, pen.dithering);
    putI32(w, pen.linetype);
    putI32(w, pen.endStyle);
    putI32(w, pen.joinStyle);
    putI32(w, pen.fillStyle);
}

void writeSettings(bin::Writer& w, const Document& d) {
    putBool(w, d.plotStylesEnabled);
    putText(w, d.plotProfile.name);
    putText(w, d.plotProfile.device);
    w.le<std::uint32_t>(d.plotProfile.flags);
    putBool(w, d.snapMaster);
    putBool(w, d.gridSnap);
    putBool(w, d.objectSnap);
    putBool(w, d.ortho);
    putBool(w, d.polar);
    // Five switches and these three filler bytes make eight. readSettings skips the same three
    // before it reads the snap mask.
    w.le<std::uint8_t>(0);
    w.le<std::uint16_t>(0);
    w.le<std::uint32_t>(d.objectSnapMask);
    bin::writeDouble(w, d.polarIncrement);
    bin::writeDouble(w, d.snapSpacing);
    bin::writePoint(w, d.workingPlane.origin);
    bin::writeDouble(w, d.workingPlane.rotation);
    putBool(w, d.clippingPlaneEnabled);
    bin::writePoint(w, d.clippingPlaneOrigin);
    bin::writePoint(w, d.clippingPlaneNormal);
    bin::writeDouble(w, d.textHeight);
    bin::writeDouble(w, d.textRotation);
    bin::writeDouble(w, d.mtextWidth);
    bin::writeDouble(w, d.textLineSpacing);
    putText(w, d.dimStyleName);
    bin::writeDouble(w, d.dimTextHeight);
    bin::writeDouble(w, d.dimArrowSize);
    bin::writeDouble(w, d.dimSpareLength);
    bin::writeDouble(w, d.dimExtOffset);
    bin::writeDouble(w, d.dimExtOverrun);
    putI32(w, d.dimPrecision);
    w.le<std::uint32_t>(d.dimColor);
    w.le<std::uint8_t>(d.dimArchTick ? 1 : 0);
    bin::writeDouble(w, d.dimTickSize);
    bin::writeDouble(w, d.dimTickAngle);
    w.le<std::uint32_t>(d.backgroundColor);
}

void writeViewport(bin::Writer& w, const LayoutViewport& v) {
    std::string message;
    // decodeState runs the same validation on what it reads. Refusing a bad viewport now, while
    // the document is still at hand, avoids producing a block that could not be loaded again.
    if (!validateLayoutViewport(v, &message)) throw std::runtime_error("invalid layout viewport: " + message);
    if (v.frozenLayers.size() > kRevisionListLimit || v.clipPolygon.size() > kRevisionListLimit)
        throw std::runtime_error("layout viewport metadata exceeds safety limit");
    putText(w, v.handle);
    w.le<std::uint32_t>(v.id);
    putI32(w, v.status);
    bin::writePoint(w, v.paperCenter);
    bin::writeDouble(w, v.paperSize.x);
    bin::writeDouble(w, v.paperSize.y);
    bin::writePoint(w, v.viewCenter);
    bin::writeDouble(w, v.viewHeight);
    // The target and direction have three coordinates, so they go out one double at a time in x,
    // y, z order; writePoint covers only the two of a Vec2.
    for (const double c : {v.viewTarget.x, v.viewTarget.y, v.viewTarget.z}) bin::writeDouble(w, c);
    for (const double c : {v.viewDirection.x, v.viewDirection.y, v.viewDirection.z}) bin::writeDouble(w, c);
    bin::writeDouble(w, v.twist);
    bin::writePoint(w, v.snapBase);
    bin::writePoint(w, v.snapSpacing);
    bin::writePoint(w, v.gridSpacing);
    w.le<std::uint32_t>(v.flags);
    w.le<std::uint8_t>(v.renderMode);
    w.le<std::uint8_t>(0);
    w.le<std::uint16_t>(0);
    putCount(w, v.frozenLayers.size());
    for (const std::string& name : v.frozenLayers) putText(w, name);
    putText(w, v.boundaryHandle);
    w.le<std::uint64_t>(v.boundaryEntity);
    putPoints(w, v.clipPolygon);
}

// --- reading -------------------------------------------------------------------------------------------

bool getBool(bin::Reader& r) { return r.le<std::uint8_t>() != 0; }
std::int32_t getI32(bin::Reader& r) { return static_cast<std::int32_t>(r.le<std::uint32_t>()); }
std::string getText(bin::Reader& r) { return r.str(bin::kMaxString); }
std::filesystem::path getPath(bin::Reader& r) { return xrefPathFromUtf8(getText(r)); }

// The limit is tested before the caller reserves or loops, so an absurd count read from the bytes
// ends here with the caller's own message.
std::uint32_t getCount(bin::Reader& r, const char* limitMessage) {
    const std::uint32_t n = r.le<std::uint32_t>();
    if (n > kRevisionListLimit) throw std::runtime_error(limitMessage);
    return n;
}

// Reserves for a declared count, but never more elements than the bytes left could still describe, so a
// damaged count cannot make the decoder allocate far beyond its input.
template <class T>
void reserveFor(std::vector<T>& list, std::uint32_t count, const bin::Reader& r, std::uint64_t minElementBytes) {
    // Example: a declared count of 5000 with 320 bytes left and 16 bytes per element reserves
    // min(5000, 320 / 16) = 20. This sets capacity only; the caller still loops over the declared
    // count, and push_back grows the list if the estimate was low. minElementBytes must not be
    // zero.
    list.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(count, r.remaining / minElementBytes)));
}

std::vector<Vec2> getPoints(bin::Reader& r, const char* limitMessage) {
    const std::uint32_t n = getCount(r, limitMessage);
    std::vector<Vec2> points;
    reserveFor(points, n, r, 16);
    for (std::uint32_t i = 0; i < n; ++i) points.push_back(bin::readPoint(r));
    return points;
}

XrefNode readXrefNode(bin::Reader& r) {
    XrefNode node;  // empty bounds, third flag on
    node.id = r.le<std::uint32_t>();
    node.parentId = r.le<std::uint32_t>();
    node.blockName = getText(r);
    node.definitionHandle = getText(r);
    node.recordedPath = getText(r);
    node.path = getPath(r);
    // The box was written as two corners, lowest first, and is put back without reordering, so an
    // empty box with its minimum above its maximum stays as it was.
    const Vec2 lo = bin::readPoint(r);
    const Vec2 hi = bin::readPoint(r);
    node.bounds = {lo.x, lo.y, hi.x, hi.y};
    node.reserved = r.le<std::uint64_t>();
    node.loaded = getBool(r);
    node.overlay = getBool(r);
    node.enabled = getBool(r);
    node.status = static_cast<XrefNodeStatus>(r.le<std::uint8_t>());
    node.useCount = r.le<std::uint32_t>();
    const std::uint32_t handles = getCount(r, "revision xref insert-handle count exceeds safety limit");
    // Four bytes is the least a text takes, namely its length with no characters after it.
    reserveFor(node.insertHandles, handles, r, 4);
    for (std::uint32_t i = 0; i < handles; ++i) node.insertHandles.push_back(getText(r));
    const std::uint32_t children = getCount(r, "revision xref child count exceeds safety limit");
    reserveFor(node.children, children, r, 4);
    for (std::uint32_t i = 0; i < children; ++i) node.children.push_back(r.le<std::uint32_t>());
    return node;
}

MViewInstance readView(bin::Reader& r) {
    MViewInstance v;
    v.clip.revision = 1;
    v.id = r.le<std::uint64_t>();
    v.sourcePath = getPath(r);
    v.transform.origin = bin::readPoint(r);
    v.transform.xAxis = bin::readPoint(r);
    v.transform.yAxis = bin::readPoint(r);
    v.clip.state = r.le<std::uint8_t>();
    v.clip.shape = r.le<std::uint8_t>();
    v.clip.inverted = getBool(r);
    r.le<std::uint8_t>();
    v.clip.revision = r.le<std::uint32_t>();
    v.clip.key = r.le<std::uint64_t>();
    v.clip.points = getPoints(r, "revision legacy linked-projection clip exceeds safety limit");
    // The bounds are rebuilt from the points, so they cannot disagree with them. Starting from an
    // empty box, the points (2,5) and (4,1) give a minimum of (2,1) and a maximum of (4,5). With
    // no points the box stays at its default.
    v.clip.bounds = Aabb2{};
    for (const Vec2 p : v.clip.points) {
        v.clip.bounds.minX = std::min(v.clip.bounds.minX, p.x);
        v.clip.bounds.minY = std::min(v.clip.bounds.minY, p.y);
        v.clip.bounds.maxX = std::max(v.clip.bounds.maxX, p.x);
        v.clip.bounds.maxY = std::max(v.clip.bounds.maxY, p.y);
    }
    v.columnStep = bin::readPoint(r);
    v.rowStep = bin::readPoint(r);
    v.columns = r.le<std::uint16_t>();
    v.rows = r.le<std::uint16_t>();
    v.visible = getBool(r) ? 1 : 0;
    v.extraFlag = getBool(r) ? 1 : 0;
    v.overlay = getBool(r) ? 1 : 0;
    v.colorByLayer = getBool(r) ? 1 : 0;
    v.linetypeByLayer = getBool(r) ? 1 : 0;
    r.le<std::uint8_t>();
    r.le<std::uint16_t>();
    v.layerIndex = r.le<std::uint32_t>();
    v.color = r.le<std::uint32_t>();
    v.linetype = r.le<std::uint16_t>();
    r.le<std::uint16_t>();
    v.linetypeScale = bin::readDouble(r);
    v.xrefNodeId = r.le<std::uint32_t>();
    v.sourceHandle = getText(r);
    v.sourceSerial = r.le<std::uint64_t>();
    return v;
}

PlotStyleEntry readPen(bin::Reader& r) {
    PlotStyleEntry pen;
    pen.useObjectColor = getBool(r);
    pen.color = r.le<std::uint32_t>();
    pen.lineweightMm = bin::readDouble(r);
    pen.screening = getI32(r);
    pen.grayscale = getBool(r);
    pen.dithering = getBool(r);
    pen.linetype = getI32(r);
    pen.endStyle = getI32(r);
    pen.joinStyle = getI32(r);
    pen.fillStyle = getI32(r);
    return pen;
}

void readSettings(bin::Reader& r, Document& d) {
    d.plotStylesEnabled = getBool(r);
    d.plotProfile.name = getText(r);
    d.plotProfile.device = getText(r);
    d.plotProfile.flags = r.le<std::uint32_t>();
    d.snapMaster = getBool(r);
    d.gridSnap = getBool(r);
    d.objectSnap = getBool(r);
    d.ortho = getBool(r);
    d.polar = getBool(r);
    r.le<std::uint8_t>();
    r.le<std::uint16_t>();
    d.objectSnapMask = r.le<std::uint32_t>();
    d.polarIncrement = bin::readDouble(r);
    d.snapSpacing = bin::readDouble(r);
    d.workingPlane.origin = bin::readPoint(r);
    d.workingPlane.rotation = bin::readDouble(r);
    d.clippingPlaneEnabled = getBool(r);
    d.clippingPlaneOrigin = bin::readPoint(r);
    d.clippingPlaneNormal = bin::readPoint(r);
    d.textHeight = bin::readDouble(r);
    d.textRotation = bin::readDouble(r);
    d.mtextWidth = bin::readDouble(r);
    d.textLineSpacing = bin::readDouble(r);
    d.dimStyleName = getText(r);
    d.dimTextHeight = bin::readDouble(r);
    d.dimArrowSize = bin::readDouble(r);
    d.dimSpareLength = bin::readDouble(r);
    d.dimExtOffset = bin::readDouble(r);
    d.dimExtOverrun = bin::readDouble(r);
    d.dimPrecision = getI32(r);
    d.dimColor = r.le<std::uint32_t>();
    d.dimArchTick = r.le<std::uint8_t>() != 0;
    d.dimTickSize = bin::readDouble(r);
    d.dimTickAngle = bin::readDouble(r);
    d.backgroundColor = r.le<std::uint32_t>();
}

// Reads the viewport form that writeViewport produces. The result is not checked here; decodeState
// validates it before storing it.
LayoutViewport readViewportV7(bin::Reader& r) {
    LayoutViewport v;
    v.handle = getText(r);
    v.id = r.le<std::uint32_t>();
    v.status = getI32(r);
    v.paperCenter = bin::readPoint(r);
    v.paperSize.x = bin::readDouble(r);
    v.paperSize.y = bin::readDouble(r);
    v.viewCenter = bin::readPoint(r);
    v.viewHeight = bin::readDouble(r);
    v.viewTarget.x = bin::readDouble(r);
    v.viewTarget.y = bin::readDouble(r);
    v.viewTarget.z = bin::readDouble(r);
    v.viewDirection.x = bin::readDouble(r);
    v.viewDirection.y = bin::readDouble(r);
    v.viewDirection.z = bin::readDouble(r);
    v.twist = bin::readDouble(r);
    v.snapBase = bin::readPoint(r);
    v.snapSpacing = bin::readPoint(r);
    v.gridSpacing = bin::readPoint(r);
    v.flags = r.le<std::uint32_t>();
    v.renderMode = r.le<std::uint8_t>();
    r.le<std::uint8_t>();
    r.le<std::uint16_t>();
    const std::uint32_t frozen = getCount(r, "revision layout viewport frozen-layer count exceeds safety limit");
    reserveFor(v.frozenLayers, frozen, r, 4);
    for (std::uint32_t i = 0; i < frozen; ++i) v.frozenLayers.push_back(getText(r));
    v.boundaryHandle = getText(r);
    v.boundaryEntity = r.le<std::uint64_t>();
    v.clipPolygon = getPoints(r, "revision layout viewport clip count exceeds safety limit");
    return v;
}

// Reads the shorter form used by versions 5 and 6. Those blocks hold no id or status, so both come
// from the viewport's place in the list, counted from 1. Fields the old form lacks, such as the
// view direction, grid spacing, frozen layers and clip polygon, keep the defaults of
// LayoutViewport.
LayoutViewport readViewportOld(bin::Reader& r, std::uint32_t position) {
    LayoutViewport v;
    v.handle = getText(r);
    v.id = position;
    v.status = static_cast<std::int32_t>(position);
    v.paperCenter = bin::readPoint(r);
    v.paperSize.x = bin::readDouble(r);
    v.paperSize.y = bin::readDouble(r);
    v.viewCenter = bin::readPoint(r);
    // Here the target comes before the view height and has only x and y, whereas the newer form
    // stores the height first and three coordinates. The missing z becomes 0.
    const Vec2 target = bin::readPoint(r);
    v.viewTarget = {target.x, target.y, 0.0};
    v.viewHeight = bin::readDouble(r);
    v.twist = bin::readDouble(r);
    // The old form ends with one on/off byte. It is applied last, after status has been given its
    // value from the position, so that assignment cannot undo it.
    if (!getBool(r)) setLayoutViewportOn(v, false);
    return v;
}

}  // namespace

// Writes the sections in the fixed order that decodeState expects: header, snap bounds,
// references, views, plot styles, settings, viewports, text font. If a limit or validation check
// throws, the half-built vector is discarded and the caller gets no bytes.
std::vector<unsigned char> encodeState(const Document& d) {
    std::vector<unsigned char> out;
    VectorSink sink(out);
    std::ostream stream(&sink);
    bin::Writer w{&stream, nullptr, 0};

    w.bytes(kStateMagic, sizeof kStateMagic);
    // The layout written below is the one decodeState reads for version 7, with views and the long
    // viewport form. Changing any field calls for a new number here and a branch for it in the
    // decoder.
    w.le<std::uint16_t>(kRevisionStateVersion);
    w.le<std::uint16_t>(0);

    putBool(w, d.objectSnapBoundsEnabled);
    bin::writePoint(w, {d.objectSnapBounds.minX, d.objectSnapBounds.minY});
    bin::writePoint(w, {d.objectSnapBounds.maxX, d.objectSnapBounds.maxY});

    requireWithin(d.xrefTree.nodes.size(), "revision xref count exceeds safety limit");
    putCount(w, d.xrefTree.nodes.size());
    for (const XrefNode& node : d.xrefTree.nodes) writeXrefNode(w, node);

    requireWithin(d.mviews.views.size(), "revision legacy linked-projection count exceeds safety limit");
    putCount(w, d.mviews.views.size());
    for (const MViewInstance& v : d.mviews.views) writeView(w, v);

    // The 256 entries go out in index order with no count before them. The counter is wider than a
    // byte because a std::uint8_t would wrap from 255 to 0 and never end the loop.
    for (unsigned i = 0; i < 256; ++i) writePen(w, d.plotStyles.at(static_cast<std::uint8_t>(i)));
    putText(w, d.plotStyles.name);
    putBool(w, d.plotStyles.loaded);

    writeSettings(w, d);

    // The decoder refuses more viewports than this; keep the two sides in step.
    requireWithin(d.layoutViewports.size(), "revision paper viewport count exceeds safety limit");
    putCount(w, d.layoutViewports.size());
    for (const LayoutViewport& v : d.layoutViewports) writeViewport(w, v);

    putText(w, d.textFont);
    stream.flush();
    // An ostream catches exceptions thrown inside its buffer, such as a failed growth of the
    // vector, and only sets its error state. Testing the stream at the end keeps a truncated block
    // from being returned as complete.
    if (!stream) throw std::runtime_error("binary write failed");
    return out;
}

// Fills d section by section as the bytes are read, not in one step at the end. When it throws
// part way, sections already read hold new values and the rest still hold the old ones, so a
// caller that needs the previous state after a failure must keep its own copy.
void decodeState(const std::vector<unsigned char>& bytes, Document& d) {
    // An empty vector is turned away here too, before its data pointer is used.
    if (bytes.size() < kHeaderBytes) throw std::runtime_error("revision state bytecode is too small");
    SpanSource source(bytes.data(), bytes.size());
    std::istream stream(&source);
    bin::Reader r{&stream, bytes.size(), nullptr, 0};

    char magic[8];
    r.bytes(magic, sizeof magic);
    if (std::memcmp(magic, kStateMagic, sizeof magic) != 0) throw std::runtime_error("bad revision state bytecode");
    const std::uint16_t version = r.le<std::uint16_t>();
    r.le<std::uint16_t>();
    // The version is settled before any section is read, because it decides whether views are
    // present and which viewport form follows.
    if (version < 5 || version > 7) throw std::runtime_error("unsupported revision state version");

    const bool boundsSwitch = getBool(r);
    // Both corners are read even when the switch is off, since their bytes are always present and
    // have to be consumed.
    const Vec2 lo = bin::readPoint(r);
    const Vec2 hi = bin::readPoint(r);
    if (boundsSwitch) {
        d.objectSnapBounds = {lo.x, lo.y, hi.x, hi.y};
        // A box with its corners reversed switches the bounds off: from lo (5,0) to hi (3,2), 3 >=
        // 5 fails. A NaN corner fails the same way, while a box of zero width or height stays on.
        d.objectSnapBoundsEnabled = hi.x >= lo.x && hi.y >= lo.y;
    } else {
        // Only the switch is cleared; the box already in d is left alone.
        d.objectSnapBoundsEnabled = false;
    }

    const std::uint32_t nodeCount = getCount(r, "revision xref count exceeds safety limit");
    std::vector<XrefNode> nodes;
    // 80 is the size of a node with empty texts and lists: 8 for the two ids, 16 for four texts,
    // 32 for the box, 8 for reserved, 4 for flags and status, 4 for the use count and 8 for two
    // list counts.
    reserveFor(nodes, nodeCount, r, 80);
    for (std::uint32_t i = 0; i < nodeCount; ++i) nodes.push_back(readXrefNode(r));
    XrefTree tree;
    // The nodes are restored into a separate tree first, so a graph that restore rejects never
    // replaces the one in d.
    if (!tree.restore(std::move(nodes))) throw std::runtime_error("invalid revision xref graph");
    d.xrefTree = std::move(tree);

    // Version 5 has no view section, so its next bytes are already the plot styles, and d.mviews
    // keeps what it held.
    if (version >= 6) {
        const std::uint32_t viewCount = getCount(r, "revision legacy linked-projection count exceeds safety limit");
        std::vector<MViewInstance> views;
        // A view with empty texts and no clip points takes 160 bytes, so 150 is a slightly low
        // divisor and the reservation errs on the large side.
        reserveFor(views, viewCount, r, 150);
        for (std::uint32_t i = 0; i < viewCount; ++i) views.push_back(readView(r));
        if (!d.mviews.restore(std::move(views)))
            throw std::runtime_error("invalid revision legacy linked-projection graph");
    }

    PlotStyleTable::Entries pens{};
    // No count precedes the entries; the array's own size sets how many are read, and it has to
    // match the 256 that encodeState writes.
    for (PlotStyleEntry& pen : pens) pen = readPen(r);
    std::string tableName = getText(r);
    const bool tableFlag = getBool(r);
    d.plotStyles.restore(pens, std::move(tableName), tableFlag);

    readSettings(r, d);

    const std::uint32_t viewportCount = getCount(r, "revision paper viewport count exceeds safety limit");
    // The viewports are appended one at a time below, so the old ones have to go first or they
    // would remain in front of the new.
    d.layoutViewports.clear();
    // The smallest old record is exactly 85 bytes: a 4-byte text, four points of 16, two doubles
    // for height and twist, and the on/off byte. The newer form takes at least 200, so 190 stays
    // below it.
    reserveFor(d.layoutViewports, viewportCount, r, version >= 7 ? 190 : 85);
    for (std::uint32_t i = 0; i < viewportCount; ++i) {
        LayoutViewport v = version >= 7 ? readViewportV7(r) : readViewportOld(r, i + 1);
        std::string message;
        // Both forms pass through this check, including the id and status that the old form
        // derives from its position.
        if (!validateLayoutViewport(v, &message))
            throw std::runtime_error("invalid revision layout viewport: " + message);
        d.layoutViewports.push_back(std::move(v));
    }

    d.textFont = getText(r);
    // By now every section has been consumed. Bytes left over mean that the block and this reader
    // disagree about the layout, so the result is rejected even though each read succeeded.
    if (r.remaining != 0) throw std::runtime_error("revision state has trailing bytes");
}

}  // namespace ov

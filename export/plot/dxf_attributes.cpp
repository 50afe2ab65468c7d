/*
 * Writes block attributes and clip boundaries as DXF records and throws std::runtime_error for
 * what those records cannot express. Attribute values are matched by tag, ignoring ASCII case, to
 * prototypes collected from the block definition; each value then takes its text geometry from its
 * prototype, carried through the insert. Clips take a separate path: one is chosen for an
 * instance, checked, and written in an OBJECTS section as a filter reached through two
 * dictionaries. The handles in those records must agree, since they alone tie a filter to its
 * insert.
 */
#include "dxf_attributes.h"

#include <cmath>
#include <stdexcept>
#include <unordered_set>

#include "core/document/document.h"
#include "core/drawing/xref_domain.h"
#include "core/geometry/ascii_text.h"

namespace ov {

namespace {

constexpr double kPi = 3.141592653589793;

[[noreturn]] void fail(const std::string& message) { throw std::runtime_error(message); }

// DXF puts each group code and each value on a line of its own, so a break inside a value would
// make the rest read as the next code.
bool hasLineBreak(std::string_view s) { return s.find_first_of("\r\n") != std::string_view::npos; }

}  // namespace

// The results point into definition and store, so neither may change or go away while they are in
// use.
std::vector<DxfAttributePrototype> dxfAttributePrototypes(const BlockDefinition& definition,
                                                          const GeometryStore& store) {
    std::vector<DxfAttributePrototype> out;
    std::unordered_set<std::string> tags;
    for (const BlockComponent& c : definition.components) {
        if (c.kind != BlockComponent::kEntity || c.attributeTag.empty()) continue;
        // Tags are compared in upper case, so "Name" and "NAME" count as duplicates. Emission can
        // therefore stop at the first match.
        if (!dxfSymbolNameValid(c.attributeTag) || !tags.insert(upperAscii(c.attributeTag)).second)
            fail("BLOCK " + definition.name + ": invalid or duplicate ATTDEF tag");
        // There is no text view when the tagged component is not a text, and that fails the same
        // way as a multiline one.
        const TextRec* text = store.textView(c.entityId);
        if (!text || text->multiline)
            fail("BLOCK " + definition.name + ": ATTDEF requires a single-line TEXT prototype");
        out.push_back({&c, text, store.styleOf(c.entityId)});
    }
    return out;
}

void validateDxfAttributeValues(const BlockDefinition& definition, const GeometryStore& store,
                                std::span<const BlockAttributeValue> values) {
    // Without values the definition is not examined at all, so a bad ATTDEF tag does not raise an
    // error here.
    if (values.empty()) return;
    const std::vector<DxfAttributePrototype> prototypes = dxfAttributePrototypes(definition, store);
    std::unordered_set<std::string> tags;
    for (const BlockAttributeValue& v : values) {
        if (!dxfSymbolNameValid(v.tag) || hasLineBreak(v.value) || !tags.insert(upperAscii(v.tag)).second)
            fail("BLOCK " + definition.name + ": invalid, multiline or duplicate ATTRIB value");
        bool matched = false;
        for (const DxfAttributePrototype& p : prototypes)
            matched = matched || equalsIgnoreAsciiCase(p.component->attributeTag, v.tag);
        if (!matched) fail("BLOCK " + definition.name + ": ATTRIB has no matching ATTDEF: " + v.tag);
        if (v.hasTransform && !isFinite(v.transform))
            fail("BLOCK " + definition.name + ": non-finite ATTRIB transform");
    }
}

// Writes one ATTRIB per value and a closing SEQEND. The frame checks run value by value, so a
// failure can come after earlier attributes have already gone out.
void emitDxfAttributes(DxfStream& out, const BlockDefinition& definition,
                       std::span<const DxfAttributePrototype> prototypes, const AffineFunction2D& insert,
                       std::span<const BlockAttributeValue> values, DxfStyleDictionary& dictionary) {
    // A SEQEND belongs only after attributes, so an insert without values gets none.
    if (values.empty()) return;
    for (const BlockAttributeValue& v : values) {
        const DxfAttributePrototype* proto = nullptr;
        for (const DxfAttributePrototype& p : prototypes) {
            if (equalsIgnoreAsciiCase(p.component->attributeTag, v.tag)) {
                proto = &p;
                break;
            }
        }
        if (!proto) fail("ATTRIB prototype missing");

        const AffineFunction2D frame = v.hasTransform ? compose(insert, v.transform) : insert;
        const double r = proto->text->rotation;
        // x and y are the images of the text's baseline and upward unit vectors; their lengths are
        // the scale along and across the text.
        const Vec2 x = frame.applyLinear({std::cos(r), std::sin(r)});
        const Vec2 y = frame.applyLinear({-std::sin(r), std::cos(r)});
        // The comparisons below are written as negations so that a NaN fails them too. A positive
        // cross product rules out mirroring: a scale of -1 in x alone gives a negative one.
        const double sx = length(x), sy = length(y);
        // The text frame must stay a rotated, possibly non-uniformly scaled, unmirrored rectangle: that is
        // all that height, width factor and rotation can say.
        if (!(sx > 1e-12) || !(sy > 1e-12) || !std::isfinite(sx) || !std::isfinite(sy) ||
            !(std::fabs(dot(x, y)) <= std::max(sx * sy, 1.0) * 1e-9) || !(cross(x, y) > 0))
            fail("BLOCK " + definition.name + ": sheared or mirrored ATTRIB requires an exact text-frame encoder");
        const Vec2 at = frame.apply(proto->text->position);
        if (!isFinite(at)) fail("Non-finite ATTRIB insertion");

        // The insert's handle stands in as owner only while the common part of the ATTRIB is
        // written; the previous owner is put back for what follows.
        const std::string owner = dictionary.ownerHandle;
        if (!dictionary.currentInsertHandle.empty()) dictionary.ownerHandle = dictionary.currentInsertHandle;
        out.text(0, "ATTRIB");
        dictionary.emit(out, proto->style, false);
        dictionary.ownerHandle = owner;
        out.text(100, "AcDbText");
        out.real(10, at.x);
        out.real(20, at.y);
        out.real(30, 0.0);
        const TextRec& t = *proto->text;
        out.real(40, t.height * sy);
        // The reader multiplies the width factor by the height, which already carries sy, so it is
        // divided out here. With height 5, factor 1 and scales 2 and 3, the height becomes 15 and
        // the factor 2/3, which keeps the width at 10.
        out.real(41, t.alignment.widthFactor * sx / sy);
        out.text(1, v.value);
        // Taken from the transformed baseline, so it includes the insert's rotation: unrotated
        // text in an insert turned by 90 degrees gives x = (0, 1) and 90.
        out.real(50, std::atan2(x.y, x.x) * 180.0 / kPi);
        if (!t.fontName.empty()) out.text(7, dxfFontStyle(dxfFontName(t.fontName)));
        // Justified as its definition: anchored at the second alignment point, where aligned and fit texts end.
        const TextAlignment& a = t.alignment;
        if (a.horizontal != text_align::kLeft || a.vertical != text_align::kBaseline) {
            const bool fitted =
                (a.horizontal == text_align::kAligned || a.horizontal == text_align::kFit) && t.referenceWidth > 0;
            // Aligned and fit texts run between two points, so the far end of the baseline goes
            // through the frame as well: a text at the origin with reference width 10 under scale
            // 2 ends at (20, 0). Other justifications repeat the insertion point.
            const Vec2 second =
                fitted ? frame.apply(t.position + Vec2{std::cos(r), std::sin(r)} * t.referenceWidth) : at;
            if (a.horizontal != text_align::kLeft) out.integer(72, a.horizontal);
            out.real(11, second.x);
            out.real(21, second.y);
            out.real(31, 0.0);
        }
        out.text(100, "AcDbAttribute");
        // Uses the definition's spelling of the tag, as the value's may differ in case.
        out.text(2, proto->component->attributeTag);
        out.integer(70, 0);
        // An ATTRIB keeps its vertical justification in group 74, where a plain TEXT uses 73.
        if (a.vertical != text_align::kBaseline) out.integer(74, a.vertical);
    }
    out.text(0, "SEQEND");
    if (dictionary.handles) {
        out.text(5, dictionary.handles->allocate());
        // SEQEND is owned by the insert whose attribute list it ends, not by the last attribute.
        out.text(330, dictionary.currentInsertHandle);
        out.text(100, "AcDbEntity");
    }
    out.text(8, "0");
}

// The registry's clip takes precedence for an external reference whose handle the graph knows; in
// every other case the instance's own clip is used. The result is a reference into registry or
// instance, so that object must outlive it.
const ClipRegion& exportXrefClip(const Document& document, const BlockInstance& instance,
                                 const XrefRegistry* registry) {
    const BlockDefinition* definition = document.blocks.definition(instance.definitionId);
    if (registry && definition && definition->externalReference && !instance.handle.empty())
        if (const XrefPlacementEdge* p = registry->graph.placementBySourceHandle(document.xrefAssetId, instance.handle))
            return p->clip;
    return instance.clip;
}

void validateDxfClip(const ClipRegion& clip, std::string_view context) {
    const std::string where(context);
    if (clip.state == 2) fail(where + ": unresolved XCLIP cannot be exported safely");
    // State 0 without points means there is no clip, which is valid. State 1 without points falls
    // through to the failure at the end.
    if (clip.state == 0 && clip.points.empty() && !clip.inverted) return;
    // A boundary needs 3 to 4096 points, whether its state is 0 or 1.
    if ((clip.state == 0 || clip.state == 1) && clip.points.size() >= 3 && clip.points.size() <= 4096 &&
        !clip.inverted) {
        for (const Vec2& p : clip.points)
            if (!isFinite(p)) fail(where + ": non-finite XCLIP vertex");
        return;
    }
    fail(where + ": unsupported or inverted XCLIP boundary");
}

// For a clip that passed validateDxfClip, this is false only when it has no points.
bool dxfClipNeedsFilter(const ClipRegion& clip) {
    return (clip.state == 0 || clip.state == 1) && clip.points.size() > 2;
}

// The handles inside the records must already be assigned; only the root dictionary's handle is
// allocated here.
void writeDxfSpatialFilters(DxfStream& out, std::span<const DxfSpatialFilterRecord> records,
                            DxfObjectHandles& handles) {
    if (records.empty()) return;
    out.text(0, "SECTION");
    out.text(2, "OBJECTS");
    // Readers take the first object of the section as the drawing's root dictionary; without this one the
    // first extension dictionary would be read as it.
    out.text(0, "DICTIONARY");
    out.text(5, handles.allocate());
    out.text(330, "0");
    out.text(100, "AcDbDictionary");
    out.integer(281, 1);
    // Writes a dictionary with a single entry, linked upwards by owner and downwards by entry.
    const auto dictionary = [&](const std::string& handle, const std::string& owner, const char* key,
                                const std::string& entry) {
        out.text(0, "DICTIONARY");
        out.text(5, handle);
        out.text(330, owner);
        out.text(100, "AcDbDictionary");
        out.integer(280, 1);
        out.integer(281, 1);
        out.text(3, key);
        out.text(350, entry);
    };
    // Each record forms a chain from insert to extension dictionary to filter dictionary to
    // SPATIAL_FILTER. Every object names the one above it as owner, so swapping two handles would
    // break the chain.
    for (const DxfSpatialFilterRecord& r : records) {
        dictionary(r.extensionDictionaryHandle, r.insertHandle, "ACAD_FILTER", r.filterDictionaryHandle);
        dictionary(r.filterDictionaryHandle, r.extensionDictionaryHandle, "SPATIAL", r.spatialFilterHandle);
        out.text(0, "SPATIAL_FILTER");
        out.text(5, r.spatialFilterHandle);
        out.text(102, "{ACAD_REACTORS");
        out.text(330, r.filterDictionaryHandle);
        out.text(102, "}");
        out.text(330, r.filterDictionaryHandle);
        out.text(100, "AcDbFilter");
        out.text(100, "AcDbSpatialFilter");
        // The count precedes the points and must equal the number of pairs written below.
        out.integer(70, static_cast<std::int64_t>(r.clip.points.size()));
        for (const Vec2& p : r.clip.points) {
            out.real(10, p.x);
            out.real(20, p.y);
        }
        // The normal (0, 0, 1) and the origin at zero place the boundary in the XY plane.
        out.real(210, 0.0);
        out.real(220, 0.0);
        out.real(230, 1.0);
        out.real(11, 0.0);
        out.real(21, 0.0);
        out.real(31, 0.0);
        // A boundary in state 0 is still written, with this flag off, so its points are kept in
        // the file.
        out.integer(71, r.clip.state == 1 ? 1 : 0);
        // Neither a front nor a back clipping plane. With either flag set, a distance in group 40
        // would be expected before the matrices, which use the same code.
        out.integer(72, 0);
        out.integer(73, 0);
        // Two identity matrices of 12 numbers each, so the points apply as written, with no
        // further transform.
        for (int matrix = 0; matrix < 2; ++matrix)
            for (const double v : {1.0, 0.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 0.0, 1.0, 0.0}) out.real(40, v);
    }
    out.text(0, "ENDSEC");
}

}  // namespace ov

// Arbitrary bytes as a DXF file, then every entity reader over every record the reader keeps. The reader
// must end with a result or a message, leave only valid UTF-8 in its values, and each entity reader must
// end within its bounds whatever the groups hold.
#include <sys/mman.h>
#include <unistd.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/geometry/cad_text_content.h"
#include "core/geometry/nurbs.h"
#include "import/dxf/curve_readers.h"
#include "import/dxf/dxf_reader.h"
#include "import/dxf/ellipse_spline.h"
#include "import/dxf/hatch_readers.h"
#include "import/dxf/ocs_basis.h"
#include "import/dxf/record_classification.h"

namespace {

// Walks the string one sequence at a time: the lead byte gives the length, and each byte after it
// must have the form 10xxxxxx. An empty string is valid.
bool validUtf8(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        // The lead byte's top bits pick the length: 0xE2 >> 4 is 14, so 3 bytes. A stray
        // continuation byte such as 0x82 matches no case and gets 0, which is refused below;
        // without that refusal i would never advance.
        std::size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        // The length test must come before the loop that reads s[i + k]: "E2 82" at the end of a
        // string needs 3 bytes and has 2.
        if (len == 0 || i + len > s.size()) return false;
        for (std::size_t k = 1; k < len; ++k)
            if ((static_cast<unsigned char>(s[i + k]) >> 6) != 2) return false;
        i += len;
    }
    return true;
}

// The spans in classes index into records, so both arguments must come from the same section or
// block.
void readAll(const std::vector<ov::EntityRecord>& records, const ov::ImportClassificationCache& classes) {
    for (const ov::ClassifiedSpan& cs : classes.ordered) {
        const ov::EntityRecord& r = records[cs.span.begin];
        for (const ov::Pair& p : r.pairs)
            if (!validUtf8(p.value)) std::abort();
        // A refusal by std::invalid_argument is an accepted outcome; an exception of another type
        // escapes and ends the run.
        try {
            ov::decodeStyleAttrs(r);
        } catch (const std::invalid_argument&) {
        }
        const ov::OcsBasis3 ocs = ov::ocsBasis(r);
        if (!std::isfinite(ocs.normal.x) || !std::isfinite(ocs.xAxis.y)) std::abort();
        std::vector<ov::Vec2> pts;
        bool flag = false;
        std::string error;
        if (r.type == "LWPOLYLINE") ov::parseLwPolyline(r, 25.4, pts, flag);
        // A legacy polyline keeps its vertices in the records after its head, so this reader gets
        // the whole list and the span instead of r alone.
        if (r.type == "POLYLINE") ov::parseLegacyPolyline(records, cs.span, 1.0, pts, flag, &error);
        if (r.type == "MLINE") {
            std::vector<std::vector<ov::Vec2>> elements;
            ov::parseMLine(r, 1.0, elements, flag);
        }
        if (r.type == "SPLINE") {
            if (const auto s = ov::readCanonicalSpline(r, 1.0)) {
                if (ov::nurbs::sample(*s).size() > 16385) std::abort();
            }
            pts.clear();
            if (ov::splinePoints(r, 1.0, pts, flag) && flag && pts.size() > 2049) std::abort();
        }
        if (r.type == "ELLIPSE") {
            // Absent groups fall back to ratio 1 and both parameters 0, so incomplete records
            // still reach the conversion.
            const ov::dwg_native::Ellipse2D e{ov::pv(r, 10, 20, 1.0),
                                              ov::pv(r, 11, 21, 1.0),
                                              ov::toDouble(ov::first(r, 40).value_or("1"), 1),
                                              ov::toDouble(ov::first(r, 41).value_or("0"), 0),
                                              ov::toDouble(ov::first(r, 42).value_or("0"), 0),
                                              ocs.normal.z};
            const auto spline = ov::dwg_native::ellipseAsExactSpline(ov::dwg_native::withLongerMajorAxis(e));
            // Exactly one of spline and error must be set: both set compares true with true,
            // neither set false with false, and either aborts.
            if (spline.spline.has_value() == !spline.error.empty()) std::abort();
            if (spline.spline) ov::nurbs::sample(*spline.spline);
        }
        if (r.type == "HATCH") {
            std::vector<std::vector<ov::Vec2>> loops;
            if (ov::parseHatchPolylineLoops(r, 2.0, loops)) {
                for (const auto& loop : loops)
                    if (loop.size() < 3) std::abort();
            }
            std::string name;
            std::vector<ov::HatchPatternLineDef> lines;
            // Runs even when the loop reader refused, with whatever loops then holds.
            if (ov::parseHatchPatternDefinition(r, 2.0, name, flag, lines))
                ov::projectHatchPatternDefinitionsToTopology(lines, loops);
        }
        if (const auto text = ov::first(r, 1)) ov::decodeCadUnicodeEscapes(*text);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The reader takes a path and reads only regular files: a memory file stands in for one.
    static const int fd = ::memfd_create("fuzz-dxf", MFD_CLOEXEC);
    // The descriptor is never closed, so this path stays usable for every later input.
    static const std::string path = "/proc/self/fd/" + std::to_string(fd);
    // Truncating first matters because the file is reused: 10 bytes written over an earlier 100
    // would otherwise keep 90 old ones.
    if (fd < 0 || ::ftruncate(fd, 0) != 0 || ::pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) std::abort();
    ov::ParsedDxf dxf;
    std::string error;
    if (!ov::parseDxf(path, dxf, &error)) {
        if (error.empty()) std::abort();
        return 0;
    }
    if (dxf.properties.rows() != dxf.classification.ordered.size()) std::abort();
    readAll(dxf.entities, dxf.classification);
    // Each block carries its own records and classification, and goes through the same checks as
    // the top-level entities.
    for (const auto& [name, block] : dxf.blocks) readAll(block.records, block.classification);
    return 0;
}

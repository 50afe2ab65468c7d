/*
 * Turns SVG text into lines, paths, curve prototypes and texts on a new layer of a drawing. The
 * text is searched for a doctype, has its definitions expanded, and is then read twice from the
 * start: the geometry pass makes the shapes and reports the warnings, and the text pass makes the
 * texts. Both passes keep a stack of open elements that carries transform, style and skip state
 * down to the children, and they share one entity count. The geometry pass must come first,
 * because the text pass relies on its checks and drops repeated warnings. All work is done on a
 * copy of the document, which replaces the caller's after both passes succeed.
 */
#include "svg_import.h"
#include "core/geometry/ascii_text.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <numbers>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <utility>
#include <vector>

#include "core/document/binary_io.h"
#include "core/document/document.h"
#include "core/geometry/entity.h"
#include "core/geometry/geometry_store.h"
#include "core/geometry/text_layout.h"
#include "core/geometry/utf8_text.h"
#include "exchange/imported_curve_prototype.h"
#include "svg_definitions.h"
#include "svg_number.h"
#include "svg_path.h"
#include "svg_style.h"
#include "svg_viewport.h"
#include "svg_xml_reader.h"

namespace ov {

namespace svg {

namespace {

// Ends the import from any depth: importSvgText catches the exception and hands its message to the
// caller as the error.
[[noreturn]] void fail(const char* message) { throw std::runtime_error(message); }

constexpr const char* kTooDeep = "SVG nesting depth exceeds safe limit";

// "<!doctype" in any letter case anywhere, comments and attribute values included; no copy of the text.
bool containsDoctype(std::string_view text) {
    constexpr std::string_view kPattern = "<!doctype";
    // Jumps from one '<' to the next. Once fewer characters remain than the pattern has, every
    // later '<' has fewer still, so the search can end there. The inner loop starts at 1 because
    // find already matched the '<'.
    for (std::size_t at = text.find('<'); at != std::string_view::npos; at = text.find('<', at + 1)) {
        if (text.size() - at < kPattern.size()) return false;
        bool match = true;
        for (std::size_t i = 1; i < kPattern.size() && match; ++i) match = lowerAscii(text[at + i]) == kPattern[i];
        if (match) return true;
    }
    return false;
}

// One open element of a pass.
struct Frame {
    // Empty until the frame is pushed; from then on the closing tag must equal it.
    std::string name;
    Affine transform;  // the element's user units to the root's
    Style style;
    // Inherited by all descendants. Skipped elements are still pushed, so their closing tags have
    // something to match.
    bool skip = false;
};

// Holds the text as a view and the document and report by reference, so all three must outlive it.
// The counters in the report run on from the geometry pass into the text pass, which makes the
// entity budget cover both.
class SvgImporter {
public:
    SvgImporter(Document& working, SvgImportReport& report, std::string_view text, std::string fileName,
                const EntityStyle& base)
        : doc_(working), report_(report), text_(text), fileName_(std::move(fileName)), base_(base) {}

    void geometryPass() {
        XmlReader reader(text_);
        XmlToken token;
        std::vector<Frame> stack;
        // Takes the root's user units to the drawing. It is kept out of the frames, whose
        // transforms stop at the root's units, and is multiplied in once per element below.
        Affine root;
        bool rootSeen = false;
        for (reader.next(token); token.kind != XmlTokenKind::EndOfInput; reader.next(token)) {
            if (token.kind == XmlTokenKind::Text) continue;
            if (token.kind == XmlTokenKind::EndTag) {
                // Self-closing elements are not pushed, so a closing tag has to belong to the
                // innermost open element; an empty stack means that nothing is open.
                if (stack.empty() || stack.back().name != token.name)
                    throw std::runtime_error("Mismatched SVG closing tag: " + token.name);
                stack.pop_back();
                continue;
            }
            securityCheck(token);
            // The element being opened counts too, even when it closes itself, so the limit is the
            // deepest level allowed.
            if (stack.size() + 1 > svg_limits::kMaxDepth) fail(kTooDeep);
            if (!rootSeen) {
                if (token.name != "svg") fail("SVG root element is required");
                root = rootMapping(token, report_);
                rootSeen = true;
                if (!token.selfClosing)
                    stack.push_back(Frame{"svg", Affine{}, inheritedStyle(rootStyle(), token.attributes, report_)});
                continue;
            }
            // The stack is empty here once the root has closed, or when the root closed itself, so
            // another start tag would be a second root.
            if (stack.empty()) fail("Multiple SVG root elements are not allowed");
            // This refers into the stack, and the push at the end of the loop may move the stack's
            // storage; use it before that push.
            const Frame& parent = stack.back();
            Frame frame = childFrame(parent, token, report_);
            const Affine map = mul(root, frame.transform);
            // Descendants of a skipped element are not counted or warned about again: an
            // unsupported element with three children adds one to skippedElements and one warning.
            if (parent.skip) {
                frame.skip = true;
            } else if (passiveContainer(token.name)) {
                ++report_.skippedElements;
                frame.skip = true;
            } else if (!supportedElement(token.name)) {
                ++report_.skippedElements;
                report_.warnings.push_back("Unsupported SVG element skipped: <" + token.name + ">");
                frame.skip = true;
            } else {
                // A supported element that has no branch in importElement draws nothing itself but
                // still passes its transform and style to its children.
                importElement(token, map, frame.style);
            }
            if (report_.entities > svg_limits::kMaxEntities) fail("SVG entity budget exceeded");
            if (!token.selfClosing) {
                frame.name = std::move(token.name);
                stack.push_back(std::move(frame));
            }
        }
        if (!rootSeen) fail("SVG root element missing");
        if (!stack.empty()) throw std::runtime_error("Unclosed SVG element: <" + stack.back().name + ">");
    }

    // Creates the texts; true when elements were left open. Its warnings are those of the geometry pass
    // again, so they go to a scratch report that is emptied as it goes.
    bool textPass() {
        SvgImportReport scratch;
        XmlReader reader(text_);
        XmlToken token;
        std::vector<Frame> stack;
        Affine root;
        bool rootSeen = false;
        // What the start tag of a text element settles, held until its closing tag, when the whole
        // content is known and the entity can be made.
        struct Pending {
            Vec2 origin;
            double height = 0;
            double rotation = 0;
            EntityStyle style;
            bool active = false;
            std::uint64_t ordinal = 0;  // 1-based among the <text> elements read
        } pending;
        std::string buffer;
        for (reader.next(token); token.kind != XmlTokenKind::EndOfInput; reader.next(token)) {
            scratch.warnings.clear();
            if (token.kind == XmlTokenKind::Text) {
                // Character data may arrive in several pieces and from child elements; the pieces
                // are joined in reading order. The innermost open element decides, so words inside
                // a skipped child are left out.
                if (pending.active && !stack.empty() && !stack.back().skip) buffer += token.text;
                continue;
            }
            if (token.kind == XmlTokenKind::EndTag) {
                if (stack.empty() || stack.back().name != token.name)
                    throw std::runtime_error("Mismatched SVG closing tag during text import: " + token.name);
                if (token.name == "text" && pending.active && !stack.back().skip) {
                    const std::string_view content = trimView(buffer);
                    // A text too long for the native file costs a warning and is dropped, while
                    // the import goes on. A text that is blank after trimming is dropped silently.
                    if (!bin::fitsNativeString(content.size())) {
                        report_.warnings.push_back("SVG <text> element " + std::to_string(pending.ordinal) +
                                                   " skipped: " + bin::kTextTooLongForNativeFile);
                    } else if (!content.empty()) {
                        admitEntity();
                        const std::uint64_t id =
                            doc_.geometry.addText(pending.origin, std::string(content), pending.height,
                                                  pending.rotation, pending.style, std::string(), false, 0, 1.2);
                        doc_.selectedEntities.push_back(id);
                        ++report_.entities;
                        ++report_.texts;
                    }
                    // Emptied whether or not a text was made, so that nothing carries over into
                    // the next one.
                    buffer.clear();
                    pending.active = false;
                }
                stack.pop_back();
                continue;
            }
            securityCheck(token);
            if (stack.size() + 1 > svg_limits::kMaxDepth) fail(kTooDeep);
            if (!rootSeen) {
                // Worked out again from the same tag, so texts land in the same coordinates as the
                // shapes. The root's name needs no second check, as the geometry pass refuses any
                // root but svg.
                root = rootMapping(token, scratch);
                rootSeen = true;
                if (!token.selfClosing)
                    stack.push_back(Frame{"svg", Affine{}, inheritedStyle(rootStyle(), token.attributes, scratch)});
                continue;
            }
            if (stack.empty()) fail("Multiple SVG root elements are not allowed");
            const Frame& parent = stack.back();
            Frame frame = childFrame(parent, token, scratch);
            const Affine map = mul(root, frame.transform);
            // The same three conditions as in the geometry pass, without the counting and the
            // warnings. Keep the two in step, or texts would appear inside content whose shapes
            // were skipped.
            frame.skip = parent.skip || passiveContainer(token.name) || !supportedElement(token.name);
            if (!frame.skip && token.name == "text") {
                const std::optional<double> x = attrNumber(token.attributes, "x", 0.0);
                const std::optional<double> y = attrNumber(token.attributes, "y", 0.0);
                if (!x || !y) fail("Invalid SVG text origin");
                pending.origin = checkedApply(map, Vec2{*x, *y});
                // An unreadable font size falls back to 16, whereas an unreadable x or y ends the
                // import.
                const double size = attrNumber(token.attributes, "font-size", 16.0).value_or(16.0);
                // The font size is an em; a drawing text's height is that of its capitals.
                const double height =
                    std::max(kSansCapPerEm * 0.5 * size * (std::hypot(map.a, map.b) + std::hypot(map.c, map.d)), 0.1);
                // The height uses the mean of the two axis scales: scales of 2 and 4 with size 16
                // give 48 times kSansCapPerEm. Zero and negative sizes come out as 0.1. A NaN
                // passes through std::max, since it is the first argument and compares false, and
                // is refused here.
                if (!std::isfinite(height) || height > 1e12) fail("SVG text size exceeds safe CAD range");
                pending.height = height;
                // The direction in which the mapped x axis points. If the root mapping negates y,
                // rotate(-30) gives a = cos 30° and b = +sin 30°, so the text stands at +30° in
                // the drawing.
                pending.rotation = std::atan2(map.b, map.a);
                pending.style = styled(frame.style);
                buffer.clear();
                pending.active = true;
                ++pending.ordinal;
            }
            if (!token.selfClosing) {
                frame.name = std::move(token.name);
                stack.push_back(std::move(frame));
            }
        }
        // Reported rather than thrown; importSvgText turns true into a failed import.
        return !stack.empty();
    }

private:
    // The child's own transform applies first and the parent's after it: under translate(10,0),
    // the point (1,0) of a child with scale(2) goes to (2,0) and then to (12,0). The name stays
    // empty because the caller still needs the token's.
    static Frame childFrame(const Frame& parent, const XmlToken& token, SvgImportReport& report) {
        Affine local;
        if (const std::string* t = token.attributes.find("transform")) local = parseTransform(*t);
        return Frame{std::string(), mul(parent.transform, local),
                     inheritedStyle(parent.style, token.attributes, report)};
    }

    // Only the colour comes from the SVG style; layer, flags and the rest are those of the base
    // style.
    EntityStyle styled(const Style& style) const {
        EntityStyle s = base_;
        s.color = drawingColor(style, base_.color);
        return s;
    }

    // The budget is checked before each entity is made, so no element can make more than the import allows.
    void admitEntity() const {
        if (report_.entities >= svg_limits::kMaxEntities) fail("SVG entity budget exceeded");
    }

    // The test comes before the subtraction because the values are unsigned and would wrap to a
    // huge budget.
    std::uint64_t remainingPoints() const {
        return pointTotal_ >= svg_limits::kMaxPoints ? 0 : svg_limits::kMaxPoints - pointTotal_;
    }

    // A missing attribute reads as 0; one that is present but unreadable ends the import with the
    // given message.
    double number(const XmlToken& token, std::string_view name, const char* message) const {
        const std::optional<double> v = attrNumber(token.attributes, name, 0.0);
        if (!v) fail(message);
        return *v;
    }

    // Called from the geometry pass for elements that are not skipped. Lines are stored directly;
    // the other shapes are reduced to point lists in user units and go through emit, which maps
    // them and charges the point budget.
    void importElement(const XmlToken& token, const Affine& map, const Style& style) {
        const std::string& name = token.name;
        const SvgAttributes& a = token.attributes;
        if (name == "line") {
            const double x1 = number(token, "x1", "Invalid SVG line"), y1 = number(token, "y1", "Invalid SVG line");
            const double x2 = number(token, "x2", "Invalid SVG line"), y2 = number(token, "y2", "Invalid SVG line");
            const Vec2 p1 = checkedApply(map, Vec2{x1, y1});
            const Vec2 p2 = checkedApply(map, Vec2{x2, y2});
            admitEntity();
            doc_.selectedEntities.push_back(doc_.geometry.addLine(p1, p2, styled(style)));
            ++report_.entities;
        } else if (name == "polyline" || name == "polygon") {
            const std::string* points = a.find("points");
            // With 10 points left the cap is 21 numbers: 20 make the ten points, and a 21st is
            // caught below as an odd count. The floor of 3 lets a list too short for two points be
            // reported as invalid even when no budget is left.
            if (!points) fail("SVG points attribute missing");
            // A list longer than the point budget allows is refused as soon as it passes it.
            const std::uint64_t cap = std::max<std::uint64_t>(3, 2 * remainingPoints() + 1);
            if (!numberListInto(*points, numbers_, cap)) fail("SVG point budget exceeded");
            if (numbers_.size() < 4 || numbers_.size() % 2 != 0) fail("Invalid SVG points");
            pointBuffer_.clear();
            for (std::size_t i = 0; i < numbers_.size(); i += 2)
                pointBuffer_.push_back(Vec2{numbers_[i], numbers_[i + 1]});
            emit(pointBuffer_, name == "polygon", EntityType::Polyline, map, style);
        } else if (name == "rect") {
            const double x = number(token, "x", "Invalid SVG rect"), y = number(token, "y", "Invalid SVG rect");
            const double w = number(token, "width", "Invalid SVG rect");
            const double h = number(token, "height", "Invalid SVG rect");
            // Written as a negated comparison so that NaN fails along with zero and negative
            // sizes. A missing width or height reads as 0 and fails too.
            if (!(w > 0) || !(h > 0)) fail("Invalid SVG rect");
            if (a.contains("rx") || a.contains("ry"))
                report_.warnings.emplace_back("Rounded SVG rect imported as a sharp-corner polyline.");
            const Vec2 corners[4] = {{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}};
            emit(corners, true, EntityType::Polyline, map, style);
        } else if (name == "circle" || name == "ellipse") {
            const double cx = number(token, "cx", "Invalid SVG ellipse center");
            const double cy = number(token, "cy", "Invalid SVG ellipse center");
            double rx = 0, ry = 0;
            if (name == "circle") {
                const std::optional<double> r = attrNumber(a, "r", 0.0);
                if (!r || !(*r > 0)) fail("Invalid SVG circle");
                rx = ry = *r;
            } else {
                const std::optional<double> erx = attrNumber(a, "rx", 0.0), ery = attrNumber(a, "ry", 0.0);
                if (!erx || !ery || !(*erx > 0) || !(*ery > 0)) fail("Invalid SVG ellipse");
                rx = *erx;
                ry = *ery;
            }
            pointBuffer_.clear();
            // Samples lie 3.75 degrees apart, and k = 24 gives (cx, cy + ry). The loop stops at 95
            // because the closed flag joins the last point to the first. Chords stray from a
            // circle by about 0.00054 of its radius, or 0.54 at radius 1000. Sampling precedes the
            // mapping, so uneven scaling and skew shape the curve correctly.
            for (int k = 0; k < 96; ++k) {
                const double angle = 2.0 * std::numbers::pi * k / 96.0;
                pointBuffer_.push_back(Vec2{cx + rx * std::cos(angle), cy + ry * std::sin(angle)});
            }
            emit(pointBuffer_, true, EntityType::Curve, map, style);
            report_.warnings.emplace_back(
                "SVG circle/ellipse imported as sampled Curve; native analytic persistence is not available yet.");
        } else if (name == "path") {
            const std::string* d = a.find("d");
            if (!d) fail("SVG path d attribute missing");
            // The budget left bounds the whole path while it is compiled. Each subpath then
            // becomes a curve of its own, and emit charges its points.
            const CompiledPath path = compilePath(*d, remainingPoints());
            for (const PathSub& sub : path.subpaths)
                emit(path.pointsOf(sub), sub.closed, EntityType::Curve, map, style);
        } else if (name == "text") {
            // Called for the check alone: a bad origin fails in this pass, and the entity is left
            // to textPass.
            number(token, "x", "Invalid SVG text origin");
            number(token, "y", "Invalid SVG text origin");
        }
    }

    // Fewer than two points make no entity and cost no budget. The input may be a view of
    // pointBuffer_, so the mapped points go into a separate buffer.
    void emit(std::span<const Vec2> points, bool closed, EntityType kind, const Affine& map, const Style& style) {
        if (points.size() < 2) return;
        pointTotal_ += points.size();
        if (pointTotal_ > svg_limits::kMaxPoints) fail("SVG point budget exceeded");
        mapped_.clear();
        for (const Vec2 p : points) mapped_.push_back(checkedApply(map, p));
        admitEntity();
        const std::uint64_t id = doc_.geometry.addPath(mapped_, closed, kind, styled(style));
        // A polyline is selected as an entity. A curve is handed over to a block prototype, and
        // the resulting instance is selected instead.
        if (kind == EntityType::Polyline) {
            doc_.selectedEntities.push_back(id);
        } else {
            // The number in the name is one more than the curves finished so far, so the first two
            // curves of plan.svg are "SVG:plan.svg:1" and "SVG:plan.svg:2".
            const auto prototype = preserveImportedCurveAsPrototype(
                doc_, id, "SVG", "SVG:" + fileName_ + ":" + std::to_string(report_.curves + 1));
            if (!prototype) fail("Cannot preserve SVG curve prototype");
            doc_.selectedBlockInstances.push_back(prototype->second);
            ++report_.curves;
            ++report_.curvePrototypes;
        }
        // A curve adds one to entities, paths, curves and curvePrototypes alike, so these counters
        // overlap and must not be summed.
        ++report_.entities;
        ++report_.paths;
    }

    Document& doc_;
    SvgImportReport& report_;
    std::string_view text_;
    std::string fileName_;
    EntityStyle base_;
    // Points taken by emit so far in this import. Lines and texts do not count towards it.
    std::uint64_t pointTotal_ = 0;
    // This and the next two buffers are kept as members to reuse their memory between elements;
    // each is cleared or refilled before use.
    std::vector<double> numbers_;
    std::vector<Vec2> pointBuffer_;
    std::vector<Vec2> mapped_;
};

}  // namespace

// Numbering starts at 2 because the plain name counts as the first: when "SVG/plan" is taken,
// "SVG/plan (2)" is tried next.
std::string uniqueLayerName(const Document& document, const std::string& base) {
    if (!document.layers.find(base)) return base;
    for (int n = 2; n <= 9999; ++n) {
        std::string candidate = base + " (" + std::to_string(n) + ")";
        if (!document.layers.find(candidate)) return candidate;
    }
    return base + " imported";
}

// On failure the document and the report stay as they were, and only the error text is set, if the
// caller wants it.
bool importSvgText(Document& document, std::string text, const std::filesystem::path& source, SvgImportReport* report,
                   std::string* error) {
    try {
        if (containsDoctype(text)) fail("DOCTYPE is rejected by safe SVG import");
        SvgImportReport work;
        const std::string expanded = expandSvgDefinitions(text, work);
        std::string().swap(text);  // the expanded text replaces the file's from here on

        Document working = document;
        // The passes append what they make to the selection, so starting empty leaves exactly the
        // imported content selected.
        working.clearSelection();
        // File names are bytes; the names made from them are UTF-8 like every other name of the drawing.
        const std::optional<std::uint32_t> layer =
            working.layers.create(uniqueLayerName(working, "SVG/" + wellFormedUtf8(source.stem().string())));
        if (!layer) fail("Cannot create SVG import layer");
        EntityStyle base = working.currentEntityStyle();
        base.layer = *layer;
        // With this flag set, an entity is drawn in its layer's colour and the colour read from
        // the SVG would not show.
        base.flags = static_cast<std::uint16_t>(base.flags & ~style_flags::kColorByLayer);

        // The importer keeps a view of the expanded text, which must stay unchanged until both
        // passes are done.
        SvgImporter importer(working, work, expanded, wellFormedUtf8(source.filename().string()), base);
        importer.geometryPass();
        const bool leftOpen = importer.textPass();
        if (work.entities > svg_limits::kMaxEntities) fail("SVG entity budget exceeded");
        if (leftOpen) fail("Unclosed SVG element during text import");
        working.blocks.refreshAllBounds(working.geometry);

        // The point of commitment: everything that can refuse the import has run by now.
        document = std::move(working);
        if (report) *report = std::move(work);
        return true;
    } catch (const std::exception& e) {
        if (error) *error = e.what();
        return false;
    }
}

}  // namespace svg

bool SvgIO::importFile(Document& document, const std::filesystem::path& path, SvgImportReport* report,
                       std::string* error) {
    auto refuse = [&](const char* message) {
        if (error) *error = message;
        return false;
    };
    std::error_code ec;
    // The status call fills ec before the right-hand side reads it, so a failed lookup is refused
    // as well.
    if (!std::filesystem::is_regular_file(std::filesystem::status(path, ec)) || ec) return refuse("SVG file not found");
    // Opened without blocking, and checked again on the descriptor, in case the name now leads elsewhere.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return refuse("Cannot read SVG file");
    // Closes the descriptor on every way out below, the early refusals included.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0) return refuse("Cannot read SVG file");
    if (!S_ISREG(st.st_mode)) return refuse("SVG file not found");
    // Checked before a buffer of that size is allocated. An empty file gets the same message as
    // one that is too large.
    if (st.st_size <= 0 || static_cast<std::uint64_t>(st.st_size) > svg_limits::kMaxFileBytes)
        return refuse("SVG exceeds safe import size limit");
    std::string text(static_cast<std::size_t>(st.st_size), '\0');
    std::size_t got = 0;
    // A read may return less than asked for, so it is repeated until the size found above is
    // reached. An interrupted call is retried; an end of file before that size means the file
    // shrank, and is refused.
    while (got < text.size()) {
        const ssize_t n = ::read(fd, text.data() + got, text.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return refuse("Cannot read SVG file");
        got += static_cast<std::size_t>(n);
    }
    return svg::importSvgText(document, std::move(text), path, report, error);
}

// The source path is not opened; it supplies the names of the layer and the curve prototypes.
bool SvgIO::importText(Document& document, std::string text, const std::filesystem::path& source,
                       SvgImportReport* report, std::string* error) {
    return svg::importSvgText(document, std::move(text), source, report, error);
}

}  // namespace ov

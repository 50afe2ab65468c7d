/*
 * Turns an SVG text into one without references, in two reads of the same bytes. The first read
 * checks the structure and records where each id starts; the second copies the text out from the
 * root. Where the second read meets a <use>, it opens a group and starts a fresh reader at the
 * recorded offset, so nested references become nested calls. These calls share one output string,
 * one set of ids being copied and two running counters, which bound the whole expansion rather
 * than a single copy. The second read relies on the tag matching done by the first, so the index
 * must come from the very same text.
 */
#include "svg_definitions.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>
#include <stdexcept>
#include <unordered_set>
#include <vector>

#include "svg_viewport.h"

namespace ov::svg {

namespace {

[[noreturn]] void fail(const char* message) { throw std::runtime_error(message); }

constexpr const char* kExpansionTooLarge = "SVG <use> expansion exceeds safe size limit";
constexpr const char* kTooDeep = "SVG nesting depth exceeds safe limit";

// %.17g, always with a decimal point whatever the process locale.
std::string general17(double v) {
    // Seventeen significant digits let the exact double be read back: 0.1 is written as
    // 0.10000000000000001. The longest such form, with sign and exponent, fits easily in 64 bytes.
    char buffer[64];
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::general, 17);
    return ec == std::errc{} ? std::string(buffer, end) : std::string("nan");
}

// Keeps views and references only, so the text, index, report and limits must outlive it. One
// object serves one run: the output is moved out and the counters are not reset.
class Expander {
public:
    Expander(std::string_view text, const SvgDefinitions& definitions, SvgImportReport& report,
             const SvgExpansionLimits& limits)
        : text_(text), definitions_(definitions), report_(report), limits_(limits) {}

    std::string run() {
        serializeExpandedSvg(definitions_.rootOffset, false, 0);
        return std::move(out_);
    }

private:
    void grew() const {
        if (out_.size() > limits_.maxOutputBytes) fail(kExpansionTooLarge);
    }
    // Refuses before writing, so the output never holds more than the limit plus a few bytes of markup.
    void willWrite(std::size_t bytes) const {
        // The inner min keeps the unsigned subtraction from wrapping once markup has carried the
        // output past the limit. With a limit of 100 and 103 bytes written, the room left is 0,
        // not a huge number.
        if (bytes > limits_.maxOutputBytes - std::min(out_.size(), limits_.maxOutputBytes)) fail(kExpansionTooLarge);
    }
    // The 4 stands for the space, the equals sign and two quotes: x="5" takes 1 + 4 + 1 = 6 bytes.
    // An id that is later left out is counted too, so this is an upper bound.
    static std::size_t attributesSize(const SvgAttributes& attributes) {
        std::size_t bytes = 0;
        for (const auto& [name, value] : attributes) bytes += name.size() + 4 + escapedSize(value);
        return bytes;
    }

    // Reads the next token, charging the bytes it covers (comments included) to the scan budget, so that
    // expanding one element many times can never cost more than a bounded amount of reading.
    void read(XmlReader& reader, XmlToken& token) {
        const std::size_t before = reader.offset;
        reader.next(token);
        scanned_ += reader.offset - before;
        if (scanned_ > limits_.maxScanBytes) fail(kExpansionTooLarge);
    }

    // Writes the element whose start tag begins at offset, parentDepth levels below the output's top.
    void serializeExpandedSvg(std::size_t offset, bool insideUse, std::size_t parentDepth) {
        struct Open {
            std::string name;
            bool hasChildren = false;
        };
        // Holds only elements started by this call. When it empties again, the one element asked
        // for is complete and the call returns, leaving whatever follows it in the text unread.
        std::vector<Open> open;
        XmlReader reader(text_, offset);
        XmlToken token;
        // A start tag is written without its '>' until the first text or child arrives. An element
        // that gets neither can then end as "/>", so <g></g> becomes <g/>.
        auto firstChild = [&] {
            if (!open.empty() && !open.back().hasChildren) {
                open.back().hasChildren = true;
                out_ += '>';
            }
        };
        for (;;) {
            read(reader, token);
            switch (token.kind) {
                case XmlTokenKind::EndOfInput: fail("Malformed SVG tag");  // the first read has checked the text
                case XmlTokenKind::Text:
                    firstChild();
                    willWrite(escapedSize(token.text));
                    appendEscapedXml(out_, token.text);
                    grew();
                    break;
                case XmlTokenKind::StartTag: {
                    // Copies count again each time they are written: a target of 10 elements used
                    // 3 times adds 30, plus the three <use> elements themselves.
                    if (++visited_ > limits_.maxElements) fail(kExpansionTooLarge);
                    firstChild();
                    // The root is level 1. For a <use> at level 3 the replacing group takes level
                    // 3 and the copied target level 4.
                    const std::size_t depth = parentDepth + open.size() + 1;
                    if (depth > limits_.maxDepth) fail(kTooDeep);
                    if (token.name == "use") {
                        writeUse(token, depth);
                        // Needed even when the <use> was skipped with a warning, since its content
                        // would otherwise be written as if it belonged to the parent.
                        if (!token.selfClosing) skipChildren(reader);
                        // Reached when the referenced element is itself a <use>: nothing was
                        // pushed, so its group is the whole result.
                        if (open.empty()) return;
                        break;
                    }
                    // SVG does not draw the content of symbol or defs in place, so a copy made for
                    // a <use> becomes a plain group. Outside a copy the names stay.
                    std::string name =
                        insideUse && (token.name == "symbol" || token.name == "defs") ? "g" : std::move(token.name);
                    willWrite(name.size() + attributesSize(token.attributes));
                    out_ += '<';
                    out_ += name;
                    writeSvgAttrs(out_, token.attributes, insideUse);
                    if (token.selfClosing) {
                        out_ += "/>";
                        grew();
                        if (open.empty()) return;
                        break;
                    }
                    grew();
                    open.push_back(Open{std::move(name), false});
                    break;
                }
                case XmlTokenKind::EndTag: {
                    // The name comes from the stack, not from the end tag, so a symbol renamed to
                    // g also closes as g. The reference dies with pop_back and must not be used
                    // after it.
                    const Open& closing = open.back();
                    if (closing.hasChildren) {
                        out_ += "</";
                        out_ += closing.name;
                        out_ += '>';
                    } else {
                        out_ += "/>";
                    }
                    open.pop_back();
                    grew();
                    if (open.empty()) return;
                    break;
                }
            }
        }
    }

    // The content of a <use> element is not part of the output; read past it to its end tag.
    void skipChildren(XmlReader& reader) {
        XmlToken token;
        // Starts at 1 for the <use> itself. For a <use> holding one title element the level goes
        // 1, 2, 1, 0.
        std::size_t level = 1;
        while (level > 0) {
            read(reader, token);
            if (token.kind == XmlTokenKind::EndOfInput) fail("Malformed SVG tag");
            if (token.kind == XmlTokenKind::StartTag && !token.selfClosing) ++level;
            if (token.kind == XmlTokenKind::EndTag) --level;
        }
    }

    void skipUse(std::string warning) {
        ++report_.skippedElements;
        report_.warnings.push_back(std::move(warning));
    }

    // A group in place of the <use>, holding a copy of its target; depth is the group's level.
    void writeUse(const XmlToken& use, std::size_t depth) {
        const std::string* ref = use.attributes.find("href");
        // The plain href wins whenever it is present; an unusable one does not fall back to
        // xlink:href. A bare "#" is too short, and a value such as "a.svg#b" does not start with
        // '#'.
        if (!ref) ref = use.attributes.find("xlink:href");
        if (!ref || ref->size() < 2 || ref->front() != '#') {
            skipUse("SVG <use> without a local #id reference was skipped.");
            return;
        }
        const std::string id = ref->substr(1);
        const auto target = definitions_.ids.find(id);
        if (target == definitions_.ids.end()) {
            skipUse("SVG <use> target not found and was skipped: #" + id);
            return;
        }
        // The set holds only ids whose copies are being written right now, so two <use> elements
        // side by side may share a target. If #a uses #b and #b uses #a, the return to #a is
        // skipped, which ends the recursion.
        if (active_.count(id) != 0) {
            ++report_.useCycles;
            skipUse("SVG <use> cycle skipped: #" + id);
            return;
        }
        active_.insert(id);
        const std::optional<double> x = attrNumber(use.attributes, "x", 0.0);
        const std::optional<double> y = attrNumber(use.attributes, "y", 0.0);
        if (!x || !y) fail("Invalid SVG <use> x/y placement");

        // What remains, such as fill or stroke, moves to the group so that the copy inherits it.
        // The reference, placement and size have done their part or have no effect here.
        SvgAttributes group = use.attributes;
        for (const char* name : {"href", "xlink:href", "x", "y", "width", "height", "id"}) group.erase(name);
        std::string transform;
        if (const std::string* own = group.find("transform"); own && !trimView(*own).empty()) {
            transform = *own;
            transform += ' ';
        }
        // The offset follows the element's own transform, so it applies first. With scale(2) and x
        // = 3, a point at x = 1 moves to 4 and is then scaled to 8. A zero offset adds nothing.
        if (std::fabs(*x) > 1e-15 || std::fabs(*y) > 1e-15)
            transform += "translate(" + general17(*x) + " " + general17(*y) + ")";
        // Removes the space left behind the own transform when no translate follows it.
        transform = trim(transform);
        group.erase("transform");
        if (!transform.empty()) group.insert("transform", std::move(transform));

        willWrite(attributesSize(group));
        out_ += "<g";
        writeSvgAttrs(out_, group, true);
        out_ += '>';
        grew();
        serializeExpandedSvg(target->second, true, depth);
        out_ += "</g>";
        grew();
        // Frees the id for later <use> elements; without this a second use of the same target
        // would be taken for a cycle.
        active_.erase(id);
        ++report_.expandedUses;
    }

    std::string_view text_;
    const SvgDefinitions& definitions_;
    SvgImportReport& report_;
    const SvgExpansionLimits& limits_;
    std::string out_;
    std::unordered_set<std::string> active_;
    std::size_t visited_ = 0;
    std::size_t scanned_ = 0;
};

}  // namespace

// On a throw the report may already hold some counted definitions, so a caller that needs it
// unchanged must pass a scratch one.
SvgDefinitions collectSvgDefinitions(std::string_view text, SvgImportReport& report, const SvgExpansionLimits& limits) {
    SvgDefinitions definitions;
    XmlReader reader(text);
    XmlToken token;
    std::vector<std::string> open;
    bool rootSeen = false;
    std::string rootName;
    std::optional<std::string> duplicate;  // the first repeated id in document order
    std::size_t elements = 0;
    for (reader.next(token); token.kind != XmlTokenKind::EndOfInput; reader.next(token)) {
        if (token.kind == XmlTokenKind::StartTag) {
            securityCheck(token);
            if (++elements > limits.maxElements) fail("SVG element count exceeds safe limit");
            // The element itself counts as one level even when self-closing, matching the depth
            // rule used while writing.
            if (open.size() + 1 > limits.maxDepth) fail(kTooDeep);
            if (open.empty()) {
                if (rootSeen) fail("Multiple SVG root elements are not allowed");
                rootSeen = true;
                rootName = token.name;
                definitions.rootOffset = reader.tokenOffset();
            }
            const std::string* id = token.attributes.find("id");
            // Empty ids are ignored. After the first repeat no further ids are indexed, but
            // reading goes on, so a structural error later in the text is reported ahead of the
            // duplicate.
            if (id && !id->empty() && !duplicate) {
                if (definitions.ids.emplace(*id, reader.tokenOffset()).second) {
                    ++report.definitions;
                } else {
                    duplicate = *id;
                }
            }
            if (!token.selfClosing) open.push_back(std::move(token.name));
        } else if (token.kind == XmlTokenKind::EndTag) {
            if (open.empty() || open.back() != token.name)
                throw std::runtime_error("Mismatched SVG closing tag while indexing definitions: " + token.name);
            open.pop_back();
        }
    }
    if (!open.empty())
        throw std::runtime_error("Unclosed SVG element while indexing definitions: <" + open.back() + ">");
    // Text without any element ends up here too, with the same message as a wrong root name.
    if (!rootSeen || rootName != "svg") fail("SVG root element is required");
    if (duplicate) throw std::runtime_error("Duplicate SVG id is rejected: " + *duplicate);
    return definitions;
}

std::string expandSvgDefinitions(std::string_view text, SvgImportReport& report, const SvgExpansionLimits& limits) {
    const SvgDefinitions definitions = collectSvgDefinitions(text, report, limits);
    return Expander(text, definitions, report, limits).run();
}

namespace {
bool needsEscape(char c) { return c == '&' || c == '<' || c == '>' || c == '"'; }
}  // namespace

std::size_t escapedSize(std::string_view text) {
    std::size_t bytes = text.size();
    for (const char c : text) {
        // Adds what each entity has beyond the character it replaces: 4 for &amp;, 5 for &quot;, 3
        // for &lt; and &gt;. So a<b grows from 3 to 6 bytes. Must stay in step with
        // appendEscapedXml, because the size limit is checked with this figure before writing.
        if (needsEscape(c)) bytes += c == '&' ? 4 : c == '"' ? 5 : 3;
    }
    return bytes;
}

void appendEscapedXml(std::string& out, std::string_view text) {
    // Runs without a special byte go in whole; attribute values such as path data rarely hold one.
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (!needsEscape(c)) continue;
        out.append(text.data() + start, i - start);
        out += c == '&' ? "&amp;" : c == '<' ? "&lt;" : c == '>' ? "&gt;" : "&quot;";
        start = i + 1;
    }
    out.append(text.data() + start, text.size() - start);
}

std::string escapeXml(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    appendEscapedXml(out, text);
    return out;
}

void writeSvgAttrs(std::string& out, const SvgAttributes& attributes, bool skipId) {
    // Sorts pointers, so no values are copied and the caller's attributes keep their order. They
    // point into the given attributes, which must not change meanwhile.
    std::vector<const SvgAttributes::Item*> sorted;
    sorted.reserve(attributes.size());
    for (const SvgAttributes::Item& item : attributes)
        if (!skipId || item.first != "id") sorted.push_back(&item);
    std::sort(sorted.begin(), sorted.end(), [](const auto* a, const auto* b) { return a->first < b->first; });
    for (const SvgAttributes::Item* item : sorted) {
        out += ' ';
        out += item->first;
        out += "=\"";
        appendEscapedXml(out, item->second);
        out += '"';
    }
}

}  // namespace ov::svg

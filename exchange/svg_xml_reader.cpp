/*
 * Splits SVG text into tags and character data and decides which tags the import may go on with.
 * XmlReader::next moves offset through the input, skips comments and processing instructions, and
 * leaves tags to readTag, which stores lower-cased names and decoded values in the token. The
 * reader neither matches end tags to start tags nor calls securityCheck, so both are up to its
 * caller. The element tables and checks compare names exactly and therefore rely on that
 * lower-casing. The input is a view, so its text must outlive the reader.
 */
#include "svg_xml_reader.h"
#include "core/geometry/ascii_text.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <stdexcept>

namespace ov::svg {

namespace {

// Separates the parts of a tag. It also takes vertical tab and form feed, which isTrimSpace leaves
// in place at the ends of a value.
bool isXmlSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// ASCII only: another byte ends the name, and the check that follows in readTag then fails on it.
bool isNameChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == ':' || c == '_';
}

bool isTrimSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

[[noreturn]] void fail(const char* message) { throw std::runtime_error(message); }

}  // namespace

// ---- attributes

const std::string* SvgAttributes::find(std::string_view name) const {
    // The comparison is exact, so callers pass lower-case names. The returned pointer refers into
    // items_ and may dangle after the next insert, erase or clear.
    for (const Item& item : items_)
        if (item.first == name) return &item.second;
    return nullptr;
}

bool SvgAttributes::insert(std::string name, std::string value) {
    if (items_.size() < kLinearLimit) {
        for (const Item& item : items_)
            if (item.first == name) return false;
    } else {
        // The first insert that finds 16 stored attributes copies their names into the set; later
        // ones then cost one lookup instead of a scan.
        if (names_.empty())
            for (const Item& item : items_) names_.insert(item.first);
        if (!names_.insert(name).second) return false;
    }
    // The name is moved only here, after the set has taken its own copy.
    items_.emplace_back(std::move(name), std::move(value));
    return true;
}

bool SvgAttributes::erase(std::string_view name) {
    const auto it = std::find_if(items_.begin(), items_.end(), [&](const Item& i) { return i.first == name; });
    if (it == items_.end()) return false;
    // Must come before the erase from items_, which invalidates the iterator that the name is read
    // through.
    if (!names_.empty()) names_.erase(it->first);
    items_.erase(it);
    return true;
}

void SvgAttributes::clear() {
    items_.clear();
    // Names left over from an earlier tag would make insert refuse the same names in the next one.
    names_.clear();
}

// ---- text helpers

void appendDecodedXml(std::string& out, std::string_view text) {
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t amp = text.find('&', at);
        if (amp == std::string_view::npos) {
            out.append(text.substr(at));
            return;
        }
        out.append(text.substr(at, amp - at));
        const std::string_view rest = text.substr(amp + 1);
        struct Ref {
            std::string_view name;
            char value;
        };
        // The semicolon is part of each name, so "&amp" without it is not replaced.
        static constexpr std::array<Ref, 5> kRefs{
            {{"amp;", '&'}, {"lt;", '<'}, {"gt;", '>'}, {"quot;", '"'}, {"apos;", '\''}}};
        bool replaced = false;
        for (const Ref& ref : kRefs) {
            if (rest.starts_with(ref.name)) {
                out.push_back(ref.value);
                // Scanning resumes behind the whole reference and the decoded character is not
                // read again: "&amp;lt;" becomes "&lt;", not "<".
                at = amp + 1 + ref.name.size();
                replaced = true;
                break;
            }
        }
        if (!replaced) {
            out.push_back('&');
            // Only the "&" is consumed, so the text after it is scanned as usual and may hold a
            // reference of its own.
            at = amp + 1;
        }
    }
}

std::string decodeXml(std::string_view text) {
    std::string out;
    // Decoding never lengthens the text, so one reservation is enough.
    out.reserve(text.size());
    appendDecodedXml(out, text);
    return out;
}

std::string_view trimView(std::string_view text) {
    std::size_t b = 0, e = text.size();
    while (b < e && isTrimSpace(text[b])) ++b;
    while (e > b && isTrimSpace(text[e - 1])) --e;
    // The result points into the caller's text and is valid only as long as that is. Text made up
    // of trimmed characters alone gives an empty view.
    return text.substr(b, e - b);
}

std::string trim(std::string_view text) { return std::string(trimView(text)); }

std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = lowerAscii(c);
    return out;
}

// ---- reader

XmlToken XmlReader::next() {
    XmlToken token;
    next(token);
    return token;
}

void XmlReader::next(XmlToken& token) {
    // The token is reset first because callers may reuse it; clearing the strings usually keeps
    // their buffers for the next token.
    token.kind = XmlTokenKind::EndOfInput;
    token.name.clear();
    token.attributes.clear();
    token.text.clear();
    token.selfClosing = false;
    const std::size_t n = input.size();
    for (;;) {
        // Set again on each round, so that after a skipped comment it holds the start of the real
        // token and not of the comment.
        tokenOffset_ = offset;
        if (offset >= n) {
            // A start position beyond the text is pulled back to its end, and further calls keep
            // returning EndOfInput.
            offset = n;
            tokenOffset_ = n;
            return;
        }
        if (input[offset] != '<') {
            // Character data runs to the next "<" or the end. A comment therefore splits it:
            // "a<!-- x -->b" arrives as two Text tokens, "a" and "b".
            const void* lt = std::memchr(input.data() + offset, '<', n - offset);
            const std::size_t end = lt ? static_cast<std::size_t>(static_cast<const char*>(lt) - input.data()) : n;
            appendDecodedXml(token.text, input.substr(offset, end - offset));
            offset = end;
            token.kind = XmlTokenKind::Text;
            return;
        }
        const std::string_view rest = input.substr(offset);
        if (rest.starts_with("<!--")) {
            // The search begins behind the opening "<!--", so the dashes of "<!-->" cannot close
            // the comment they open.
            const std::size_t close = input.find("-->", offset + 4);
            if (close == std::string_view::npos) fail("Unclosed SVG comment");
            offset = close + 3;
            continue;
        }
        if (rest.starts_with("<?")) {
            const std::size_t close = input.find("?>", offset + 2);
            if (close == std::string_view::npos) fail("Unclosed XML declaration");
            offset = close + 2;
            continue;
        }
        // The order of these tests matters: "<!" is also the start of comments and CDATA, so it
        // has to be tested last.
        if (rest.starts_with("<![CDATA[")) fail("CDATA is not accepted by the safe SVG subset");
        if (rest.starts_with("<!")) fail("DOCTYPE/XML declarations are rejected by safe SVG import");
        readTag(token);
        return;
    }
}

// Expects offset on a "<" and on success leaves it just past the matching ">". On a fault it
// throws with offset somewhere inside the tag, so reading cannot simply go on from there.
void XmlReader::readTag(XmlToken& token) {
    const std::size_t n = input.size();
    auto skipSpace = [&] {
        while (offset < n && isXmlSpace(input[offset])) ++offset;
    };
    // May yield an empty name without moving; both callers treat that as malformed, which also
    // keeps the attribute loop from running forever.
    auto readName = [&](std::string& out) {
        const std::size_t start = offset;
        while (offset < n && isNameChar(input[offset])) ++offset;
        out.assign(input.data() + start, offset - start);
        for (char& c : out) c = lowerAscii(c);
    };

    ++offset;  // "<"
    if (offset >= n) fail("Malformed SVG tag");
    bool endTag = false;
    if (input[offset] == '/') {
        endTag = true;
        ++offset;
        if (offset >= n) fail("Malformed SVG tag");
    }
    skipSpace();
    if (offset >= n) fail("Malformed SVG tag");
    readName(token.name);
    if (token.name.empty()) fail("Malformed SVG tag");

    if (endTag) {
        skipSpace();
        // An end tag may hold nothing but its name and white space.
        if (offset >= n || input[offset] != '>') fail("Malformed SVG closing tag");
        ++offset;
        token.kind = XmlTokenKind::EndTag;
        return;
    }

    std::string name;
    for (;;) {
        skipSpace();
        if (offset >= n) fail("Unclosed SVG tag");
        if (input[offset] == '>') {
            ++offset;
            token.kind = XmlTokenKind::StartTag;
            return;
        }
        // A "/" not followed by ">" falls through to readName, gives an empty name and is refused
        // as a malformed attribute.
        if (input[offset] == '/' && offset + 1 < n && input[offset + 1] == '>') {
            offset += 2;
            token.kind = XmlTokenKind::StartTag;
            token.selfClosing = true;
            return;
        }
        readName(name);
        if (name.empty()) fail("Malformed SVG attribute");
        skipSpace();
        if (offset >= n || input[offset] != '=') fail("SVG attributes must be quoted");
        ++offset;
        skipSpace();
        if (offset >= n || (input[offset] != '"' && input[offset] != '\'')) fail("SVG attributes must be quoted");
        const char quote = input[offset++];
        // Only the quote character that opened the value closes it, so the other kind and ">" may
        // stand inside.
        const void* close = std::memchr(input.data() + offset, quote, n - offset);
        if (!close) fail("Unclosed SVG attribute");
        const std::size_t end = static_cast<std::size_t>(static_cast<const char*>(close) - input.data());
        // Decoded after the end has been found, so a "&quot;" inside the value cannot close it.
        std::string value = decodeXml(input.substr(offset, end - offset));
        offset = end + 1;
        if (!token.attributes.insert(std::move(name), std::move(value))) fail("Duplicate SVG attribute is rejected");
        // A moved-from string has unspecified content, so it is emptied before the next round.
        name.clear();
    }
}

// ---- safety check and element classes

namespace {

constexpr std::array<std::string_view, 7> kRefusedElements{"script", "iframe", "object",       "style",
                                                           "image",  "embed",  "foreignobject"};
constexpr std::array<std::string_view, 11> kResourceAttributes{"style",        "fill",       "stroke",    "mask",
                                                               "filter",       "cursor",     "marker",    "clip-path",
                                                               "marker-start", "marker-mid", "marker-end"};
constexpr std::array<std::string_view, 10> kPassiveContainers{"title",  "desc",   "defs",   "mask",    "metadata",
                                                              "symbol", "marker", "filter", "pattern", "clippath"};
constexpr std::array<std::string_view, 10> kDrawable{"svg",  "g",        "line",    "rect",    "path",
                                                     "text", "polyline", "polygon", "ellipse", "circle"};

template <std::size_t N>
bool listed(const std::array<std::string_view, N>& table, std::string_view name) {
    return std::find(table.begin(), table.end(), name) != table.end();
}

// True when the value starts with one of the listed prefixes or holds a url() that does not point
// to a "#" fragment. Case and outer white space make no difference.
bool externalResource(std::string_view value) {
    const std::string v = lower(trimView(value));
    for (const std::string_view prefix : {"http:", "https:", "file:", "data:", "//"})
        if (std::string_view(v).starts_with(prefix)) return true;
    // The first ")" after an occurrence never moves back, so one search serves every occurrence before it.
    std::size_t close = std::string::npos;
    for (std::size_t at = v.find("url("); at != std::string::npos; at = v.find("url(", at + 1)) {
        // In "url(#a) url(x)" the first ")" is at 6. The second "url(" starts at 8, so that
        // position is used up and a new search finds 13.
        if (close == std::string::npos || close < at + 4) close = v.find(')', at + 4);
        // A url( that is never closed counts as external.
        if (close == std::string::npos) return true;
        std::string_view inner = trimView(std::string_view(v).substr(at + 4, close - at - 4));
        // The length test keeps a lone quote character from being taken as both the opening and
        // the closing one.
        if (inner.size() >= 2 && (inner.front() == '"' || inner.front() == '\'') && inner.back() == inner.front())
            inner = inner.substr(1, inner.size() - 2);
        // After the quotes are removed "url(#a)" and "url('#a')" pass, while "url()" and
        // "url(a.png)" are refused.
        if (inner.empty() || inner.front() != '#') return true;
    }
    return false;
}

}  // namespace

// Looks at one start tag alone and throws on the first fault, so it has to be called for each
// start tag before its content is used.
void securityCheck(const XmlToken& token) {
    if (listed(kRefusedElements, token.name))
        throw std::runtime_error("Rejected unsafe SVG element: <" + token.name + ">");
    for (const auto& [name, value] : token.attributes) {
        if (name.size() >= 3 && name.starts_with("on")) throw std::runtime_error("Rejected SVG event handler: " + name);
        if (name == "href" || name == "xlink:href" || name == "src") {
            // The value is not trimmed: the very first character must be "#", so an empty
            // reference or one with a leading space is refused too.
            if (value.empty() || value.front() != '#') fail("Rejected external SVG reference");
        }
        if (listed(kResourceAttributes, name) && externalResource(value)) fail("Rejected external SVG resource");
    }
}

bool passiveContainer(std::string_view name) { return listed(kPassiveContainers, name); }

// The passive containers count as supported, so a caller that wants to skip their content has to
// ask passiveContainer separately.
bool supportedElement(std::string_view name) { return listed(kDrawable, name) || passiveContainer(name); }

}  // namespace ov::svg

#pragma once
// The SVG import's own pull reader over a text in memory. It accepts only the subset a drawing needs and
// refuses every construct that could pull in outside content or change the meaning of the text (document type
// and entity declarations, CDATA, unquoted or duplicate attributes). securityCheck then refuses active or
// external content on each start tag. Every fault throws std::runtime_error with a fixed message.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

namespace ov::svg {

// The attributes of one start tag: lower-case names, decoded values, no two with one name. Kept in file order;
// callers must not rely on any order (writers sort).
class SvgAttributes {
public:
    using Item = std::pair<std::string, std::string>;

    const std::string* find(std::string_view name) const;
    bool contains(std::string_view name) const { return find(name) != nullptr; }
    // False, and nothing stored, when the name is there already.
    bool insert(std::string name, std::string value);
    bool erase(std::string_view name);
    void clear();

    std::size_t size() const { return items_.size(); }
    bool empty() const { return items_.empty(); }
    std::vector<Item>::const_iterator begin() const { return items_.begin(); }
    std::vector<Item>::const_iterator end() const { return items_.end(); }

private:
    // Tags with many attributes are checked for duplicates through a hash set, so no tag costs quadratic time.
    static constexpr std::size_t kLinearLimit = 16;
    std::vector<Item> items_;
    std::unordered_set<std::string> names_;  // filled only past kLinearLimit
};

enum class XmlTokenKind : std::uint8_t { StartTag = 0, EndTag = 1, Text = 2, EndOfInput = 3 };

struct XmlToken {
    XmlTokenKind kind = XmlTokenKind::EndOfInput;
    std::string name;  // lower-cased, start and end tags only
    SvgAttributes attributes;
    std::string text;  // decoded character data of a Text token
    bool selfClosing = false;
};

class XmlReader {
public:
    explicit XmlReader(std::string_view text, std::size_t start = 0) : input(text), offset(start) {}

    XmlToken next();
    // The same, reusing the token's buffers.
    void next(XmlToken& token);
    // Offset of the first byte of the token last returned ("<" of a tag).
    std::size_t tokenOffset() const { return tokenOffset_; }

    std::string_view input;
    std::size_t offset = 0;

private:
    void readTag(XmlToken& token);
    std::size_t tokenOffset_ = 0;
};

// The five predefined references, in one pass; every other "&" sequence stays as it is.
std::string decodeXml(std::string_view text);
void appendDecodedXml(std::string& out, std::string_view text);
// Without leading and trailing space, tab, line feed and carriage return.
std::string trim(std::string_view text);
std::string_view trimView(std::string_view text);
// "A" to "Z" lower-cased, every other byte kept.
std::string lower(std::string_view text);

void securityCheck(const XmlToken& token);
bool supportedElement(std::string_view name);
bool passiveContainer(std::string_view name);

}  // namespace ov::svg

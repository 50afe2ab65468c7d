// SHX file parsing: header, then the shapes table or the unifont record list. Every read is checked against
// the image size before it is made.

#include <algorithm>
#include <cstring>
#include <string_view>

#include "text/shx/shx_font.h"

namespace ov::shx::vector_text {

namespace {

constexpr std::size_t kMinimumFileBytes = 30;
constexpr std::size_t kMaximumFileBytes = 33554432;
constexpr std::size_t kHeaderSearchBytes = 64;
constexpr std::uint8_t kHeaderEnd = 0x1A;

std::uint16_t u16At(std::span<const std::uint8_t> image, std::size_t at) {
    return static_cast<std::uint16_t>(image[at] | (image[at + 1] << 8));
}

// Adds the entry of one block (NUL-terminated name, then shape bytes); a block without a NUL adds nothing.
void addBlock(std::vector<Font::Entry>& entries, std::uint32_t code, std::span<const std::uint8_t> block) {
    const auto nul = std::find(block.begin(), block.end(), std::uint8_t{0});
    if (nul == block.end()) return;
    entries.push_back({code, std::vector<std::uint8_t>(nul + 1, block.end())});
}

bool readShapes(std::span<const std::uint8_t> image, std::size_t p, std::vector<Font::Entry>& entries) {
    if (image.size() < p + 7) return false;
    const std::size_t count = u16At(image, p + 5);
    const std::size_t table = p + 7;
    if (image.size() < table + 4 * count) return false;
    std::size_t at = table + 4 * count;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint16_t code = u16At(image, table + 4 * i);
        const std::size_t length = u16At(image, table + 4 * i + 2);
        if (length == 0 || length > image.size() - at) return false;
        addBlock(entries, code, image.subspan(at, length));
        at += length;
    }
    return true;
}

bool readUnifont(std::span<const std::uint8_t> image, std::size_t p, std::vector<Font::Entry>& entries) {
    if (image.size() < p + 3) return false;
    const std::size_t count = u16At(image, p + 1);
    // Records start two bytes into the 32-bit count, so its high half and the length of the font-information
    // block read as the first record, just as shape 0 of a shapes file.
    std::size_t at = p + 3;
    for (std::size_t i = 0; i < count; ++i) {
        if (image.size() - at < 4) return false;
        const std::uint16_t code = u16At(image, at);
        const std::size_t length = u16At(image, at + 2);
        at += 4;
        if (length == 0 || length > image.size() - at) return false;
        addBlock(entries, code, image.subspan(at, length));
        at += length;
    }
    return true;
}

}  // namespace

bool Font::load(std::span<const std::uint8_t> image) {
    entries.clear();
    shapesKind = false;
    if (image.size() < kMinimumFileBytes || image.size() > kMaximumFileBytes) return false;
    const auto searchEnd = image.begin() + static_cast<std::ptrdiff_t>(std::min(kHeaderSearchBytes, image.size()));
    const auto end = std::find(image.begin(), searchEnd, kHeaderEnd);
    if (end == searchEnd) return false;
    const std::size_t p = static_cast<std::size_t>(end - image.begin());
    const std::string_view header(reinterpret_cast<const char*>(image.data()), p);
    if (!header.starts_with("AutoCAD-86")) return false;

    bool ok = false;
    if (header.find("shapes") != std::string_view::npos) {
        shapesKind = true;
        ok = readShapes(image, p, entries);
    } else if (header.find("unifont") != std::string_view::npos) {
        ok = readUnifont(image, p, entries);
    }
    if (!ok) {
        entries.clear();
        shapesKind = false;
        return false;
    }
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.code < b.code; });
    return !entries.empty();
}

const Font::Entry* Font::find(std::uint32_t code) const {
    const auto it = std::lower_bound(entries.begin(), entries.end(), code,
                                     [](const Entry& e, std::uint32_t c) { return e.code < c; });
    return it != entries.end() && it->code == code ? &*it : nullptr;
}

bool Font::contains(std::uint32_t code) const { return find(code) != nullptr; }

double Font::above() const {
    const Entry* info = find(0);
    return info && !info->bytes.empty() ? static_cast<double>(info->bytes.front()) : 0.0;
}

}  // namespace ov::shx::vector_text

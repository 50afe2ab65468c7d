/*
 * Loads a TrueType font, maps Unicode codepoints to its glyphs and produces what a PDF composite
 * font needs: hex text, widths, a CID to glyph map, a ToUnicode map and a reduced font file. load
 * checks the file and keeps its bytes with offsets into them, which the later lookups read.
 * registerText must see a text before encode does, because it hands out the CIDs. The glyphs map
 * it fills feeds the other outputs, so they agree with each other only when all are taken after
 * the last registerText.
 */
#include "export/pdf/embedded_font.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <system_error>

#include "unicode_cmap.h"
#include "utf8_decode.h"

namespace ov::pdf_text {

namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kMinFontBytes = 1024;
constexpr std::uint64_t kMaxFontBytes = 50331648;  // 48 MiB
constexpr std::size_t kMaxTextBytes = 32768;
// CID 0 stays free for the missing glyph.
constexpr std::size_t kMaxGlyphs = 65534;  // CIDs 1..65534
constexpr std::uint32_t kMaxFormat12Groups = 65536;

// Big-endian reads that refuse to leave the buffer.
struct Bytes {
    const unsigned char* data;
    std::size_t size;

    // Subtracts where adding could wrap: at <= size is tested first, which keeps size - at from
    // going below zero.
    bool has(std::uint64_t at, std::uint64_t n) const { return at <= size && n <= size - at; }
    // A failed read leaves v alone, so a caller that ignores the result goes on with the value it
    // set beforehand.
    bool u16(std::uint64_t at, std::uint16_t& v) const {
        if (!has(at, 2)) return false;
        v = static_cast<std::uint16_t>((data[at] << 8) | data[at + 1]);
        return true;
    }
    bool u32(std::uint64_t at, std::uint32_t& v) const {
        if (!has(at, 4)) return false;
        v = (std::uint32_t(data[at]) << 24) | (std::uint32_t(data[at + 1]) << 16) | (std::uint32_t(data[at + 2]) << 8) |
            data[at + 3];
        return true;
    }
};

struct Table {
    std::uint32_t offset = 0;
    std::uint32_t length = 0;
};

enum class Lookup { found, notFound, malformed };

// Decodes the whole text or refuses it.
bool decodeText(std::string_view text, std::vector<std::uint32_t>& codepoints) {
    if (text.size() > kMaxTextBytes) return false;
    codepoints.clear();
    for (std::size_t at = 0; at < text.size();) {
        std::uint32_t cp = 0;
        // decodeUtf8 moves at forward; the loop has no step of its own.
        if (ov::pdf::decodeUtf8(text, at, cp) != ov::pdf::Utf8Status::ok) return false;
        codepoints.push_back(cp);
    }
    return true;
}

std::string hexNoPadding(std::uint32_t value) {
    std::string s = pdf::hexDigits(value, 8);
    // 0x48 is padded to 00000048 and comes out as 48. Zero has no digit to start from and is
    // spelled out.
    const std::size_t first = s.find_first_not_of('0');
    return first == std::string::npos ? "0" : s.substr(first);
}

bool readWholeFile(const fs::path& path, std::uint64_t size, std::vector<unsigned char>& bytes, std::string& why) {
    // O_NOFOLLOW makes the open fail if the path has become a symbolic link since load tested it.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        why = "cannot read font";
        return false;
    }
    bytes.resize(size + 1);  // one more, to notice a file that grew
    std::size_t got = 0;
    bool ok = true;
    // read may give fewer bytes than asked for, so it is repeated until the buffer is full or it
    // returns 0 at the end of the file. EINTR is an interrupted call, not a failure.
    while (got < bytes.size()) {
        const ssize_t k = ::read(fd, bytes.data() + got, bytes.size() - got);
        if (k < 0) {
            if (errno == EINTR) continue;
            ok = false;
            break;
        }
        if (k == 0) break;
        got += static_cast<std::size_t>(k);
    }
    ::close(fd);
    if (!ok) {
        why = "cannot read font";
        return false;
    }
    // Catches both directions: a shorter file ends early, and a grown one fills the extra byte, so
    // an expected size of 5000 gives got = 5001.
    if (got != size) {
        why = "truncated font";
        return false;
    }
    bytes.resize(size);
    return true;
}

// Finds a font among the candidates; the message of the last failed load is kept.
bool findFont(EmbeddedFont& font, const char* variable, std::initializer_list<const char*> system, std::string message,
              const char* advice, std::string* error) {
    std::vector<fs::path> candidates;
    // The configured path is tried before the system fonts; an empty variable counts as unset.
    if (const char* configured = std::getenv(variable); configured && *configured) candidates.emplace_back(configured);
    for (const char* p : system) candidates.emplace_back(p);
    for (const fs::path& p : candidates) {
        std::error_code ec;
        // Absent paths are passed over without touching message, so the general text survives when
        // no candidate exists. The test follows links, so a linked font gets past it and is
        // refused by load with a reason.
        if (!fs::is_regular_file(p, ec)) continue;
        if (font.load(p, &message)) return true;
    }
    if (error) *error = message + advice;
    return false;
}

}  // namespace

// Each check that can refuse the font comes before the first member is assigned, so a refused file
// leaves a previously loaded font in place.
bool EmbeddedFont::load(const fs::path& path, std::string* error) {
    std::string why;
    auto fail = [&](const char* text) {
        if (error) *error = path.string() + ": " + text;
        return false;
    };

    std::error_code ec;
    const std::uint64_t size = fs::file_size(path, ec);
    std::error_code linkEc;
    const bool link = fs::is_symlink(path, linkEc);
    if (ec || size < kMinFontBytes || size > kMaxFontBytes || link) return fail("unsupported font file size/type");

    std::vector<unsigned char> bytes;
    if (!readWholeFile(path, size, bytes, why)) return fail(why.c_str());
    const Bytes b{bytes.data(), bytes.size()};

    std::uint32_t signature = 0;
    std::uint16_t tableCount = 0;
    // These reads cannot fail, since the file has at least kMinFontBytes.
    b.u32(0, signature);
    b.u16(4, tableCount);
    // The table directory starts at byte 12 with 16 bytes per table: 17 tables need 284 bytes.
    // OpenType files with CFF outlines and font collections start with other signatures and are
    // refused here.
    if ((signature != 0x00010000u && signature != 0x74727565u /* "true" */) || tableCount < 1 || tableCount > 96 ||
        !b.has(0, 12 + 16 * std::uint64_t(tableCount)))
        return fail("requires standalone TrueType outlines (.ttf), not TTC/OTF/CFF");

    std::map<std::string, Table> tables;
    for (std::uint16_t k = 0; k < tableCount; ++k) {
        const std::uint64_t record = 12 + 16 * std::uint64_t(k);
        Table t;
        b.u32(record + 8, t.offset);
        b.u32(record + 12, t.length);
        // From here on each table in the map lies wholly inside the file. Together with the
        // minimum lengths asked of find, this is what lets the reads at fixed offsets below go
        // unchecked.
        if (t.offset > b.size || t.length > b.size - t.offset) return fail("invalid TTF table bounds");
        tables[std::string(reinterpret_cast<const char*>(bytes.data() + record), 4)] = t;
    }
    auto find = [&](const char* tag, std::uint32_t minimum, Table& t) {
        const auto it = tables.find(tag);
        if (it == tables.end() || it->second.length < minimum) return false;
        t = it->second;
        return true;
    };
    Table head, hhea, maxp, hmtx, cmap, os2;
    if (!find("head", 54, head) || !find("hhea", 36, hhea) || !find("maxp", 6, maxp) || !find("hmtx", 4, hmtx) ||
        !find("cmap", 4, cmap))
        return fail("missing TTF outlines or metrics tables");
    // Optional; ten bytes are just enough to reach the embedding flags at byte 8.
    const bool hasOs2 = find("OS/2", 10, os2);

    std::uint16_t upem = 0, hmetrics = 0, glyphCount = 0;
    b.u16(head.offset + 18, upem);
    b.u16(hhea.offset + 34, hmetrics);
    b.u16(maxp.offset + 4, glyphCount);
    // hmtx holds a 4-byte record, advance and side bearing, for each of the first hmetrics glyphs,
    // so there may be fewer records than glyphs but not more. The lower limit on upem also keeps
    // the divisions below from dividing by zero.
    if (upem < 16 || hmetrics < 1 || glyphCount < 1 || glyphCount < hmetrics ||
        hmtx.length < 4 * std::uint64_t(hmetrics))
        return fail("invalid TTF metrics");

    if (hasOs2) {
        std::uint16_t fsType = 0;
        if (!b.u16(os2.offset + 8, fsType)) return fail("invalid embedding flags");
        // 0x0002 marks restricted embedding and 0x0200 allows bitmaps only. Either one refuses the
        // font, since its outlines go into the PDF.
        if (fsType & (0x0002 | 0x0200)) return fail("TTF embedding license forbids this PDF output");
    }

    std::uint16_t recordCount = 0;
    b.u16(cmap.offset + 2, recordCount);
    if (recordCount > 256 || cmap.length < 4 + 8 * std::uint64_t(recordCount)) return fail("invalid cmap");
    // Subtable offsets count from the start of cmap, so they are read through a view limited to
    // that table.
    const Bytes c{bytes.data() + cmap.offset, cmap.length};
    std::uint32_t format12At = 0, format12Length = 0, format4At = 0, format4Length = 0;
    bool have12 = false, have4 = false;
    // The first usable format 12 table ends the search because it can reach codepoints above
    // 0xFFFF. Among several format 4 tables the last usable one is kept. A malformed record is
    // passed over and does not refuse the font.
    for (std::uint16_t k = 0; k < recordCount && !have12; ++k) {
        std::uint16_t platform = 0, encoding = 0, format = 0;
        std::uint32_t sub = 0;
        const std::uint64_t record = 4 + 8 * std::uint64_t(k);
        if (!c.u16(record, platform) || !c.u16(record + 2, encoding) || !c.u32(record + 4, sub)) continue;
        if (sub >= c.size || !c.u16(sub, format)) continue;
        // Encoding 10 on platform 3, Windows, is full Unicode; platform 0 is Unicode itself.
        if (format == 12 && ((platform == 3 && encoding == 10) || platform == 0)) {
            std::uint32_t length = 0;
            if (!c.has(sub, 16) || !c.u32(sub + 4, length)) continue;
            if (length < 16 || length > c.size - sub) continue;
            have12 = true;
            format12At = sub;
            format12Length = length;
        } else if (format == 4 && (platform == 3 || platform == 0)) {
            std::uint16_t length = 0;
            if (!c.has(sub, 8) || !c.u16(sub + 2, length)) continue;
            if (length > c.size - sub || length < 16) continue;
            have4 = true;
            format4At = sub;
            format4Length = length;
        }
    }
    if (!have12 && !have4) return fail("no Unicode TTF cmap format 4/12");

    cmapFormat = have12 ? 12 : 4;
    // Stored as an offset into the whole file, since mapCodepoint reads from fontData.
    cmapOffset = cmap.offset + (have12 ? format12At : format4At);
    cmapLength = have12 ? format12Length : format4Length;
    hmtxOffset = hmtx.offset;
    numberOfHMetrics = hmetrics;
    numGlyphs = glyphCount;
    unitsPerEm = upem;
    std::uint16_t rawAscender = 0, rawDescender = 0;
    if (b.u16(hhea.offset + 4, rawAscender) && b.u16(hhea.offset + 6, rawDescender)) {
        // Scales to the 1000 units per em used for PDF font metrics: a raw ascender of 1901 at
        // 2048 units per em gives 928. The cast to a signed type matters for the descender, which
        // is usually negative.
        ascent = static_cast<std::int16_t>(rawAscender) * 1000 / upem;
        descent = static_cast<std::int16_t>(rawDescender) * 1000 / upem;
        // An estimate from the ascent, kept unless a measured height replaces it at the end.
        capHeight = std::max<std::int32_t>(1, static_cast<std::int32_t>(ascent * 0.86));
    }
    // Has to come before the measuring: mapCodepoint reads fontData together with the members set
    // above.
    fontData = std::move(bytes);
    // The true cap height: the font's own figure (OS/2 version 2 on), else the top of its capital H.
    const Bytes f{fontData.data(), fontData.size()};
    std::int32_t measured = 0;
    std::uint16_t os2Version = 0, rawCap = 0, glyphH = 0, advanceH = 0;
    Table loca, glyf;
    // The cap height sits at byte 88 and exists only from version 2 on, so both the version and
    // the length are tested.
    if (hasOs2 && f.u16(os2.offset, os2Version) && os2Version >= 2 && os2.length >= 90 &&
        f.u16(os2.offset + 88, rawCap)) {
        measured = static_cast<std::int16_t>(rawCap);
    } else if (mapCodepoint('H', glyphH, advanceH, nullptr) && find("loca", 4, loca) && find("glyf", 10, glyf)) {
        std::uint16_t longOffsets = 0, top = 0;
        f.u16(head.offset + 50, longOffsets);
        std::uint32_t at = 0;
        std::uint16_t shortAt = 0;
        bool located = false;
        if (longOffsets) {
            located = f.u32(loca.offset + 4 * std::uint64_t(glyphH), at);
        } else if (f.u16(loca.offset + 2 * std::uint64_t(glyphH), shortAt)) {
            // The short form of loca stores half the offset: an entry of 600 means byte 1200.
            at = 2u * shortAt;
            located = true;
        }
        // A glyph starts with five 16-bit values, the last being its top edge at byte 8. find
        // asked for at least 10 bytes of glyf, so the subtraction cannot wrap.
        if (located && at <= glyf.length - 10 && f.u16(glyf.offset + std::uint64_t(at) + 8, top))
            measured = static_cast<std::int16_t>(top);
    }
    // 1493 units at 2048 per em become 729. A zero or negative figure leaves the estimate in
    // place.
    if (measured > 0) capHeight = std::max<std::int32_t>(1, measured * 1000 / upem);
    return true;
}

bool EmbeddedFont::initialize(std::string* error) {
    return findFont(
        *this, "ORVALINE_PDF_FALLBACK_TTF",
        {"/usr/share/fonts/truetype/nanum/NanumGothic.ttf", "/usr/share/fonts/truetype/nanum/NanumBarunGothic.ttf",
         "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"},
        "No TrueType Unicode font found", "; configure ORVALINE_PDF_FALLBACK_TTF with an embeddable Unicode .ttf font",
        error);
}

bool EmbeddedFont::initializeSymbols(std::string* error) {
    return findFont(*this, "ORVALINE_PDF_SYMBOL_TTF", {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"},
                    "No embeddable symbol TrueType font found", "; configure ORVALINE_PDF_SYMBOL_TTF", error);
}

// Finds the glyph in the chosen cmap table and its advance, in font units, in hmtx. A codepoint
// without a glyph sets error; a damaged table returns false and leaves error untouched. glyph and
// advance are zero after each failure.
bool EmbeddedFont::mapCodepoint(std::uint32_t codepoint, std::uint16_t& glyph, std::uint16_t& advance,
                                std::string* error) const {
    glyph = 0;
    advance = 0;
    const Bytes f{fontData.data(), fontData.size()};
    std::uint32_t gid = 0;
    Lookup result = Lookup::notFound;

    if (cmapFormat == 12) {
        std::uint32_t groups = 0;
        if (!f.u32(std::uint64_t(cmapOffset) + 12, groups) || groups > kMaxFormat12Groups ||
            cmapLength < 16 + 12 * std::uint64_t(groups))
            return false;
        // Binary search with high exclusive. It relies on the groups being sorted by codepoint and
        // not overlapping, as the format requires.
        std::uint32_t low = 0, high = groups;
        while (low < high) {
            const std::uint32_t mid = low + (high - low) / 2;
            const std::uint64_t at = std::uint64_t(cmapOffset) + 16 + 12 * std::uint64_t(mid);
            std::uint32_t start = 0, end = 0, startGlyph = 0;
            if (!f.u32(at, start) || !f.u32(at + 4, end) || !f.u32(at + 8, startGlyph)) return false;
            if (codepoint < start) {
                high = mid;
            } else if (codepoint > end) {
                low = mid + 1;
            } else {
                // Glyphs run on with the codepoints: a group from 0x41 to 0x5A that starts at
                // glyph 36 maps 0x43 to 38. The sum is 64 bits wide so that a huge startGlyph
                // cannot wrap round to a small index.
                const std::uint64_t g = std::uint64_t(startGlyph) + (codepoint - start);
                if (g <= 0xFFFF) {
                    gid = static_cast<std::uint32_t>(g);
                    result = Lookup::found;
                }
                break;
            }
        }
    } else if (cmapFormat == 4 && codepoint < 0x10000) {
        const std::uint64_t sub = cmapOffset;
        std::uint16_t segX2 = 0;
        if (!f.u16(sub + 6, segX2) || segX2 < 2 || segX2 % 2 != 0) return false;
        // Four arrays of segX2 bytes each, with two bytes of padding after the first: sub = 100
        // and segX2 = 20 give ends 114, starts 136, deltas 156 and ranges 176.
        const std::uint64_t ends = sub + 14, starts = ends + segX2 + 2, deltas = starts + segX2,
                            ranges = deltas + segX2;
        if (ranges + segX2 > sub + cmapLength) return false;
        for (std::uint32_t seg = 0; seg < segX2 / 2u; ++seg) {
            std::uint16_t end = 0, start = 0, delta = 0, rangeOffset = 0;
            if (!f.u16(ends + 2 * seg, end) || !f.u16(starts + 2 * seg, start) || !f.u16(deltas + 2 * seg, delta) ||
                !f.u16(ranges + 2 * seg, rangeOffset))
                return false;
            if (codepoint < start || codepoint > end) continue;
            if (rangeOffset == 0) {
                // The delta is added modulo 65536: 0x41 with a delta of 0xFFE3 gives 0x10024,
                // masked to glyph 36.
                gid = (delta + codepoint) & 0xFFFF;
                result = Lookup::found;
            } else {
                // rangeOffset counts bytes from its own position in the ranges array, hence the
                // base ranges + 2 * seg. With ranges 176, segment 3, an offset of 14 and the third
                // codepoint of the segment, the glyph is read at 176 + 6 + 14 + 4 = 200.
                const std::uint64_t at = ranges + 2 * seg + rangeOffset + 2 * std::uint64_t(codepoint - start);
                std::uint16_t g = 0;
                if (at + 2 > sub + cmapLength || !f.u16(at, g)) return false;
                // A stored 0 means there is no glyph; adding the delta would turn it into a wrong
                // one.
                if (g != 0) {
                    gid = (g + delta) & 0xFFFF;
                    result = Lookup::found;
                }
            }
            break;
        }
    }
    // Glyph 0 is the font's missing-glyph shape, so a mapping to it counts as no support.
    if (result == Lookup::found && (gid == 0 || gid >= numGlyphs)) result = Lookup::notFound;
    if (result != Lookup::found) {
        if (error) *error = "PDF Unicode fallback font lacks glyph U+" + hexNoPadding(codepoint);
        return false;
    }
    // Glyphs beyond the last record share its advance: with 3 records, glyph 7 reads record 2.
    // With no records the subtraction wraps, but the test in front of the read returns first.
    const std::uint32_t metric = std::min<std::uint32_t>(gid, numberOfHMetrics - 1u);
    if (numberOfHMetrics == 0 || !f.u16(std::uint64_t(hmtxOffset) + 4 * std::uint64_t(metric), advance)) return false;
    glyph = static_cast<std::uint16_t>(gid);
    return true;
}

bool EmbeddedFont::supports(std::uint32_t codepoint) const {
    if (fontData.empty()) return false;
    std::uint16_t glyph = 0, advance = 0;
    return mapCodepoint(codepoint, glyph, advance, nullptr);
}

// Gives each new codepoint the next CID. Codepoints registered before a failing one stay
// registered, so a second call with the same text resumes at the one that failed.
bool EmbeddedFont::registerText(std::string_view text, std::string* error) {
    std::vector<std::uint32_t> codepoints;
    if (!decodeText(text, codepoints)) {
        if (error) *error = "Invalid UTF-8 print text";
        return false;
    }
    for (const std::uint32_t cp : codepoints) {
        // Tab, line feed and carriage return get no glyph. encode makes no such exception and
        // refuses them, so its text must come without them.
        if (cp == 9 || cp == 10 || cp == 13 || glyphs.count(cp)) continue;
        if (glyphs.size() >= kMaxGlyphs) {
            if (error) *error = "Too many distinct Unicode glyphs in one PDF";
            return false;
        }
        std::uint16_t gid = 0, advance = 0;
        if (!mapCodepoint(cp, gid, advance, error)) return false;
        Glyph g;
        // CIDs follow the size of the map, so they stay dense and unique only as long as nothing
        // is erased from glyphs.
        g.cid = static_cast<std::uint16_t>(glyphs.size() + 1);
        g.gid = gid;
        // Rounds to the nearest unit: an advance of 1139 at 2048 units per em is 556.15 and
        // becomes 556.
        g.width = static_cast<std::int32_t>(advance * 1000.0 / unitsPerEm + 0.5);
        glyphs.emplace(cp, g);
    }
    return true;
}

bool EmbeddedFont::encode(std::string_view text, std::string& out, std::string* error) const {
    std::vector<std::uint32_t> codepoints;
    if (!decodeText(text, codepoints)) {
        if (error) *error = "Invalid UTF-8";
        return false;
    }
    // Built apart from out, which keeps its content on failure. Each codepoint takes four hex
    // digits: CID 18 is written as 0012.
    std::string hexText;
    hexText.reserve(codepoints.size() * 4);
    for (const std::uint32_t cp : codepoints) {
        const auto it = glyphs.find(cp);
        if (it == glyphs.end()) {
            if (error) *error = "Text was not registered in PDF embedded font";
            return false;
        }
        hexText += pdf::hexDigits(it->second.cid, 4);
    }
    out = std::move(hexText);
    return true;
}

std::string EmbeddedFont::widths() const {
    std::string s;
    // Each CID is followed by its own one-element array, as in 1 [556] 2 [278], so the order of
    // the entries does not matter.
    for (const auto& [cp, g] : glyphs) s += std::to_string(g.cid) + " [" + std::to_string(g.width) + "] ";
    return s;
}

std::string EmbeddedFont::cidToGid() const {
    // Two bytes per CID, high byte first, with CID 0 left on glyph 0: CID 3 on glyph 300 puts 0x01
    // at byte 6 and 0x2C at byte 7. The indices are those of the loaded font and also fit subset's
    // file, which keeps the numbering.
    std::string map(2 * (glyphs.size() + 1), '\0');
    for (const auto& [cp, g] : glyphs) {
        map[2 * std::size_t(g.cid)] = static_cast<char>(g.gid >> 8);
        map[2 * std::size_t(g.cid) + 1] = static_cast<char>(g.gid & 0xFF);
    }
    return map;
}

std::string EmbeddedFont::toUnicode() const {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> codes;
    codes.reserve(glyphs.size());
    // Turns the map round, from CID to codepoint, so that a viewer can recover the text for
    // copying and searching.
    for (const auto& [cp, g] : glyphs) codes.emplace_back(g.cid, cp);
    return pdf::unicodeCMap(codes, 2);
}

namespace {

void append16(std::vector<unsigned char>& out, std::uint32_t v) {
    out.push_back(static_cast<unsigned char>(v >> 8));
    out.push_back(static_cast<unsigned char>(v));
}

void append32(std::vector<unsigned char>& out, std::uint32_t v) {
    append16(out, v >> 16);
    append16(out, v & 0xFFFF);
}

// Overwrites in place, so out must already reach past at + 3.
void set32(std::vector<unsigned char>& out, std::size_t at, std::uint32_t v) {
    for (int k = 0; k < 4; ++k) out[at + k] = static_cast<unsigned char>(v >> (24 - 8 * k));
}

// Adds big-endian 32-bit words with wraparound and reads a short tail as if padded with zeros: 01
// 02 03 04 05 gives 0x01020304 + 0x05000000 = 0x06020304. A table's sum is thus the same before
// and after padding.
std::uint32_t checksum(const unsigned char* data, std::size_t size) {
    std::uint32_t sum = 0;
    for (std::size_t at = 0; at < size; at += 4) {
        std::uint32_t word = 0;
        for (std::size_t k = 0; k < 4; ++k) word = (word << 8) | (at + k < size ? data[at + k] : 0u);
        sum += word;
    }
    return sum;
}

// The components of a composite glyph (its data from the header on); false when it is malformed.
bool components(const Bytes& g, std::vector<std::uint16_t>& out) {
    constexpr std::uint16_t kWords = 0x0001, kScale = 0x0008, kMore = 0x0020, kXYScale = 0x0040, kTwoByTwo = 0x0080;
    // The component records start after the 10-byte glyph header.
    std::uint64_t at = 10;
    // Starting with kMore set gets the first record read; after that each record tells whether
    // another follows.
    for (std::uint16_t flags = kMore; flags & kMore;) {
        std::uint16_t index = 0;
        if (!g.u16(at, flags) || !g.u16(at + 2, index)) return false;
        out.push_back(index);
        // A record is flags and index, then two offsets of one or two bytes each, then a scale of
        // none, one, two or four 16-bit values. Word offsets with a single scale take 4 + 4 + 2 =
        // 10 bytes.
        at += 4 + ((flags & kWords) ? 4 : 2);
        at += (flags & kScale) ? 2 : (flags & kXYScale) ? 4 : (flags & kTwoByTwo) ? 8 : 0;
    }
    return true;
}

}  // namespace

// Writes a new font file with the outlines of glyph 0, the registered glyphs and the components
// they are built from. Glyph numbers do not change: a dropped glyph becomes an empty entry, so
// hmtx, cidToGid and the references inside composites hold without rewriting. An unfit table gives
// an empty result.
std::vector<unsigned char> EmbeddedFont::subset() const {
    const Bytes b{fontData.data(), fontData.size()};
    std::uint16_t tableCount = 0;
    if (!b.u16(4, tableCount)) return {};
    std::map<std::string, Table> tables;
    for (std::uint16_t k = 0; k < tableCount; ++k) {
        const std::uint64_t record = 12 + 16 * std::uint64_t(k);
        Table t;
        if (!b.u32(record + 8, t.offset) || !b.u32(record + 12, t.length) || !b.has(t.offset, t.length)) return {};
        tables[std::string(reinterpret_cast<const char*>(fontData.data() + record), 4)] = t;
    }
    for (const char* needed : {"head", "hhea", "maxp", "hmtx", "loca", "glyf"})
        if (!tables.count(needed)) return {};
    const Table head = tables["head"], loca = tables["loca"], glyf = tables["glyf"];
    std::uint16_t longOffsets = 0;
    if (head.length < 54 || !b.u16(head.offset + 50, longOffsets) || longOffsets > 1) return {};
    // loca has one entry more than there are glyphs, because a glyph ends where the next one
    // starts.
    if (loca.length < (longOffsets ? 4u : 2u) * (std::uint64_t(numGlyphs) + 1)) return {};
    // Where glyph g's outline lies in glyf, or nothing.
    const auto outline = [&](std::uint32_t g, std::uint32_t& from, std::uint32_t& to) {
        std::uint16_t a = 0, c = 0;
        if (longOffsets) {
            b.u32(loca.offset + 4 * std::uint64_t(g), from);
            b.u32(loca.offset + 4 * std::uint64_t(g) + 4, to);
        } else {
            b.u16(loca.offset + 2 * std::uint64_t(g), a);
            b.u16(loca.offset + 2 * std::uint64_t(g) + 2, c);
            from = 2u * a, to = 2u * c;
        }
        // Equal offsets are valid and mean a glyph without an outline, such as a space.
        return from <= to && to <= glyf.length;
    };

    std::vector<bool> kept(numGlyphs, false);
    // A worklist that components extends while it is being emptied, so composites made of
    // composites are followed to the end.
    std::vector<std::uint16_t> pending{0};
    for (const auto& [cp, g] : glyphs) pending.push_back(g.gid);
    while (!pending.empty()) {
        const std::uint16_t g = pending.back();
        pending.pop_back();
        // The kept mark also ends the loop for composites that refer to each other in a circle.
        if (g >= numGlyphs || kept[g]) continue;
        kept[g] = true;
        std::uint32_t from = 0, to = 0;
        if (!outline(g, from, to)) return {};
        const Bytes data{fontData.data() + glyf.offset + from, to - from};
        std::uint16_t contours = 0;
        // A negative contour count marks a composite. The length is tested first because an empty
        // outline has no header to read.
        if (to - from >= 10 && data.u16(0, contours) && static_cast<std::int16_t>(contours) < 0 &&
            !components(data, pending))
            return {};
    }

    std::vector<unsigned char> newGlyf, newLoca;
    for (std::uint32_t g = 0; g < numGlyphs; ++g) {
        // Written for dropped glyphs too, so that entry g still belongs to glyph g. If glyph 5 is
        // dropped with 120 bytes written so far, entries 5 and 6 both hold 120.
        append32(newLoca, static_cast<std::uint32_t>(newGlyf.size()));
        std::uint32_t from = 0, to = 0;
        if (!kept[g] || !outline(g, from, to)) continue;
        // Outlines are copied unchanged, hinting included, and padded so that each starts on a
        // multiple of four.
        newGlyf.insert(newGlyf.end(), fontData.begin() + glyf.offset + from, fontData.begin() + glyf.offset + to);
        while (newGlyf.size() % 4) newGlyf.push_back(0);
    }
    append32(newLoca, static_cast<std::uint32_t>(newGlyf.size()));

    const auto copy = [&](const char* tag) {
        const Table t = tables[tag];
        return std::vector<unsigned char>(fontData.begin() + t.offset, fontData.begin() + t.offset + t.length);
    };
    std::map<std::string, std::vector<unsigned char>> out;  // sorted by tag, as the directory must be
    out["head"] = copy("head");
    set32(out["head"], 8, 0);                  // checkSumAdjustment, set once the file is whole
    out["head"][50] = 0, out["head"][51] = 1;  // long loca offsets
    // The hinting tables are copied because glyph instructions may use them; the space belongs to
    // the four-character tag. No cmap is needed, since the text holds CIDs and cidToGid leads from
    // them to the glyphs.
    for (const char* tag : {"hhea", "maxp", "hmtx", "cvt ", "fpgm", "prep", "OS/2"})
        if (tables.count(tag)) out[tag] = copy(tag);
    out["loca"] = std::move(newLoca);
    out["glyf"] = std::move(newGlyf);
    if (tables.count("post") && tables["post"].length >= 32) {
        out["post"] = copy("post");
        // Version 3 of post is the 32-byte header alone.
        out["post"].resize(32);
        set32(out["post"], 0, 0x00030000);  // no glyph names
    }

    const std::uint16_t count = static_cast<std::uint16_t>(out.size());
    // Ends as the largest power of two not above count, for the directory's search fields: 11
    // tables give power 8 and log2 3, hence 128, 3 and 48.
    std::uint16_t power = 1, log2 = 0;
    while (power * 2 <= count) power *= 2, ++log2;
    std::vector<unsigned char> file;
    append32(file, 0x00010000);
    append16(file, count);
    append16(file, 16u * power);
    append16(file, log2);
    append16(file, 16u * count - 16u * power);
    // Runs ahead over the positions the tables will get. It must use the same order and the same
    // padding to four bytes as the loop that writes the data; the recorded length stays unpadded.
    std::size_t offset = 12 + 16 * std::size_t(count), headAt = 0;
    for (const auto& [tag, data] : out) {
        file.insert(file.end(), tag.begin(), tag.end());
        append32(file, checksum(data.data(), data.size()));
        append32(file, static_cast<std::uint32_t>(offset));
        append32(file, static_cast<std::uint32_t>(data.size()));
        if (tag == "head") headAt = offset;
        offset += (data.size() + 3) / 4 * 4;
    }
    for (const auto& [tag, data] : out) {
        file.insert(file.end(), data.begin(), data.end());
        while (file.size() % 4) file.push_back(0);
    }
    // The sum is taken while the adjustment field is still zero, which is why it was cleared
    // before the directory was written. Storing the difference makes the finished file add up to
    // 0xB1B0AFBA.
    set32(file, headAt + 8, 0xB1B0AFBAu - checksum(file.data(), file.size()));
    return file;
}

std::string EmbeddedFont::subsetTag() const {
    // Both the glyph index and the CID go in, so the hash depends on the numbering as well as on
    // the set of glyphs.
    std::uint64_t hash = 14695981039346656037ull;  // FNV-1a over the glyph indices
    for (const auto& [cp, g] : glyphs)
        for (const std::uint32_t byte : {std::uint32_t(g.gid >> 8), std::uint32_t(g.gid & 0xFF),
                                         std::uint32_t(g.cid >> 8), std::uint32_t(g.cid & 0xFF)})
            hash = (hash ^ byte) * 1099511628211ull;
    std::string tag(6, 'A');
    for (char& c : tag) {
        // Takes six base-26 digits, lowest first, with 0 as A and 25 as Z: the six capitals that
        // PDF puts before a subset font's name.
        c = static_cast<char>('A' + hash % 26);
        hash /= 26;
    }
    return tag;
}

}  // namespace ov::pdf_text

/*
 * Reads and writes plot style tables as a zlib-compressed text body behind a fixed header (CTB)
 * and as a fixed-size binary, and also writes them as a CSV report. A load takes the whole file
 * into memory, checks it, fills a local table and moves that into the caller's as its last step,
 * so a failed load leaves the caller's table as it was. A save builds the complete bytes first and
 * then hands them to publishBytes, so a refusal while building comes before the target is touched.
 * The helpers throw, and the public functions turn the exception into false and a message. Pens
 * are indexed by ACI from 1, and the savers leave entry 0 out.
 */
#include "export/plot/plot_style_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <bit>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "core/document/staged_file.h"
#include "core/geometry/color_hex.h"
#include "ctb_text.h"

namespace ov {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kCtbHeader = "PIAFILEVERSION_2.0,CTBVER1,compress\r\npmzlibcodec";
// The loader's offsets count from this length: 48 header bytes and three 32-bit words put the
// compressed stream at 48 + 12 = 60, which is kCtbBodyOffset.
static_assert(kCtbHeader.size() == 48);
constexpr std::size_t kCtbBodyOffset = 60;
constexpr std::uint32_t kMaxCtbBody = 67108864;       // 64 MiB, declared inflated size
constexpr std::size_t kMaxCtbPayload = 16777216;      // 16 MiB, body written
constexpr std::uint64_t kMaxFileRead = 67108864;      // 64 MiB read of any plot style file
constexpr std::string_view kPlotMagic{"OVPLOT1", 7};  // then one byte that is not tested
constexpr std::uint32_t kPlotVersion = 1;
constexpr std::uint32_t kPenCount = 255;
// Four single bytes, a 32-bit colour, a 32-bit float lineweight and five 16-bit values: 4 + 4 + 4
// + 10 = 22.
constexpr std::size_t kRecordSize = 22;
// The 16 bytes in front are the magic, its untested byte, the version and the pen count (7 + 1 + 4
// + 4), so a full table takes 16 + 255 * 22 = 5626 bytes.
constexpr std::size_t kPlotFileSize = 16 + kPenCount * kRecordSize;

// A failure of one operation; caught at its boundary and reported as its message.
struct Refusal : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The constant false lets a catch block return the result directly. A null error pointer drops the
// message but not the failure.
bool report(std::string* error, const std::exception& e) {
    if (error) *error = e.what();
    return false;
}

// Reads at most `limit` bytes of a regular file. Nothing for a file that cannot be opened or is not a
// regular one (a FIFO or device is never waited on); throws `tooLarge` for a longer file.
std::optional<std::string> readRegularFile(const fs::path& path, std::uint64_t limit, const char* tooLarge) {
    // O_NONBLOCK lets the open of a FIFO return without a writer, so the type check below is
    // reached; O_NOCTTY keeps a terminal from becoming the controlling one.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return std::nullopt;
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    // The check is made on the open descriptor, not on the path, so the file tested is the file
    // read even if the path is replaced in between.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    if (static_cast<std::uint64_t>(st.st_size) > limit) throw Refusal(tooLarge);
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(st.st_size));
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        // A signal can interrupt a read before it delivers anything; that is no error of the file,
        // so the read is repeated.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        if (n == 0) break;
        if (bytes.size() + static_cast<std::size_t>(n) > limit) throw Refusal(tooLarge);  // grew meanwhile
        bytes.append(buf, static_cast<std::size_t>(n));
    }
    return bytes;
}

// Writes the bytes as the whole of the file the user named.
void publishBytes(const fs::path& path, std::string_view bytes, const char* cannotCreate, const char* writeFailed) {
    if (const std::optional<std::string> failure =
            writeWholeFile(path, {cannotCreate, writeFailed, writeFailed}, bytes))
        throw Refusal(*failure);
}

// Low byte first, whatever the host's byte order: 5626 (0x15FA) becomes FA 15 00 00. getU32 is the
// inverse.
void putU32(std::string& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

void putU16(std::string& out, std::uint32_t v) {
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>((v >> 8) & 0xFF));
}

std::uint32_t getU32(const unsigned char* p) {
    // Each byte is widened to unsigned before its shift; as a plain int, a top byte of 128 or more
    // would be shifted into the sign bit.
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

std::int32_t getI16(const unsigned char* p) {
    // The cast through 16 bits brings the sign back: FF FF is 65535 as an int and becomes -1.
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(p[0] | p[1] << 8));
}

// Inflates a zlib stream into at most `declared` bytes; a longer body or any zlib error is refused.
std::string inflateBody(std::string_view compressed, std::uint32_t declared) {
    z_stream z{};
    if (inflateInit(&z) != Z_OK) throw Refusal("zlib CTB decompression failed");
    // Declared only after inflateInit has succeeded, so that inflateEnd runs on every later exit,
    // throws included, but not for a stream that was never set up.
    struct End {
        z_stream* z;
        ~End() { inflateEnd(z); }
    } end{&z};
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
    z.avail_in = static_cast<uInt>(std::min<std::size_t>(compressed.size(), UINT32_MAX));
    std::string body;
    char buf[65536];
    for (;;) {
        z.next_out = reinterpret_cast<Bytef*>(buf);
        z.avail_out = sizeof buf;
        const int rc = ::inflate(&z, Z_NO_FLUSH);
        const std::size_t produced = sizeof buf - z.avail_out;
        // Tested before the append, so the body never grows past the declared size however far the
        // stream would expand. The size is only an upper bound: a stream that ends earlier is
        // accepted.
        if (body.size() + produced > declared) throw Refusal("zlib CTB decompression failed");
        body.append(buf, produced);
        if (rc == Z_STREAM_END) return body;
        // A stream cut short uses up its input without reaching Z_STREAM_END; the next call can
        // then make no progress and is refused here instead of looping forever.
        if (rc != Z_OK || (produced == 0 && z.avail_in == 0)) throw Refusal("zlib CTB decompression failed");
    }
}

// Uses to_chars because its decimal point does not depend on the locale. The one caller passes
// weights of 0 to 10 with six decimals, at most nine characters, so the buffer is ample.
std::string fixed(double v, int decimals) {
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
    return std::string(buf, r.ptr);
}

std::string ctbBody(const PlotStyleTable& table) {
    // Distinct lineweights, indexed in order of first appearance; 0 is index 0.
    std::vector<double> weights{0.0};
    // Maps an ACI to the position of its lineweight in weights.
    std::array<std::size_t, 256> index{};
    for (int aci = 1; aci < 256; ++aci) {
        const double w = table.entries[aci].lineweightMm;
        // NaN has to go before the search below: it equals nothing, itself included, so each one
        // would add a new weight.
        if (!std::isfinite(w) || w < 0.0 || w > 10.0) throw Refusal("invalid CTB lineweight");
        std::size_t k = 0;
        while (k < weights.size() && weights[k] != w) ++k;
        if (k == weights.size()) weights.push_back(w);
        index[aci] = k;
    }
    // The table is listed by rising weight, but each line keeps the index the pens refer to. With
    // 0.5, 0.25 and 0.5 for the first three pens, weights is 0, 0.5, 0.25, the pens get 1, 2, 1,
    // and the lines come out as 0=0.000000, 2=0.250000, 1=0.500000.
    std::vector<std::size_t> byValue(weights.size());
    for (std::size_t k = 0; k < byValue.size(); ++k) byValue[k] = k;
    std::stable_sort(byValue.begin(), byValue.end(),
                     [&](std::size_t a, std::size_t b) { return weights[a] < weights[b]; });

    std::string body = "custom_lineweight_table{\n";
    for (const std::size_t k : byValue) body += " " + std::to_string(k) + "=" + fixed(weights[k], 6) + "\n";
    body += "}\nplot_style{\n";
    for (int aci = 1; aci < 256; ++aci) {
        const PlotStyleEntry& pen = table.entries[aci];
        if (pen.screening < 0 || pen.screening > 100) throw Refusal("invalid CTB screening");
        // -1 stands for the object's own colour, and mode_color is then left out. Other colours
        // are the decimal value of their low 24 bits, so 0xFF0000 is written as 16711680.
        const std::string colour = pen.useObjectColor ? "-1" : std::to_string(pen.color & 0xFFFFFF);
        // Blocks count from 0 while the entries count from 1, so ACI 1 is block 0 and ACI 255 is
        // block 254.
        body += " " + std::to_string(aci - 1) + "{\n";
        body += "  color=" + colour + "\n";
        if (!pen.useObjectColor) body += "  mode_color=" + colour + "\n";
        // Two flags in one number: dithering adds 1 and grayscale 2, so a pen with both gets 3.
        body += "  color_policy=" + std::to_string((pen.grayscale ? 2 : 0) + (pen.dithering ? 1 : 0)) + "\n";
        body += "  screen=" + std::to_string(pen.screening) + "\n";
        body += "  lineweight=" + std::to_string(index[aci]) + "\n";
        body += "  linetype=" + std::to_string(pen.linetype) + "\n";
        body += "  end_style=" + std::to_string(pen.endStyle) + "\n";
        body += "  join_style=" + std::to_string(pen.joinStyle) + "\n";
        body += "  fill_style=" + std::to_string(pen.fillStyle) + "\n";
        body += " }\n";
    }
    body += "}\n";
    // The closing zero byte is part of the body and counts in the size saveCtb stores; loadCtb
    // takes it off again before parsing.
    body.push_back('\0');
    return body;
}

}  // namespace

bool loadCtb(PlotStyleTable& table, const fs::path& path, std::string* error) {
    try {
        const std::optional<std::string> file = readRegularFile(path, kMaxFileRead, "CTB is too large");
        if (!file) throw Refusal("cannot open CTB");
        // At least 62 bytes, which also keeps the four-byte read at offset 52 inside the file.
        if (file->size() < kCtbBodyOffset + 2) throw Refusal("CTB is too small");
        if (std::string_view(*file).substr(0, kCtbHeader.size()) != kCtbHeader) throw Refusal("unsupported CTB header");
        const std::uint32_t declared = getU32(reinterpret_cast<const unsigned char*>(file->data()) + 52);
        if (declared < 1 || declared > kMaxCtbBody) throw Refusal("invalid CTB uncompressed size");
        std::string body = inflateBody(std::string_view(*file).substr(kCtbBodyOffset), declared);
        if (!body.empty() && body.back() == '\0') body.pop_back();

        PlotStyleTable loaded;
        ctb::readBody(body, loaded);
        loaded.name = path.filename().string();
        loaded.loaded = true;
        table = std::move(loaded);
        return true;
    } catch (const std::exception& e) {
        return report(error, e);
    }
}

bool saveCtb(const PlotStyleTable& table, const fs::path& path, std::string* error) {
    try {
        const std::string body = ctbBody(table);
        if (body.size() > kMaxCtbPayload) throw Refusal("CTB payload too large");
        // compressBound gives the worst case, so compress2 cannot run out of room. packedSize goes
        // in as the capacity and comes back as the length used; only that much is written.
        std::vector<Bytef> packed(compressBound(body.size()));
        uLongf packedSize = packed.size();
        if (compress2(packed.data(), &packedSize, reinterpret_cast<const Bytef*>(body.data()), body.size(), 9) != Z_OK)
            throw Refusal("CTB compression failed");
        std::string file(kCtbHeader);
        // The three words after the header: zero at offset 48, the inflated size at 52, where
        // loadCtb reads it, and the compressed size at 56.
        putU32(file, 0);
        putU32(file, static_cast<std::uint32_t>(body.size()));
        putU32(file, static_cast<std::uint32_t>(packedSize));
        file.append(reinterpret_cast<const char*>(packed.data()), packedSize);
        publishBytes(path, file, "cannot create CTB", "CTB write failed");
        return true;
    } catch (const std::exception& e) {
        return report(error, e);
    }
}

bool loadBinary(PlotStyleTable& table, const fs::path& path, std::string* error) {
    try {
        const std::optional<std::string> file = readRegularFile(path, kMaxFileRead, "plot table is too large");
        if (!file) throw Refusal("cannot open plot table");
        const auto* bytes = reinterpret_cast<const unsigned char*>(file->data());
        // The length test must stay first: it stops the evaluation before the reads at offsets 8
        // and 12 could pass the end of a short file.
        if (file->size() < 16 || std::string_view(*file).substr(0, kPlotMagic.size()) != kPlotMagic ||
            getU32(bytes + 8) != kPlotVersion || getU32(bytes + 12) != kPenCount)
            throw Refusal("bad Orvaline plot table");
        if (file->size() < kPlotFileSize) throw Refusal("truncated plot table");

        PlotStyleTable loaded;
        for (std::uint32_t k = 0; k < kPenCount; ++k) {
            const unsigned char* r = bytes + 16 + k * kRecordSize;
            // The position in the file decides the pen; the ACI stored in byte 1 of the record is
            // not consulted.
            PlotStyleEntry& pen = loaded.entries[k + 1];
            pen.useObjectColor = r[0] != 0;
            pen.grayscale = r[2] != 0;
            pen.dithering = r[3] != 0;
            pen.color = getU32(r + 4);
            // The file holds single precision, so 0.25 comes back exactly while 0.13 comes back as
            // the nearest float.
            pen.lineweightMm = static_cast<double>(std::bit_cast<float>(getU32(r + 8)));
            pen.screening = getI16(r + 12);
            pen.linetype = getI16(r + 14);
            pen.endStyle = getI16(r + 16);
            pen.joinStyle = getI16(r + 18);
            pen.fillStyle = getI16(r + 20);
        }
        loaded.name = path.filename().string();
        loaded.loaded = true;
        table = std::move(loaded);
        return true;
    } catch (const std::exception& e) {
        return report(error, e);
    }
}

bool saveBinary(const PlotStyleTable& table, const fs::path& path, std::string* error) {
    try {
        std::string file(kPlotMagic);
        file.push_back('\0');
        putU32(file, kPlotVersion);
        putU32(file, kPenCount);
        for (std::uint32_t aci = 1; aci <= kPenCount; ++aci) {
            const PlotStyleEntry& pen = table.entries[aci];
            file.push_back(static_cast<char>(pen.useObjectColor ? 1 : 0));
            file.push_back(static_cast<char>(aci));
            file.push_back(static_cast<char>(pen.grayscale ? 1 : 0));
            file.push_back(static_cast<char>(pen.dithering ? 1 : 0));
            putU32(file, pen.color);
            putU32(file, std::bit_cast<std::uint32_t>(static_cast<float>(pen.lineweightMm)));
            // The order must match the offsets 12 to 20 that loadBinary reads. Negative values
            // keep their two's complement low 16 bits, which getI16 turns back.
            for (const std::int32_t v : {pen.screening, pen.linetype, pen.endStyle, pen.joinStyle, pen.fillStyle})
                putU16(file, static_cast<std::uint32_t>(v) & 0xFFFF);
        }
        publishBytes(path, file, "cannot create plot table", "write failed");
        return true;
    } catch (const std::exception& e) {
        return report(error, e);
    }
}

bool saveHexCsv(const PlotStyleTable& table, const fs::path& path, std::string* error) {
    try {
        std::ostringstream out;
        // A global locale with a decimal comma or digit grouping would put extra commas into the
        // rows and shift the columns.
        out.imbue(std::locale::classic());
        out << "ACI,RawColorHex,EffectiveColorHex,UseObjectColor,LineweightMm,Screening,Grayscale,Dithering,Linetype,"
               "EndStyle,JoinStyle,FillStyle\n";
        for (int aci = 1; aci < 256; ++aci) {
            const PlotStyleEntry& pen = table.entries[aci];
            // A pen that uses the object's colour has none of its own to show, so white stands in,
            // and the effective column is the screening and grayscale applied to white.
            const std::uint32_t raw = pen.useObjectColor ? 0xFFFFFF : pen.color & 0xFFFFFF;
            out << aci << ',' << colorToHex(raw) << ','
                << colorToHex(PlotStyleTable::applyScreening(raw, pen.screening, pen.grayscale)) << ','
                << (pen.useObjectColor ? 1 : 0) << ',' << pen.lineweightMm << ',' << pen.screening << ','
                << (pen.grayscale ? 1 : 0) << ',' << (pen.dithering ? 1 : 0) << ',' << pen.linetype << ','
                << pen.endStyle << ',' << pen.joinStyle << ',' << pen.fillStyle << '\n';
        }
        publishBytes(path, out.str(), "cannot create plot-style HEX report", "HEX report write failed");
        return true;
    } catch (const std::exception& e) {
        return report(error, e);
    }
}

}  // namespace ov

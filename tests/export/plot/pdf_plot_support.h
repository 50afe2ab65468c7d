#pragma once
// Shared by the PDF plot tests: the page content of a written plot, rasters made by the real PDF tools
// (pdftoppm, mutool), an SHX font installed once per test process into a private font cache, and a run of
// code in a child process under a file-size limit.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "export/plot/plot_export.h"
#include "plot_test_support.h"
#include "test_support/temp_dir.h"
#include "text/shx/font_discovery.h"
#include "text/shx/font_import.h"

namespace ov::plot_test {

inline constexpr double kPt = 72.0 / 25.4;

// The inflated content stream of a one-page plot (the page's content is object 4).
inline std::string pdfContent(const std::string& pdf) {
    const std::size_t obj = pdf.find("\n4 0 obj\n");
    if (obj == std::string::npos) throw std::runtime_error("no content object");
    const std::size_t data = pdf.find("stream\n", obj);
    if (data == std::string::npos) throw std::runtime_error("no content stream");
    z_stream z{};
    inflateInit(&z);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(pdf.data() + data + 7));
    z.avail_in = static_cast<uInt>(pdf.size() - data - 7);
    std::string out;
    char buf[65536];
    int rc = Z_OK;
    while (rc == Z_OK) {
        z.next_out = reinterpret_cast<Bytef*>(buf);
        z.avail_out = sizeof buf;
        rc = ::inflate(&z, Z_NO_FLUSH);
        out.append(buf, sizeof buf - z.avail_out);
    }
    inflateEnd(&z);
    if (rc != Z_STREAM_END) throw std::runtime_error("bad content stream");
    return out;
}

inline std::size_t countOf(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
    return n;
}

// An RGB raster read from a binary PPM.
struct Raster {
    int width = 0, height = 0;
    std::vector<unsigned char> rgb;

    std::array<int, 3> at(int x, int y) const {
        const std::size_t i = (static_cast<std::size_t>(y) * width + x) * 3;
        return {rgb[i], rgb[i + 1], rgb[i + 2]};
    }
};

inline Raster readPpm(const std::filesystem::path& path) {
    const std::string bytes = readFile(path);
    Raster r;
    std::size_t at = 0;
    const auto word = [&] {
        while (at < bytes.size() && (std::isspace(static_cast<unsigned char>(bytes[at])) || bytes[at] == '#')) {
            if (bytes[at] == '#')
                while (at < bytes.size() && bytes[at] != '\n') ++at;
            else
                ++at;
        }
        const std::size_t start = at;
        while (at < bytes.size() && !std::isspace(static_cast<unsigned char>(bytes[at]))) ++at;
        return bytes.substr(start, at - start);
    };
    if (word() != "P6") throw std::runtime_error("not a binary PPM: " + path.string());
    r.width = std::stoi(word());
    r.height = std::stoi(word());
    if (std::stoi(word()) != 255) throw std::runtime_error("PPM depth");
    ++at;
    r.rgb.assign(bytes.begin() + static_cast<std::ptrdiff_t>(at), bytes.end());
    if (r.rgb.size() != static_cast<std::size_t>(r.width) * r.height * 3) throw std::runtime_error("PPM size");
    return r;
}

// The page at 72 dpi (one pixel per point) as the named tool draws it: "pdftoppm" or "mutool".
inline Raster rasterize(const std::string& tool, const std::filesystem::path& pdf, const std::filesystem::path& dir) {
    int status = -1;
    const std::filesystem::path base = dir / (tool + "-page");
    if (tool == "pdftoppm") {
        runProgram({"/usr/bin/pdftoppm", "-r", "72", "-singlefile", pdf.string(), base.string()}, &status);
    } else {
        runProgram(
            {"/usr/bin/mutool", "draw", "-q", "-r", "72", "-c", "rgb", "-o", base.string() + ".ppm", pdf.string(), "1"},
            &status);
    }
    if (status != 0) throw std::runtime_error(tool + " failed on " + pdf.string());
    return readPpm(base.string() + ".ppm");
}

// Where a page point lands in a 72 dpi raster of a page `pageHeight` points high.
inline std::array<int, 2> pixelOf(Vec2 pagePoint, double pageHeight) {
    return {static_cast<int>(pagePoint.x), static_cast<int>(pageHeight - pagePoint.y)};
}

// Glyph bytes of the test font: a unit stroke up and back, then an advance of 6 units.
inline std::string shxGlyph(char c) { return std::string(1, c) + '\0' + std::string("\x14\x02\x1C\x60\x00", 5); }

inline void putU16(std::string& out, unsigned v) {
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>((v >> 8) & 0xFF));
}

// An "AutoCAD-86 shapes 1.0" font holding the given characters (and the font information as shape 0).
inline std::string shxShapesFont(const std::string& name, const std::string& characters) {
    std::vector<std::pair<unsigned, std::string>> shapes{{0, name + '\0' + std::string("\x0A\x02\x00\x00", 4)}};
    for (const char c : characters) shapes.push_back({static_cast<unsigned char>(c), shxGlyph(c)});
    std::sort(shapes.begin(), shapes.end());
    std::string out = "AutoCAD-86 shapes 1.0\r\n\x1A";
    putU16(out, shapes.front().first);
    putU16(out, shapes.back().first);
    putU16(out, static_cast<unsigned>(shapes.size()));
    for (const auto& [code, block] : shapes) {
        putU16(out, code);
        putU16(out, static_cast<unsigned>(block.size()));
    }
    for (const auto& [code, block] : shapes) out += block;
    return out;
}

// Points the font cache at a private folder and imports "plain.shx" (the letters of "Hello" and a few more)
// before any test of the process composes text; the cache and its catalogue are process-wide.
class ShxFontEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        ::setenv("XDG_DATA_HOME", (dir_ / "data").c_str(), 1);
        const std::filesystem::path src = dir_ / "fonts" / "plain.shx";
        std::filesystem::create_directories(src.parent_path());
        const std::string bytes = shxShapesFont("plain-test-font", "HeloABC ");
        std::ofstream(src, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        shx::ScanResult approved;
        approved.candidates.push_back({src, "plain.shx", bytes.size(), "AutoCAD-86 shapes 1.0"});
        const shx::ImportResult r = shx::importApproved(approved, shx::userCacheRoot());
        if (r.imported + r.reused != 1) throw std::runtime_error("cannot install the test SHX font: " + r.message);
    }

private:
    testing::TempDir dir_{"plot-shx"};
};

// Runs body in a child process whose files may not grow beyond limit bytes (writes past it fail as on a full
// disk) and returns the text it returned.
inline std::string withFileSizeLimit(rlim_t limit, const std::function<std::string()>& body) {
    int p[2];
    if (::pipe(p) != 0) throw std::runtime_error("pipe failed");
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(p[0]);
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit lim{limit, limit};
        const std::string text = ::setrlimit(RLIMIT_FSIZE, &lim) == 0 ? body() : "setrlimit failed";
        if (::write(p[1], text.data(), text.size()) < 0) ::_exit(1);
        ::_exit(0);
    }
    ::close(p[1]);
    std::string text;
    char buf[4096];
    for (ssize_t n; (n = ::read(p[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<std::size_t>(n));
    ::close(p[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return text;
}

// Settings of the plots below: fitted and centred on A4 landscape, 10 mm margins.
inline PlotSettings a4Fit(bool usePlotStyles = false) {
    PlotSettings s;
    s.paper = 4;
    s.landscape = true;
    s.marginMm = 10;
    s.fitToPage = true;
    s.scale = 1;
    s.centre = true;
    s.usePlotStyles = usePlotStyles;
    s.useWindow = false;
    return s;
}

// Fixed scale 1, not centred: a drawing point (x, y) mm lands at ((x - minX + margin) k, ...).
inline PlotSettings a4Scale1(bool usePlotStyles = false) {
    PlotSettings s = a4Fit(usePlotStyles);
    s.fitToPage = false;
    s.centre = false;
    return s;
}

// The PDF reads without a word in poppler (pdftotext, pdffonts, pdftoppm), mupdf (mutool info and draw) and
// qpdf, and every font program it embeds is a subset named by its tag ("ABCDEF+Name"). mutool's note that it was
// built without colour management is about mutool, not the file.
inline void expectReadersOpenCleanly(const std::filesystem::path& pdf) {
    const testing::TempDir dir{"pdf-readers"};
    const std::string file = pdf.string(), raster = (dir / "page").string();
    const std::vector<std::vector<std::string>> readers{
        {"/usr/bin/pdftotext", file, "-"},
        {"/usr/bin/pdffonts", file},
        {"/usr/bin/pdftoppm", "-r", "10", file, raster},
        {"/usr/bin/mutool", "info", file},
        {"/usr/bin/mutool", "draw", "-q", "-r", "10", "-o", raster + "-%d.png", file},
        {"/usr/bin/qpdf", "--check", file},
    };
    for (const std::vector<std::string>& reader : readers) {
        int status = -1;
        std::string errors;
        runProgram(reader, &status, &errors);
        const std::string icc = "warning: ICC support is not available\n";
        for (std::size_t at; (at = errors.find(icc)) != std::string::npos;) errors.erase(at, icc.size());
        EXPECT_EQ(status, 0) << reader[0] << " " << reader[1] << " on " << file;
        EXPECT_EQ(errors, "") << reader[0] << " " << reader[1] << " on " << file;
    }
    int status = -1;
    const std::vector<std::string> rows = splitLines(runProgram({"/usr/bin/pdffonts", file}, &status));
    ASSERT_EQ(status, 0);
    for (std::size_t i = 2; i < rows.size(); ++i) {
        // name, type words, encoding, emb, sub, uni, object number and generation
        std::istringstream row(rows[i]);
        std::vector<std::string> words;
        for (std::string w; row >> w;) words.push_back(w);
        ASSERT_GE(words.size(), 7u) << rows[i];
        const std::string& name = words.front();
        // A Type 3 font holds the procedures of the glyphs shown and no more, and has no font name to tag.
        if (words[words.size() - 5] != "yes" || rows[i].find(" Type 3 ") != std::string::npos) continue;
        EXPECT_EQ(words[words.size() - 4], "yes") << "an embedded font is whole: " << rows[i];
        EXPECT_TRUE(name.size() > 7 && name[6] == '+' &&
                    std::all_of(name.begin(), name.begin() + 6, [](char c) { return c >= 'A' && c <= 'Z'; }))
            << rows[i];
    }
}

// The page content of a plot the readers open cleanly (expectReadersOpenCleanly).
inline std::string plotContent(const std::filesystem::path& pdf) {
    expectReadersOpenCleanly(pdf);
    return pdfContent(readFile(pdf));
}

}  // namespace ov::plot_test

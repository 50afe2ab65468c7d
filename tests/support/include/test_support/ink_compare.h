#pragma once
// The ink comparison of tests/scripts/ink_compare.py for a test program: ezdxf's picture of a DXF as the
// yardstick, an SVG rasterised by rsvg-convert at the same world window, and precision, recall and F1 of
// the two ink masks within a pixel tolerance. Ink is what differs from a picture's most common colour, so any
// picture of ours (a canvas capture on its dark background, a PDF page) compares too, as long as it covers
// the same window at the same size.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "test_support/child_process.h"

namespace ov::testing {

// A world rectangle (drawing units, y up) shown on a picture of width x height pixels.
struct InkWindow {
    double x0 = 0, y0 = 0, x1 = 1, y1 = 1;
    int width = 100, height = 100;
};

struct InkScore {
    bool ok = false;  // the comparison ran and printed its figures
    double precision = 0, recall = 0, f1 = 0;
    long refInk = 0, ourInk = 0;
    std::string output;  // what the script printed, for failure messages
};

namespace ink_detail {

inline std::string scriptPath() { return ORV_TEST_DATA_DIR "/../scripts/ink_compare.py"; }

// The system interpreter holds Debian's python3-ezdxf and python3-matplotlib; the caller's home keeps
// matplotlib's font cache between runs.
inline std::map<std::string, std::string> environment() {
    std::map<std::string, std::string> env{{"PATH", std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin"}};
    for (const char* name : {"HOME", "MPLCONFIGDIR", "XDG_CACHE_HOME"})
        if (const char* v = std::getenv(name)) env[name] = v;
    return env;
}

inline std::vector<std::string> windowArgs(const InkWindow& w) {
    const auto num = [](double v) {
        char text[64];
        std::snprintf(text, sizeof text, "%.17g", v);
        return std::string(text);
    };
    std::vector<std::string> args{"--window"};
    for (const double v : {w.x0, w.y0, w.x1, w.y1}) args.push_back(num(v));
    args.insert(args.end(), {"--size", std::to_string(w.width), std::to_string(w.height)});
    return args;
}

inline bool run(std::vector<std::string> args, std::string* output = nullptr) {
    args.insert(args.begin(), {"/usr/bin/python3", scriptPath()});
    Child child(args, environment());
    const int status = child.wait(std::chrono::seconds(300));
    if (output) *output = child.out() + child.err();
    return status == 0;
}

}  // namespace ink_detail

// ezdxf's drawing add-on renders the DXF at the window onto a white page.
inline bool renderDxfReference(const std::filesystem::path& dxf, const InkWindow& window,
                               const std::filesystem::path& png) {
    std::vector<std::string> args{"dxf", dxf.string()};
    for (std::string& a : ink_detail::windowArgs(window)) args.push_back(std::move(a));
    args.insert(args.end(), {"--out", png.string()});
    return ink_detail::run(std::move(args));
}

// rsvg-convert rasterises an SVG in drawing units (x, -y) at the window onto a transparent page, so ink of any
// colour counts.
inline bool rasteriseSvg(const std::filesystem::path& svg, const InkWindow& window, const std::filesystem::path& png) {
    std::vector<std::string> args{"svg", svg.string()};
    for (std::string& a : ink_detail::windowArgs(window)) args.push_back(std::move(a));
    args.insert(args.end(), {"--out", png.string()});
    return ink_detail::run(std::move(args));
}

// Compares two pictures of one size; close > 0 fills holes up to that many pixels in both masks first.
// A diff picture (matched grey, ours only red, reference only blue) is written when a path is given.
inline InkScore compareInk(const std::filesystem::path& reference, const std::filesystem::path& ours, int tolerance = 2,
                           int close = 0, const std::filesystem::path& diff = {}) {
    std::vector<std::string> args{
        "compare", reference.string(),   ours.string(), "--tolerance", std::to_string(tolerance),
        "--close", std::to_string(close)};
    if (!diff.empty()) args.insert(args.end(), {"--diff", diff.string()});
    InkScore score;
    if (!ink_detail::run(std::move(args), &score.output)) return score;
    const std::size_t at = score.output.rfind("precision=");
    if (at == std::string::npos) return score;
    score.ok = std::sscanf(score.output.c_str() + at, "precision=%lf recall=%lf f1=%lf ref_ink=%ld our_ink=%ld",
                           &score.precision, &score.recall, &score.f1, &score.refInk, &score.ourInk) == 5;
    return score;
}

// The runs of ink (the dashes of a dashed line) along the picture's row with the most ink; -1 when the script
// fails.
inline int inkRunsAlongTheLine(const std::filesystem::path& png) {
    std::string output;
    if (!ink_detail::run({"runs", png.string()}, &output)) return -1;
    const std::size_t at = output.rfind("runs=");
    return at == std::string::npos ? -1 : std::atoi(output.c_str() + at + 5);
}

// Many named windows of one drawing: the drawing is read and rendered once per call. Pictures go to
// <folder>/<name>.png.
struct InkCase {
    std::string name;  // a file name stem
    InkWindow window;
};

inline bool writeInkCases(const std::filesystem::path& file, const std::vector<InkCase>& cases) {
    std::FILE* f = std::fopen(file.c_str(), "w");
    if (!f) return false;
    std::fputs("{\"cases\": [", f);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const InkWindow& w = cases[i].window;
        std::fprintf(f, "%s{\"name\": \"%s\", \"window\": [%.17g, %.17g, %.17g, %.17g], \"size\": [%d, %d]}",
                     i ? ", " : "", cases[i].name.c_str(), w.x0, w.y0, w.x1, w.y1, w.width, w.height);
    }
    std::fputs("]}\n", f);
    return std::fclose(f) == 0;
}

// Both keep what the script printed in *output (a failure's reason) when it is given.
inline bool renderDxfReferences(const std::filesystem::path& dxf, const std::filesystem::path& cases,
                                const std::filesystem::path& folder, std::string* output = nullptr) {
    return ink_detail::run({"dxf", dxf.string(), "--cases", cases.string(), "--out-dir", folder.string()}, output);
}

inline bool rasteriseSvgCases(const std::filesystem::path& svg, const std::filesystem::path& cases,
                              const std::filesystem::path& folder, std::string* output = nullptr) {
    return ink_detail::run({"svg", svg.string(), "--cases", cases.string(), "--out-dir", folder.string()}, output);
}

// The score of every case by name; a case whose line is missing is absent. Diff pictures go to diffFolder.
inline std::map<std::string, InkScore> compareInkCases(const std::filesystem::path& cases,
                                                       const std::filesystem::path& referenceFolder,
                                                       const std::filesystem::path& ourFolder, int tolerance = 2,
                                                       int close = 0, const std::filesystem::path& diffFolder = {}) {
    std::vector<std::string> args{"compare",
                                  "--cases",
                                  cases.string(),
                                  "--ref-dir",
                                  referenceFolder.string(),
                                  "--our-dir",
                                  ourFolder.string(),
                                  "--tolerance",
                                  std::to_string(tolerance),
                                  "--close",
                                  std::to_string(close)};
    if (!diffFolder.empty()) args.insert(args.end(), {"--diff", diffFolder.string()});
    std::string output;
    ink_detail::run(std::move(args), &output);
    std::map<std::string, InkScore> scores;
    std::size_t start = 0;
    while (start < output.size()) {
        const std::size_t end = std::min(output.find('\n', start), output.size());
        const std::string line = output.substr(start, end - start);
        start = end + 1;
        char name[256];
        InkScore s;
        if (std::sscanf(line.c_str(), "name=%255s precision=%lf recall=%lf f1=%lf ref_ink=%ld our_ink=%ld", name,
                        &s.precision, &s.recall, &s.f1, &s.refInk, &s.ourInk) == 6) {
            s.ok = true;
            s.output = line;
            scores[name] = s;
        }
    }
    return scores;
}

}  // namespace ov::testing

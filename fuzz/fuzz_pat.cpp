// PAT text on arbitrary bytes. Every read must end with a result and a map that keeps the reader's promises;
// each stored pattern is also baked across a small square with a small budget.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "core/drawing/hatch_baker.h"
#include "core/drawing/hatch_pattern_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    std::istringstream in(bytes);
    ov::pat::PatternMap patterns;
    ov::pat::Report report;
    const bool ok = ov::pat::parse(in, patterns, &report);
    if (ok && (report.accepted < patterns.size() || report.replaced > report.accepted)) std::abort();

    const std::vector<std::vector<ov::Vec2>> square{{{0, 0}, {10, 0}, {10, 10}, {0, 10}}};
    for (const auto& [key, pattern] : patterns) {
        if (key != ov::pat::key(pattern.name)) std::abort();
        if (pattern.lines.empty() || pattern.lines.size() > 64) std::abort();
        for (const ov::HatchPatternLineDef& f : pattern.lines) {
            const double spacing = f.offset.x * std::sin(f.angle) - f.offset.y * std::cos(f.angle);
            if (!(std::fabs(spacing) > 1e-12) || f.dashes.size() > 64) std::abort();
        }
        const auto segments = ov::bakeHatchPatternByLineIntegral(square, pattern.lines, 256, nullptr);
        if (segments.size() > 256) std::abort();
    }
    return 0;
}

#pragma once
// Independent references for the hatch tests: a plain reading of PAT family lines, random simple loops, a
// winding-number point test, and exact areas of boolean combinations of polygons.

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <numbers>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/geometry/types.h"

namespace ov::testing {

// One family line as written in a PAT file: angle in degrees, origin, shift along the line, spacing across
// it, dashes.
struct PatFamilyText {
    std::string pattern;
    double angleDeg = 0, ox = 0, oy = 0, shift = 0, spacing = 0;
    std::vector<double> dashes;
};

inline std::string readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Every family line of every pattern, split at commas; comments and blank lines skipped.
inline std::vector<PatFamilyText> readPatFamilies(const std::string& bytes, std::size_t* headers = nullptr) {
    std::vector<PatFamilyText> out;
    std::istringstream in(bytes);
    std::string line, pattern;
    std::size_t count = 0;
    while (std::getline(in, line)) {
        line.erase(std::remove(line.begin(), line.end(), '\r'), line.end());
        const auto first = line.find_first_not_of(" \t");
        if (first == std::string::npos || line[first] == ';') continue;
        if (line[first] == '*') {
            ++count;
            pattern = line.substr(first + 1, line.find(',') - first - 1);
            continue;
        }
        std::vector<double> v;
        std::stringstream fields(line);
        std::string f;
        while (std::getline(fields, f, ',')) v.push_back(std::stod(f));
        PatFamilyText t{pattern, v[0], v[1], v[2], v[3], v[4], {v.begin() + 5, v.end()}};
        out.push_back(t);
    }
    if (headers) *headers = count;
    return out;
}

// Winding number of the loops around p (a different rule from the even-odd ray count, equal for the
// nested, non-crossing loops used here when holes run the other way round).
inline int windingNumber(const std::vector<std::vector<Vec2>>& loops, Vec2 p) {
    int w = 0;
    for (const auto& loop : loops) {
        for (std::size_t i = 0; i < loop.size(); ++i) {
            const Vec2 a = loop[i], b = loop[(i + 1) % loop.size()];
            const double side = cross(b - a, p - a);
            if (a.y <= p.y && b.y > p.y && side > 0) ++w;
            if (a.y > p.y && b.y <= p.y && side < 0) --w;
        }
    }
    return w;
}

inline double distanceToSegment(Vec2 p, Vec2 a, Vec2 b) {
    const Vec2 d = b - a;
    const double l = dot(d, d);
    const double t = l > 0 ? std::clamp(dot(p - a, d) / l, 0.0, 1.0) : 0.0;
    return length(p - (a + d * t));
}

inline double distanceToLoops(const std::vector<std::vector<Vec2>>& loops, Vec2 p) {
    double best = std::numeric_limits<double>::infinity();
    for (const auto& loop : loops)
        for (std::size_t i = 0; i < loop.size(); ++i)
            best = std::min(best, distanceToSegment(p, loop[i], loop[(i + 1) % loop.size()]));
    return best;
}

inline double signedArea(const std::vector<Vec2>& poly) {
    double s = 0;
    for (std::size_t i = 0; i < poly.size(); ++i) s += cross(poly[i], poly[(i + 1) % poly.size()]);
    return s / 2;
}

// A simple star-shaped polygon around c with n vertices at radii in [rmin, rmax], counter-clockwise.
inline std::vector<Vec2> randomStar(std::mt19937_64& rng, Vec2 c, double rmin, double rmax, int n) {
    std::uniform_real_distribution<double> radius(rmin, rmax), jitter(0.1, 0.9);
    std::vector<Vec2> out;
    for (int i = 0; i < n; ++i) {
        const double a = 2 * std::numbers::pi * (i + jitter(rng)) / n;
        const double r = radius(rng);
        out.push_back({c.x + r * std::cos(a), c.y + r * std::sin(a)});
    }
    return out;
}

// Even-odd membership of x along the horizontal line y for one polygon: the sorted crossing abscissas.
inline std::vector<double> crossingsAt(const std::vector<Vec2>& poly, double y) {
    std::vector<double> xs;
    for (std::size_t i = 0; i < poly.size(); ++i) {
        const Vec2 a = poly[i], b = poly[(i + 1) % poly.size()];
        if ((a.y < y) != (b.y < y)) xs.push_back(a.x + (b.x - a.x) * (y - a.y) / (b.y - a.y));
    }
    std::sort(xs.begin(), xs.end());
    return xs;
}

// Exact area of {p : keep(inside flags of p for each polygon)}: the kept length along a horizontal line is
// linear in y between the heights of vertices and edge crossings, so one midpoint per slab is exact.
inline double booleanArea(const std::vector<std::vector<Vec2>>& polys,
                          const std::function<bool(const std::vector<bool>&)>& keep) {
    std::vector<double> ys;
    std::vector<std::pair<Vec2, Vec2>> edges;
    for (const auto& poly : polys)
        for (std::size_t i = 0; i < poly.size(); ++i) {
            ys.push_back(poly[i].y);
            edges.push_back({poly[i], poly[(i + 1) % poly.size()]});
        }
    for (std::size_t i = 0; i < edges.size(); ++i)
        for (std::size_t j = i + 1; j < edges.size(); ++j) {
            const Vec2 p = edges[i].first, r = edges[i].second - p;
            const Vec2 q = edges[j].first, s = edges[j].second - q;
            const double den = cross(r, s);
            if (den == 0) continue;
            const double t = cross(q - p, s) / den, u = cross(q - p, r) / den;
            if (t >= 0 && t <= 1 && u >= 0 && u <= 1) ys.push_back(p.y + t * r.y);
        }
    std::sort(ys.begin(), ys.end());
    double area = 0;
    for (std::size_t k = 0; k + 1 < ys.size(); ++k) {
        const double y0 = ys[k], y1 = ys[k + 1];
        if (y1 - y0 <= 0) continue;
        const double y = (y0 + y1) / 2;
        std::vector<std::vector<double>> xs;
        std::vector<double> all;
        for (const auto& poly : polys) {
            xs.push_back(crossingsAt(poly, y));
            all.insert(all.end(), xs.back().begin(), xs.back().end());
        }
        std::sort(all.begin(), all.end());
        double len = 0;
        for (std::size_t i = 0; i + 1 < all.size(); ++i) {
            const double xm = (all[i] + all[i + 1]) / 2;
            std::vector<bool> in;
            for (const auto& c : xs) in.push_back((std::lower_bound(c.begin(), c.end(), xm) - c.begin()) % 2 == 1);
            if (keep(in)) len += all[i + 1] - all[i];
        }
        area += len * (y1 - y0);
    }
    return area;
}

}  // namespace ov::testing

// Spline data and parameters from arbitrary bytes, as an importer might hand them over: evaluation
// either returns a point or throws one of its two documented exceptions, whatever the data.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "core/geometry/nurbs.h"

namespace {

struct Reader {
    const std::uint8_t* data;
    std::size_t size;
    std::uint8_t byte() {
        if (size == 0) return 0;
        --size;
        return *data++;
    }
    double real() {
        std::uint8_t raw[sizeof(double)] = {};
        for (std::uint8_t& b : raw) b = byte();
        double v;
        std::memcpy(&v, raw, sizeof v);
        return v;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Reader in{data, size};
    ov::SplineData s;
    s.degree = in.byte() % 12 - 1;
    const std::size_t points = in.byte() % 24, knots = in.byte() % 40, weights = in.byte() % 24;
    for (std::size_t i = 0; i < points; ++i) s.controlPoints.push_back({in.real(), in.real()});
    for (std::size_t i = 0; i < knots; ++i) s.knots.push_back(in.real());
    for (std::size_t i = 0; i < weights; ++i) s.weights.push_back(in.real());
    const std::size_t n = s.controlPoints.size();
    const auto p = static_cast<std::size_t>(s.degree);
    const bool wellShaped = s.degree >= 1 && s.degree <= ov::nurbs::kMaxDegree && n >= p + 1 &&
                            s.knots.size() == n + p + 1 && s.weights.size() == n;
    const bool valid = ov::nurbs::valid(s);
    if (valid && !wellShaped) std::abort();
    for (int k = 0; k < 4; ++k) {
        const double t = k == 0 && wellShaped ? s.knots[n] : in.real();
        // Knots are not checked here, so a NaN knot bounds nothing.
        const bool inDomain = wellShaped && std::isfinite(t) && !(t < s.knots[p]) && !(t > s.knots[n]);
        try {
            ov::nurbs::evaluate(s, t);
            if (!inDomain) std::abort();
        } catch (const std::invalid_argument&) {
            if (valid && inDomain) std::abort();
        } catch (const std::domain_error&) {
        }
    }
    return 0;
}

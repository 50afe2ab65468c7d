#include "import/dxf/insert_function.h"

#include <cmath>

namespace ov {

AffineFunction2D insertFunction(Vec2 insertion, Vec2 base, double scaleX, double scaleY, double rotation,
                                Vec2 arrayOffset, Vec2 ocsX, Vec2 ocsY) {
    const double c = std::cos(rotation), s = std::sin(rotation);
    const auto mr = [&](Vec2 v) {
        const Vec2 r{c * v.x - s * v.y, s * v.x + c * v.y};
        return ocsX * r.x + ocsY * r.y;
    };
    AffineFunction2D f;
    f.origin = insertion + mr(arrayOffset - Vec2{scaleX * base.x, scaleY * base.y});
    f.xAxis = mr({scaleX, 0.0});
    f.yAxis = mr({0.0, scaleY});
    return f;
}

}  // namespace ov

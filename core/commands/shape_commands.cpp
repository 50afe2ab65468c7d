// RECTANGLE, CIRCLE, ARC and REVCLOUD: a fixed number of points or typed lengths, then one path entity in
// the current style. Nothing reaches the store before the last step.
#include <cmath>
#include <string>

#include "command_handlers.h"
#include "core/commands/command_parser.h"
#include "core/commands/command_runtime.h"
#include "core/document/document.h"
#include "core/geometry/number_text.h"
#include "shape_builders.h"

namespace ov {

namespace {

constexpr std::uint64_t kCircleSegments = 128;
// A full turn in five-degree steps takes about 72 segments, so this limit does not coarsen an arc.
constexpr std::uint64_t kArcLimit = 128;
// Lies within the 3 to 24 range the cloud builder clamps to, so it is used unchanged.
constexpr int kCloudSegmentsPerArc = 6;

std::string millimetres(double value) { return formatText("%.2f mm", value); }

// Shared last step of the four shapes: stores the path, then makes it the sole selection, clearing
// the block and import lists as well so that no older pick stays selected beside it. The message
// must end in '#', since the id is appended directly and revcloudStep reads it back from there.
CommandReply addShape(CommandRuntime& rt, const std::vector<Vec2>& points, bool closed, EntityType kind,
                      const std::string& message) {
    Document& doc = rt.document;
    const std::uint64_t id = doc.geometry.addPath(points, closed, kind, doc.currentEntityStyle());
    doc.selectedEntities.assign(1, id);
    doc.selectedBlockInstances.clear();
    doc.selectedImported.clear();
    return rt.finish(message + std::to_string(id), true);
}

// The prompt functions choose their text by rt.step, so the step has to be set before the prompt
// is rebuilt.
CommandReply nextStep(CommandRuntime& rt, int step) {
    rt.step = step;
    rt.setPrompt();
    return replyOk(rt.prompt);
}

// Step 0 of the shapes: the first point, which starts the collected points.
CommandReply firstPoint(CommandRuntime& rt, const std::string& token, const std::string& refusal) {
    const auto p = rt.finitePoint(token);
    if (!p) return rt.fail(refusal);
    // assign drops whatever points were there before, so later steps can take points.front() as
    // the first point.
    rt.points.assign(1, *p);
    rt.lastPoint = *p;
    return nextStep(rt, 1);
}

// --- RECTANGLE ---

std::string rectanglePrompt(const CommandRuntime& rt) {
    if (rt.step == 1) return "Specify width point or enter horizontal length:";
    if (rt.step == 2) return "Specify height point or enter vertical length:";
    return "Specify first corner:";
}

// A side length from a typed number (towards the pointer's side) or a point (its offset along the axis);
// none when the token is neither. A typed number is remembered before it is checked.
std::optional<double> sideLength(CommandRuntime& rt, const std::string& token, Vec2 from, Vec2 axis) {
    // The number reading is tried first; a token is treated as a point only when it is not a
    // number.
    if (const auto n = CommandParser::number(token)) {
        rt.rememberNumeric(*n);
        double length = *n;
        // Only a positive number follows the pointer: 5 with the pointer behind the start along
        // the axis becomes -5. A typed negative keeps its sign, and without a pointer position the
        // number stands as typed. Zero passes through for the caller to refuse.
        if (const std::optional<Vec2> cursor = length > 0 ? rt.cursorNow() : std::nullopt;
            cursor && dot(*cursor - from, axis) < 0)
            length = -length;
        return length;
    }
    const auto p = rt.finitePoint(token);
    if (!p) return std::nullopt;
    // Just the part along the axis counts: from (0,0) along (1,0), the point (7,3) gives 7.
    return dot(*p - from, axis);
}

// Collects the first corner, a signed width along u and a signed height along v, then builds the
// outline. Unrotated, (0,0), then 4, then the point (9,3) gives width 4 and height 3; the 9 is
// ignored because height is measured along v alone.
CommandReply rectangleStep(CommandRuntime& rt, const std::string& token) {
    const WorkingPlaneState& plane = rt.document.workingPlane;
    const Vec2 u{std::cos(plane.rotation), std::sin(plane.rotation)};
    const Vec2 v{-u.y, u.x};
    if (rt.step == 0) return firstPoint(rt, token, "Specify first corner:");
    if (rt.step == 1) {
        const Vec2 p0 = rt.points.front();
        const auto w = sideLength(rt, token, p0, u);
        if (!w) return rt.fail("Specify width point or enter horizontal length:");
        if (!std::isfinite(*w) || std::fabs(*w) <= 1e-12)
            return rt.fail("RECTANGLE horizontal length must be non-zero.");
        // The signed width is kept for the last step, while the pushed point marks the end of the
        // first side, from which the height is measured.
        rt.numbers.assign(1, *w);
        rt.points.push_back(p0 + u * *w);
        rt.lastPoint = rt.points.back();
        return nextStep(rt, 2);
    }
    const Vec2 p1 = rt.points.back();
    const auto h = sideLength(rt, token, p1, v);
    if (!h) return rt.fail("Specify height point or enter vertical length:");
    // Same 1e-12 limit as the tolerance passed to the builder, tested here first so the message
    // can name the vertical side.
    if (!std::isfinite(*h) || std::fabs(*h) <= 1e-12) return rt.fail("RECTANGLE vertical length must be non-zero.");
    const double w = rt.numbers.front();
    const auto corners = draw::rectangleByDimensions(rt.points.front(), w, *h, plane, 1e-12);
    if (!corners)
        return rt.fail("RECTANGLE requires non-zero horizontal and vertical lengths on the current WorkPlane.");
    rt.lastPoint = (*corners)[2];
    // The signs only say which way the sides run, so the sizes are reported as absolute values.
    const std::string sizes = " | W=" + millimetres(std::fabs(w)) + " H=" + millimetres(std::fabs(*h));
    CommandReply reply = addShape(rt, *corners, true, EntityType::Polyline, "RECTANGLE created #");
    // Appended after the shape is stored, so the id directly follows '#': "RECTANGLE created #12 |
    // W=4.00 mm H=3.00 mm".
    reply.message += sizes;
    return reply;
}

// --- CIRCLE ---

std::string circlePrompt(const CommandRuntime& rt) {
    return rt.step == 1 ? "Specify radius or point on circle:" : "Specify center point:";
}

CommandReply circleStep(CommandRuntime& rt, const std::string& token) {
    if (rt.step == 0) return firstPoint(rt, token, "Specify center point:");
    const Vec2 centre = rt.points.front();
    double radius = 0.0;
    std::optional<Vec2> onCircle;
    // A number is the radius itself; a point gives its distance from the centre, so centre (1,1)
    // and point (4,5) give 5.
    if (const auto n = CommandParser::number(token)) {
        rt.rememberNumeric(*n);
        radius = *n;
    } else if ((onCircle = rt.finitePoint(token))) {
        radius = length(*onCircle - centre);
    } else {
        return rt.fail("Specify radius or point on circle:");
    }
    const auto outline = draw::circleCurve(centre, radius, kCircleSegments);
    // Zero and negative radii are not tested above; the builder refuses them, after a typed number
    // has already been remembered.
    if (!outline) return rt.fail("CIRCLE radius must be positive.");
    // With a typed radius there is no point on the circle, so lastPoint stays at the centre.
    if (onCircle) rt.lastPoint = onCircle;
    return addShape(rt, *outline, true, EntityType::Curve, "CIRCLE created #");
}

// --- ARC ---

std::string arcPrompt(const CommandRuntime& rt) {
    if (rt.step == 1) return "Specify second point on arc:";
    if (rt.step == 2) return "Specify end point:";
    return "Specify start point:";
}

CommandReply arcStep(CommandRuntime& rt, const std::string& token) {
    const auto p = rt.finitePoint(token);
    if (!p) return rt.fail(arcPrompt(rt));
    // Progress is counted by the collected points rather than by rt.step, so the list must be
    // empty when the command starts. After the push its size is also the next step: one point
    // leads to step 1, two to step 2.
    if (rt.points.size() < 2) {
        rt.points.push_back(*p);
        rt.lastPoint = *p;
        return nextStep(rt, static_cast<int>(rt.points.size()));
    }
    // A refused end point leaves the first two points, so only a new end point is asked for.
    const auto arc = draw::arc3PointCurve(rt.points[0], rt.points[1], *p, kArcLimit);
    if (!arc) return rt.fail("ARC requires three distinct non-collinear points.");
    rt.lastPoint = *p;
    return addShape(rt, *arc, false, EntityType::Curve, "ARC created #");
}

// --- REVCLOUD ---

std::string revcloudPrompt(const CommandRuntime& rt) {
    return rt.step == 1 ? "Specify opposite revision-cloud corner:" : "Specify first revision-cloud corner:";
}

CommandReply revcloudStep(CommandRuntime& rt, const std::string& token) {
    if (rt.step == 0) return firstPoint(rt, token, revcloudPrompt(rt));
    const auto p = rt.finitePoint(token);
    if (!p) return rt.fail(revcloudPrompt(rt));
    // Scallops grow with the snap spacing but not below 50: spacing 2 gives 50, spacing 8 gives
    // 80. fmax also falls back to 50 if the spacing is NaN.
    const double arcLength = std::fmax(10.0 * rt.document.snapSpacing, 50.0);
    const std::vector<Vec2> outline =
        draw::revisionCloudRectangle(rt.points.front(), *p, arcLength, kCloudSegmentsPerArc);
    // The builder signals refusal with an empty list; an accepted box has at least four scallops
    // of six points, well above 8.
    if (outline.size() < 8) return rt.fail("REVCLOUD requires a non-zero rectangular area.");
    CommandReply reply = addShape(rt, outline, true, EntityType::Curve, "REVCLOUD created #");
    // The id is cut out before more text is appended, because substr runs to the end of the
    // message.
    const std::string id = reply.message.substr(reply.message.find('#') + 1);
    reply.message += " | review snapshot queued | nominal arc " + millimetres(arcLength);
    // No snapshot is taken here: the reply carries the action and the entity id to whoever handles
    // it.
    reply.action = CommandAction::CaptureRevisionCloud;
    reply.extra = id;
    return reply;
}

}  // namespace

// None of these has a begin handler; each prompt function returns its step 0 text as the fallback.
void addShapeCommands(CommandHandlerTable& table) {
    table.add("RECTANGLE", {.step = rectangleStep, .prompt = rectanglePrompt});
    table.add("CIRCLE", {.step = circleStep, .prompt = circlePrompt});
    table.add("ARC", {.step = arcStep, .prompt = arcPrompt});
    table.add("REVCLOUD", {.step = revcloudStep, .prompt = revcloudPrompt});
}

}  // namespace ov

// BGCOLOR, GRIDCENTER, LTSCALE, CELTSCALE, PLANE and PAPER: document-wide drafting settings, and the A3
// paper sheet laid under the drawing on the working plane. A refused value changes no setting.
#include <algorithm>
#include <cmath>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "command_handlers.h"
#include "core/commands/command_parser.h"
#include "core/commands/command_runtime.h"
#include "core/document/document.h"
#include "core/geometry/ascii_text.h"
#include "core/geometry/color_hex.h"
#include "core/geometry/number_text.h"
#include "measure_text.h"
#include "object_selection.h"

namespace ov {

namespace {

// Shown again when the input is neither a hex colour nor a known word. Its choices should be kept
// in step with backgroundKeyword and backgroundPrompt.
constexpr const char* kBackgroundOptions = "BGCOLOR [Dark/Black/White/Paper/#RRGGBB]:";

// --- BGCOLOR ---

std::optional<std::uint32_t> backgroundKeyword(const std::string& word) {
    if (word == "DARK" || word == "DEFAULT") return 0x232323u;
    if (word == "BLACK") return 0x000000u;
    if (word == "WHITE") return 0xFFFFFFu;
    if (word == "PAPER" || word == "WARM") return 0xF4F1E9u;
    return std::nullopt;
}

std::string backgroundPrompt(const CommandRuntime&) { return "Background [Dark/Black/White/Paper/#RRGGBB]:"; }

CommandReply backgroundStep(CommandRuntime& rt, const std::string& token) {
    // Hex first: DEFACE is a colour, not a word.
    auto color = colorFromHex(token);
    if (!color) color = backgroundKeyword(upperAscii(token));
    if (!color) return rt.fail(kBackgroundOptions);
    // Only the low 24 bits are stored, so 0xFF232323 would become 0x232323.
    rt.document.backgroundColor = *color & 0xFFFFFFu;
    return rt.finish("Viewport background: " + colorToHex(rt.document.backgroundColor), true);
}

// --- GRIDCENTER ---

std::string gridCenterPrompt(const CommandRuntime&) { return "Specify new grid center:"; }

// Moves only the origin of the working plane; its rotation stays. PAPER places its sheet from the
// same origin.
CommandReply gridCenterStep(CommandRuntime& rt, const std::string& token) {
    const auto p = rt.finitePoint(token);
    if (!p) return rt.fail("Specify new grid center:");
    rt.document.workingPlane.origin = *p;
    return rt.finish("Grid center updated to " + mmText(p->x) + ", " + mmText(p->y), true);
}

// --- LTSCALE, CELTSCALE ---

bool isGlobalScale(const CommandRuntime& rt) { return rt.activeCommand == "LTSCALE"; }

std::string scalePrompt(const CommandRuntime& rt) {
    return isGlobalScale(rt) ? "Enter global linetype scale:" : "Enter current object linetype scale:";
}

// Serves both scales and picks the field by the active command's name.
CommandReply scaleStep(CommandRuntime& rt, const std::string& token) {
    const std::string& name = rt.activeCommand;
    const auto v = CommandRuntime::finiteNumber(token);
    // Written as a negated comparison, so that NaN would fail it as well. 0.5 passes, while 0, -1
    // and 1e-13 are refused.
    if (!v || !(*v > 1e-12)) return rt.fail(name + " must be a positive number:");
    (isGlobalScale(rt) ? rt.document.ltscale : rt.document.celtscale) = *v;
    return rt.finish(name + " = " + mmText(*v), true);
}

// --- PLANE ---

std::string planePrompt(const CommandRuntime& rt) {
    return rt.step == 0 ? "Select line id or specify origin:" : "Specify X-axis point:";
}

// The angle of a direction; halved first when the difference of two finite points overflows.
double directionAngle(Vec2 from, Vec2 to) {
    Vec2 d = to - from;
    // Halving both points keeps the direction. From x = -1e308 to 1e308 the plain difference is
    // infinite, but the halves give 1e308, and atan2 needs only the ratio of x and y.
    if (!isFinite(d)) d = to * 0.5 - from * 0.5;
    return std::atan2(d.y, d.x);
}

// Takes either one line id or two points. A token is tried as an id first, and if it names no
// reachable line it is read as a point.
CommandReply planeStep(CommandRuntime& rt, const std::string& token) {
    WorkingPlaneState& plane = rt.document.workingPlane;
    if (rt.step == 0) {
        if (const auto id = CommandParser::entityId(token); id && reachableEntity(rt.document, *id)) {
            if (const auto line = rt.document.geometry.line(*id)) {
                plane.origin = line->a;
                // The plane's X axis runs from the line's first point to its second: (0,0) to
                // (0,10) gives a quarter turn, and the reversed line gives the opposite direction.
                plane.rotation = directionAngle(line->a, line->b);
                return rt.finish("PLANE aligned to line #" + std::to_string(*id), true);
            }
        }
        const auto p = rt.finitePoint(token);
        if (!p) return rt.fail("Select a line id or specify plane origin:");
        // The origin is only remembered here. The plane is written once the second point is valid,
        // so it never holds a new origin with an old rotation.
        rt.points.assign(1, *p);
        rt.lastPoint = *p;
        // The step must advance before setPrompt, because planePrompt chooses its text from it.
        rt.step = 1;
        rt.setPrompt();
        return replyOk(rt.prompt);
    }
    const auto p = rt.finitePoint(token);
    if (!p) return rt.fail("Specify X-axis point:");
    const Vec2 origin = rt.points.front();
    plane.origin = origin;
    // Two equal points give no direction, so the rotation is set to 0.
    plane.rotation = *p == origin ? 0.0 : directionAngle(origin, *p);
    return rt.finish("PLANE updated", true);
}

// --- PAPER ---

constexpr const char* kPaperFailed = "PAPER failed to create A3 surface/layer.";
constexpr std::uint32_t kPaperGrey = 0xD8D8D8;

// The sheet and its layer are staged, so a refusal leaves the layer table as it was.
std::optional<CommandReply> beginPaper(CommandRuntime& rt) {
    Document& doc = rt.document;
    const double dpi = rt.displayDpi;
    // The sheet is sized in proportion to 96 DPI and kept between 0.25 and 8 times. 192 DPI gives
    // 840 x 594, and 960 DPI is held at 8. The negated comparison also sends NaN to 0.25.
    double scale = dpi / 96.0;
    scale = !(scale >= 0.25) ? 0.25 : std::min(scale, 8.0);
    const double w = 420.0 * scale, h = 297.0 * scale;
    const Vec2 o = doc.workingPlane.origin;
    const double r = doc.workingPlane.rotation;
    // Unit vectors along the rotated width and height. The loop starts at the origin corner and
    // runs counter-clockwise.
    const Vec2 u{std::cos(r), std::sin(r)}, v{-std::sin(r), std::cos(r)};
    const std::vector<Vec2> loop{o, o + u * w, o + u * w + v * h, o + v * h};
    for (const Vec2 p : loop)
        if (!isFinite(p)) return rt.failImmediate(kPaperFailed);

    LayerTable layers = doc.layers;
    // A second PAPER reuses the layer. Its state is then set again, since it may have been hidden
    // or recoloured meanwhile.
    std::optional<std::uint32_t> layer = layers.find("PAPER");
    if (!layer) layer = layers.create("PAPER");
    if (!layer) return rt.failImmediate(kPaperFailed);
    layers.setOn(*layer, true);
    layers.setFrozen(*layer, false);
    layers.setColor(*layer, kPaperGrey);
    layers.setPlottable(*layer, true);
    layers.moveToBottom(*layer);

    SurfaceAppearance look;
    look.kind = 1;
    look.baseColor = 0xFFFFFF;
    EntityStyle style;
    style.color = kPaperGrey;
    style.layer = *layer;
    style.flags = style_flags::kColorByLayer | style_flags::kLinetypeByLayer | style_flags::kLocked;
    style.linetype = 0;
    style.linetypeScale = 1.0f;
    std::uint64_t id = 0;
    try {
        // Adding the surface can throw, so it comes before the staged layers are stored.
        id = doc.geometry.addSurface({loop}, style, look);
    } catch (const std::logic_error&) {
        // overflow_error is a runtime_error, not a logic_error, so it needs its own handler. Other
        // exceptions pass through.
        return rt.failImmediate(kPaperFailed);
    } catch (const std::overflow_error&) {
        return rt.failImmediate(kPaperFailed);
    }

    layers.setLocked(*layer, true);
    doc.layers = std::move(layers);
    doc.selectedEntities.clear();
    // The DPI is reported as given but the scale as limited, so 960 DPI reads "x8.00".
    return rt.finish(formatText("PAPER created A3 Landscape 420 x 297 at %.2f DPI (x%.2f, world %.2f x %.2f) on locked "
                                "bottom PAPER layer (#%llu)",
                                dpi, scale, w, h, static_cast<unsigned long long>(id)),
                     true);
}

}  // namespace

// LTSCALE and CELTSCALE share their handlers, which tell them apart by name. PAPER takes no input,
// so it has only a begin handler.
void addDrawingSettingsCommands(CommandHandlerTable& table) {
    table.add("BGCOLOR", {.step = backgroundStep, .prompt = backgroundPrompt});
    table.add("GRIDCENTER", {.step = gridCenterStep, .prompt = gridCenterPrompt});
    table.add("LTSCALE", {.step = scaleStep, .prompt = scalePrompt});
    table.add("CELTSCALE", {.step = scaleStep, .prompt = scalePrompt});
    table.add("PLANE", {.step = planeStep, .prompt = planePrompt});
    table.add("PAPER", {.begin = beginPaper});
}

}  // namespace ov

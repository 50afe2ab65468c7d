// MVIEW: paper viewports onto model space, made by two corners, the whole paper, a polygon or a closed
// boundary entity, and switched on, off, locked or unlocked by id, name or ALL. `words` holds the option
// word (and LOCK's ON/OFF), `points` the corners or polygon points.
#include <string>
#include <vector>

#include "command_handlers.h"
#include "core/commands/command_parser.h"
#include "core/commands/command_runtime.h"
#include "core/document/document.h"
#include "core/document/layout_viewport_document.h"
#include "core/geometry/ascii_text.h"
#include "object_selection.h"

namespace ov {

namespace {

// An empty result means that no option was chosen, which is also the state of the two-corner
// rectangle; rt.points then tells its first corner from its second.
std::string firstWord(const CommandRuntime& rt) { return rt.words.empty() ? std::string() : rt.words.front(); }

// Reads the same words and points as mviewStep and must branch in step with it, or the question
// shown would not match how the next token is taken.
std::string mviewPrompt(const CommandRuntime& rt) {
    const std::string w = firstWord(rt);
    if (w.empty())
        return rt.points.empty() ? "MVIEW first corner or [Fit/On/Off/Lock/Polygonal/Object]:"
                                 : "MVIEW opposite corner:";
    if (w == "ON" || w == "OFF") return "MVIEW " + w + " viewport id/handle [ALL]:";
    if (w == "LOCK") return rt.words.size() < 2 ? "MVIEW LOCK [On/Off]:" : "MVIEW LOCK viewport id/handle [ALL]:";
    if (w == "OBJECT") return "MVIEW Object boundary entity id:";
    return rt.points.empty() ? "MVIEW Polygonal first point:" : "MVIEW Polygonal next point [Close]:";
}

CommandReply again(CommandRuntime& rt, bool changed) {
    rt.setPrompt();
    return replyOk(rt.prompt, changed);
}

// Every way of making a viewport ends here, so none enters the document without passing
// validation. The id is read before the move because the viewport's contents must not be relied on
// afterwards.
CommandReply addViewport(CommandRuntime& rt, LayoutViewport viewport, const std::string& label) {
    std::string message;
    if (!validateLayoutViewport(viewport, &message)) return rt.fail("MVIEW: " + message);
    const std::uint32_t id = viewport.id;
    rt.document.layoutViewports.push_back(std::move(viewport));
    return rt.finish("MVIEW " + label + " viewport #" + std::to_string(id), true);
}

// On, off, lock or unlock of one viewport named by id or handle, or of every one for ALL.
CommandReply switchViewports(CommandRuntime& rt, const std::string& token, const std::string& label,
                             void (*apply)(LayoutViewport&, bool), bool value) {
    Document& doc = rt.document;
    std::size_t count = 0;
    if (upperAscii(token) == "ALL") {
        // ALL succeeds even in a document without viewports and then reports 0, whereas a single
        // name that is not found is refused.
        for (LayoutViewport& v : doc.layoutViewports) apply(v, value);
        count = doc.layoutViewports.size();
    } else {
        LayoutViewport* v = findLayoutViewport(doc, token);
        if (!v) return rt.fail("MVIEW: viewport not found: " + token);
        apply(*v, value);
        count = 1;
    }
    return rt.finish("MVIEW " + label + " " + std::to_string(count) + " viewport(s)", true);
}

// Option words are tried before the token is read as a point. Fit completes at once, the other
// options are stored for the following tokens, and a point becomes the first corner while words
// stays empty.
CommandReply firstStep(CommandRuntime& rt, const std::string& word, const std::string& token) {
    if (word == "FIT") return addViewport(rt, makeFitLayoutViewport(rt.document), "Fit");
    if (word == "ON" || word == "OFF" || word == "LOCK") {
        rt.words.assign(1, word);
        return again(rt, false);
    }
    if (word == "POLYGONAL" || word == "P" || word == "OBJECT" || word == "O") {
        // Short and long forms are stored as one full word, so later steps compare against a
        // single spelling: both P and POLYGONAL become POLYGONAL.
        rt.words.assign(1, word.front() == 'P' ? "POLYGONAL" : "OBJECT");
        return again(rt, false);
    }
    const auto p = rt.finitePoint(token);
    if (!p) return rt.fail("MVIEW: specify first corner or [Fit/On/Off/Lock/Polygonal/Object].");
    rt.points.assign(1, *p);
    rt.lastPoint = *p;
    return again(rt, true);
}

CommandReply oppositeCorner(CommandRuntime& rt, const std::string& token) {
    const auto p = rt.finitePoint(token);
    if (!p) return rt.fail("MVIEW: specify opposite corner.");
    const Vec2 a = rt.points.front();
    // Two picks at the same place, within 1e-12, are refused before a viewport is built.
    if (length(*p - a) <= 1e-12) return rt.fail("MVIEW rectangle requires non-zero width and height.");
    return addViewport(rt, makeRectangularLayoutViewport(rt.document, a, *p), "Rectangular");
}

// Collects one point per token until Enter, C or Close. Closing with fewer than three points is
// refused and the points gathered so far are not touched here.
CommandReply polygonStep(CommandRuntime& rt, const std::string& word, const std::string& token) {
    if (word.empty() || word == "C" || word == "CLOSE") {
        if (rt.points.size() < 3) return rt.fail("MVIEW Polygonal requires at least three points.");
        const std::vector<Vec2> pts(rt.points.begin(), rt.points.end());
        return addViewport(rt, makePolygonalLayoutViewport(rt.document, pts), "Polygonal");
    }
    const auto p = rt.finitePoint(token);
    if (!p) return rt.fail("MVIEW Polygonal: specify point or Close.");
    // A repeated point (a double click) adds nothing.
    if (rt.points.empty() || length(*p - rt.points.back()) > 1e-12) rt.points.push_back(*p);
    rt.lastPoint = *p;
    return again(rt, true);
}

// The viewport is built into a local and handed over only on success, so a refused boundary leaves
// the document's list unchanged.
CommandReply objectStep(CommandRuntime& rt, const std::string& token) {
    const Document& doc = rt.document;
    const auto id = CommandParser::entityId(token);
    // A definition component has no outline of its own in paper space.
    if (!id || !doc.geometry.exists(*id) || !reachableEntity(doc, *id))
        return rt.fail("MVIEW Object requires a valid closed boundary entity id.");
    LayoutViewport viewport;
    std::string message;
    if (!makeObjectLayoutViewport(doc, *id, viewport, &message)) return rt.fail("MVIEW Object: " + message);
    return addViewport(rt, std::move(viewport), "Object");
}

// The state lives in rt.words and rt.points rather than in a step number: no word means the
// rectangle or a first answer, and a stored word sends each later token to its own handler.
CommandReply mviewStep(CommandRuntime& rt, const std::string& token) {
    const std::string word = upperAscii(token);
    const std::string w = firstWord(rt);
    if (w.empty()) return rt.points.empty() ? firstStep(rt, word, token) : oppositeCorner(rt, token);
    if (w == "ON" || w == "OFF") return switchViewports(rt, token, w, setLayoutViewportOn, w == "ON");
    if (w == "LOCK") {
        // LOCK needs two answers. The first is stored as a second word, ON or OFF, so the size of
        // words tells whether the token is that answer or the viewport to switch.
        if (rt.words.size() < 2) {
            const auto yes = yesNoOption(token);
            if (!yes) return rt.fail("MVIEW LOCK [On/Off]:");
            rt.words.push_back(*yes ? "ON" : "OFF");
            return again(rt, false);
        }
        const bool lock = rt.words[1] == "ON";
        return switchViewports(rt, token, lock ? "LOCK ON" : "LOCK OFF", setLayoutViewportLocked, lock);
    }
    if (w == "OBJECT") return objectStep(rt, token);
    // Polygonal is the one stored word left at this point; a new option needs its own branch
    // above.
    return polygonStep(rt, word, token);
}

}  // namespace

void addMviewCommand(CommandHandlerTable& table) { table.add("MVIEW", {.step = mviewStep, .prompt = mviewPrompt}); }

}  // namespace ov

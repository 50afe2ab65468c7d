// The window's one list of surfaces: painted bottom up, walked top down.

#include "app/kit/surface_stack.h"

#include <algorithm>
#include <stdexcept>
#include <unordered_map>

// X11 last: its macros must not reach the headers above.
#include <X11/X.h>

namespace ov::app {

namespace {

// A surface without an open callback counts as open at all times; one without a typing callback
// never counts as typing.
bool isOpen(const Surface& s) { return !s.open || s.open(); }
bool isTyping(const Surface& s) { return s.typing && s.typing(); }
// Its hit area, where its handlers hear the pointer: where it takes presses, else where it lies.
bool reaches(const Surface& s, int x, int y) {
    // The first area given decides alone: hit, then rect, then covers. A surface with none of the
    // three is reached everywhere.
    if (s.hit) return s.hit(x, y);
    if (s.rect) return rectContains(s.rect(), x, y);
    return !s.covers || s.covers(x, y);
}

}  // namespace

// A new surface has no place in the order yet, so painting, input and focus do nothing until
// arrange succeeds again.
void SurfaceStack::add(Surface surface) {
    surfaces_.push_back(std::move(surface));
    arranged_ = false;
}

// The list and the added surfaces must match one to one by name. A name listed twice, a surface
// not listed, two surfaces of one name and a listed name without a surface each throw.
void SurfaceStack::arrange(const std::vector<std::string_view>& topFirst) {
    std::unordered_map<std::string_view, std::size_t> place;
    for (std::size_t i = 0; i < topFirst.size(); ++i)
        if (!place.emplace(topFirst[i], i).second)
            throw std::logic_error("surface named twice in the stacking: " + std::string(topFirst[i]));
    std::vector<bool> seen(topFirst.size(), false);
    for (const Surface& s : surfaces_) {
        const auto at = place.find(s.name);
        if (at == place.end()) throw std::logic_error("surface missing from the stacking: " + s.name);
        if (seen[at->second]) throw std::logic_error("surface added twice: " + s.name);
        seen[at->second] = true;
    }
    for (std::size_t i = 0; i < topFirst.size(); ++i)
        if (!seen[i]) throw std::logic_error("no surface of that name: " + std::string(topFirst[i]));
    // Sorting waits until the checks have passed, so a throw leaves the old order and arranged_
    // untouched, and place.at finds every name.
    std::sort(surfaces_.begin(), surfaces_.end(),
              [&](const Surface& a, const Surface& b) { return place.at(a.name) < place.at(b.name); });
    arranged_ = true;
}

std::vector<std::string> SurfaceStack::names() const {
    std::vector<std::string> out;
    for (const Surface& s : surfaces_) out.push_back(s.name);
    return out;
}

void SurfaceStack::paint() const {
    if (!arranged_) return;
    // Index 0 is the topmost surface, so the reverse walk paints the lowest first and lets the
    // upper ones cover it.
    for (auto s = surfaces_.rbegin(); s != surfaces_.rend(); ++s)
        if (s->paint && isOpen(*s)) s->paint();
}

// Offers a pointer event to the open surfaces under the point, top down, until one takes it.
template <typename Call>
bool SurfaceStack::walk(int x, int y, bool buttons, const Call& call) const {
    if (!arranged_) return false;
    for (const Surface& s : surfaces_) {
        if (!isOpen(s)) continue;
        if (reaches(s, x, y) && call(s)) return true;
        // An open modal surface swallows buttons even when the point is outside it or its handler
        // declined. Motion passes buttons as false and goes on to the surfaces below.
        if (s.modal && buttons) return true;
    }
    return false;
}

bool SurfaceStack::press(const PointerEvent& e) const {
    // X11 delivers vertical wheel steps as presses of buttons 4 and 5.
    const bool wheel = e.button == Button4 || e.button == Button5;
    return walk(e.x, e.y, true, [&](const Surface& s) {
        const auto& handler = wheel ? s.wheel : s.press;
        return handler && handler(e);
    });
}

// Ignores both position and modality, so a surface can hear the release after the pointer has left
// its area.
bool SurfaceStack::release(const PointerEvent& e) const {
    if (!arranged_) return false;
    for (const Surface& s : surfaces_)
        if (s.release && isOpen(s) && s.release(e)) return true;
    return false;
}

bool SurfaceStack::motion(int x, int y, unsigned state) const {
    return walk(x, y, false, [&](const Surface& s) { return s.motion && s.motion(x, y, state); });
}

// The focused text field gets the key first; the surface's own key handler sees only what the
// field left.
bool SurfaceStack::offerKey(const Surface& s, const KeyEvent& e) const {
    if (s.focus && fieldKeys) {
        const TextField field = s.focus();
        if (field.text && field.editor && fieldKeys(field, e)) return true;
    }
    return s.key && s.key(e);
}

bool SurfaceStack::typedBelow(std::size_t at, const std::function<bool(const Surface&)>& call) const {
    for (std::size_t i = at + 1; i < surfaces_.size(); ++i) {
        const Surface& s = surfaces_[i];
        if (!isOpen(s)) continue;
        // The search ends before an Owned surface is asked, so neither it nor anything under it is
        // reached through an overlay.
        if (s.keyboard == Keyboard::Owned) return false;
        if (isTyping(s) && call(s)) return true;
    }
    return false;
}

bool SurfaceStack::key(const KeyEvent& e) const {
    if (!arranged_) return false;
    for (std::size_t i = 0; i < surfaces_.size(); ++i) {
        const Surface& s = surfaces_[i];
        if (!isOpen(s)) continue;
        if (s.keyboard == Keyboard::Overlay) {
            // A typing surface below goes first and the overlay's own handler gets the rest. The
            // key is used up either way.
            if (!typedBelow(i, [&](const Surface& below) { return offerKey(below, e); }) && s.key) s.key(e);
            return true;
        }
        if (offerKey(s, e) || s.keyboard == Keyboard::Owned) return true;
    }
    return false;
}

// Follows the same order as key, so the field reported here is the one that is offered typing
// first.
TextField SurfaceStack::focus() const {
    if (!arranged_) return {};
    for (std::size_t i = 0; i < surfaces_.size(); ++i) {
        const Surface& s = surfaces_[i];
        if (!isOpen(s)) continue;
        if (s.keyboard == Keyboard::Overlay) {
            TextField field;
            typedBelow(i, [&](const Surface& below) {
                if (below.focus) field = below.focus();
                // A field without text does not end the search; if none has text, the returned
                // field has a null text too.
                return field.text != nullptr;
            });
            return field;
        }
        if (s.focus)
            if (TextField field = s.focus(); field.text) return field;
        if (s.keyboard == Keyboard::Owned) return {};
    }
    return {};
}

bool SurfaceStack::modalOpen() const {
    return std::any_of(surfaces_.begin(), surfaces_.end(),
                       [](const Surface& s) { return isOpen(s) && (s.modal || (s.stillsChrome && s.stillsChrome())); });
}

bool SurfaceStack::covered(int x, int y) const {
    return std::any_of(surfaces_.begin(), surfaces_.end(), [x, y](const Surface& s) {
        if (!isOpen(s)) return false;
        // A covers callback has the last word, even for a modal surface, which otherwise covers
        // the whole window.
        if (s.covers) return s.covers(x, y);
        return s.modal || (s.rect && rectContains(s.rect(), x, y));
    });
}

// Lists, topmost first, what a press or wheel step could reach. The views point into the stack's
// own names, so adding or rearranging surfaces can invalidate them.
std::vector<std::string_view> SurfaceStack::at(int x, int y) const {
    std::vector<std::string_view> out;
    if (!arranged_) return out;
    for (const Surface& s : surfaces_) {
        if (!isOpen(s)) continue;
        if ((s.press || s.wheel) && reaches(s, x, y)) out.push_back(s.name);
        if (s.modal) break;
    }
    return out;
}

Hover SurfaceStack::hover(int x, int y, bool changed) {
    // The previous hovered_ has to be copied out here, before the line near the end replaces it.
    Hover h{.lit = {}, .changed = changed, .wasLit = hovered_};
    if (arranged_)
        for (const Surface& s : surfaces_)
            if (s.lit && isOpen(s) && s.lit(x, y)) h.lit.push_back(s.name);
    hovered_ = changed || !h.lit.empty();
    return h;
}

}  // namespace ov::app

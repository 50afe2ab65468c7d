#pragma once
// Helpers of the canvas painters over Xlib: the X line width of a stroke width, line segments gathered while
// the graphics context keeps its state, sent as one request instead of one call each, and whether input waits.
// Include after the X11 headers.

#include <algorithm>
#include <cstddef>
#include <span>
#include <vector>

namespace ov::linux_ui {

// A stroke of one pixel goes to X as width 0, its "thin" line: the same pixels to the eye, and an order of
// magnitude cheaper for the server than the general width-1 wide line.
inline unsigned xLineWidth(int pixels) { return pixels <= 1 ? 0u : static_cast<unsigned>(pixels); }

// A key or button event queued, or the pointer moved with a button held (a step of a pan or of another drag,
// whose frame follows the pointer), without taking any event from the queue. Hover alone does not count.
inline bool inputWaiting(Display* display) {
    if (XEventsQueued(display, QueuedAfterReading) == 0) return false;
    bool found = false;
    XEvent ignored;
    XCheckIfEvent(
        display, &ignored,
        [](Display*, XEvent* event, XPointer arg) -> Bool {
            const int type = event->type;
            const bool drag =
                type == MotionNotify && (event->xmotion.state & (Button1Mask | Button2Mask | Button3Mask)) != 0;
            if (type == KeyPress || type == ButtonPress || type == ButtonRelease || drag)
                *reinterpret_cast<bool*>(arg) = true;
            return False;
        },
        reinterpret_cast<XPointer>(&found));
    return found;
}

class SegmentBatch {
public:
    SegmentBatch(Display* display, Drawable target, GC gc) : display_(display), target_(target), gc_(gc) {}
    SegmentBatch(const SegmentBatch&) = delete;
    SegmentBatch& operator=(const SegmentBatch&) = delete;
    ~SegmentBatch() { flush(); }

    // Window coordinates already inside ±32760 (the canvas maps clamp them).
    void add(int x0, int y0, int x1, int y1) {
        segments_.push_back(
            XSegment{static_cast<short>(x0), static_cast<short>(y0), static_cast<short>(x1), static_cast<short>(y1)});
        if (segments_.size() >= kLimit) flush();
    }
    // Copied in runs, not one by one: a whole view of a large drawing adds tens of millions.
    void add(std::span<const XSegment> segments) {
        while (!segments.empty()) {
            const std::size_t room = kLimit - segments_.size();
            const std::size_t n = std::min(room, segments.size());
            segments_.insert(segments_.end(), segments.begin(), segments.begin() + static_cast<std::ptrdiff_t>(n));
            segments = segments.subspan(n);
            if (segments_.size() >= kLimit) flush();
        }
    }
    // Sends what was gathered; call before the graphics context changes or anything else is drawn.
    void flush() {
        if (segments_.empty()) return;
        XDrawSegments(display_, target_, gc_, segments_.data(), static_cast<int>(segments_.size()));
        segments_.clear();
    }

private:
    static constexpr std::size_t kLimit = 4096;
    Display* display_;
    Drawable target_;
    GC gc_;
    std::vector<XSegment> segments_;
};

}  // namespace ov::linux_ui

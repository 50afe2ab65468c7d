// The busy runner: a long file task on a thread of its own while the UI thread shows the busy indicator over
// a frozen copy of the last frame, reading no input. Input that arrives meanwhile stays queued on the X
// connection and is handled, in order, once the task has ended.

#include <cerrno>
#include <cmath>
#include <ctime>
#include <exception>
#include <system_error>

#include "app/flows/flows.h"
#include "util/workers/beside.h"

// X11 last: its macros must not reach the headers above.
#include <X11/Xlib.h>
#include <X11/keysym.h>

using ov::app::Flows;

namespace {

// The task itself, its exception turned into its text, so a failed task never takes the window with it.
std::optional<std::string> callCaught(void (*call)(void*), void* task) {
    try {
        call(task);
        return std::nullopt;
    } catch (const std::exception& e) {
        return std::string(e.what());
    } catch (...) {
        return std::string("unknown exception");
    }
}

// 32 ms, slept again for the rest when a signal cuts it short.
void sleepFrame() {
    timespec left{0, 32000000};
    while (::nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

// An Escape pressed in the window, or the window manager's request to close it.
Bool stopRequest(Display*, XEvent* event, XPointer closeAtom) {
    if (event->type == KeyPress) return XLookupKeysym(&event->xkey, 0) == XK_Escape ? True : False;
    return event->type == ClientMessage &&
                   static_cast<Atom>(event->xclient.data.l[0]) == *reinterpret_cast<Atom*>(closeAtom)
               ? True
               : False;
}

class BusyFlag {
public:
    explicit BusyFlag(bool& flag) : flag_(flag), was_(flag) { flag_ = true; }
    ~BusyFlag() { flag_ = was_; }
    BusyFlag(const BusyFlag&) = delete;
    BusyFlag& operator=(const BusyFlag&) = delete;

private:
    bool& flag_;
    bool was_;
};

}  // namespace

bool Flows::toggleBusyIndicator() {
    flowsState.busyIndicatorEnabled = !flowsState.busyIndicatorEnabled;
    return flowsState.busyIndicatorEnabled;
}

std::optional<std::string> Flows::runBusyTask(const std::string& label, void (*call)(void*), void* task) {
    const BusyFlag busy(flowsState.busy);
    // 1. Switched off, or nothing to paint into: inline, nothing painted.
    if (!flowsState.busyIndicatorEnabled || !paintState.backBuffer || !host.display || !host.window || !host.gc)
        return callCaught(call, task);
    // 2. The frame the task starts from.
    host.draw(false);
    Display* display = host.display;
    const Pixmap back = paintState.backBuffer;
    if (!back) return callCaught(call, task);
    const unsigned w = static_cast<unsigned>(paintState.backBufferWidth);
    const unsigned h = static_cast<unsigned>(paintState.backBufferHeight);
    // 3-4. Its frozen copy.
    const Pixmap frozen =
        XCreatePixmap(display, host.window, w, h, static_cast<unsigned>(DefaultDepth(display, host.screen)));
    if (!frozen) return callCaught(call, task);
    XCopyArea(display, back, frozen, host.gc, 0, 0, w, h, 0, 0);
    // 5. The task's own thread; when none can be started the task runs here instead.
    std::optional<std::string> thrown;
    ov::Beside done;
    try {
        done.start([&thrown, call, task] { thrown = callCaught(call, task); });
    } catch (const std::system_error&) {
        XFreePixmap(display, frozen);
        paintState.drawTarget = back;
        return callCaught(call, task);
    }
    // 6. Frames until it has ended: the frozen picture, the indicator, the next phase. A task that can stop is
    // asked to by an Escape or a close of the window; the close goes back to the queue for its turn after.
    Atom close = XInternAtom(display, "WM_DELETE_WINDOW", False);
    std::optional<XEvent> closeRequest;
    while (!done.idle()) {
        XEvent stop;
        if (flowsState.busyCancellable &&
            XCheckIfEvent(display, &stop, stopRequest, reinterpret_cast<XPointer>(&close))) {
            flowsState.busyCancel.store(true);
            if (stop.type == ClientMessage) closeRequest = stop;
        }
        XCopyArea(display, frozen, back, host.gc, 0, 0, w, h, 0, 0);
        paintState.drawTarget = back;
        painter.drawBusyTorus(label);
        paintState.busyPhase = std::fmod(paintState.busyPhase + 0.045, 1000.0);
        XCopyArea(display, back, host.window, host.gc, 0, 0, w, h, 0, 0);
        XFlush(display);
        sleepFrame();
    }
    if (closeRequest) XPutBackEvent(display, &*closeRequest);
    // 7-8.
    done.get();
    XFreePixmap(display, frozen);
    paintState.drawTarget = back;
    return thrown;
}

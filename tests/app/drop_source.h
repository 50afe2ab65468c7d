#pragma once
// A small XDND source on a second connection to the test's X server, for drops onto an App in process.

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include "app/shell/app.h"

// X11 last: its macros must not reach the headers above.
#include <X11/Xlib.h>

namespace ov::app_test {

// A small XDND source on a second connection: it offers a URI list and answers the conversion.
class DropSource {
public:
    DropSource(const std::string& display, unsigned long target) : target_(target) {
        d_ = XOpenDisplay(display.c_str());
        window_ = XCreateSimpleWindow(d_, DefaultRootWindow(d_), 0, 0, 10, 10, 0, 0, 0);
        XSetSelectionOwner(d_, XInternAtom(d_, "XdndSelection", False), window_, CurrentTime);
        XSync(d_, False);
    }
    ~DropSource() {
        XDestroyWindow(d_, window_);
        XCloseDisplay(d_);
    }
    void send(const char* type, long l1, long l2, long l3 = 0, long l4 = 0) {
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = target_;
        e.xclient.message_type = XInternAtom(d_, type, False);
        e.xclient.format = 32;
        e.xclient.data.l[0] = static_cast<long>(window_);
        e.xclient.data.l[1] = l1;
        e.xclient.data.l[2] = l2;
        e.xclient.data.l[3] = l3;
        e.xclient.data.l[4] = l4;
        XSendEvent(d_, target_, False, NoEventMask, &e);
        XSync(d_, False);
    }
    long uriList() { return static_cast<long>(XInternAtom(d_, "text/uri-list", False)); }
    long copy() { return static_cast<long>(XInternAtom(d_, "XdndActionCopy", False)); }
    // Answers pending requests with the list; the reply of the given XDND type when one arrived.
    std::optional<XClientMessageEvent> serve(const std::string& list, const char* awaited) {
        const Atom want = XInternAtom(d_, awaited, False);
        while (XPending(d_) > 0) {
            XEvent e;
            XNextEvent(d_, &e);
            if (e.type == SelectionRequest) {
                const XSelectionRequestEvent& r = e.xselectionrequest;
                XChangeProperty(d_, r.requestor, r.property, r.target, 8, PropModeReplace,
                                reinterpret_cast<const unsigned char*>(list.data()), static_cast<int>(list.size()));
                XEvent n{};
                n.xselection.type = SelectionNotify;
                n.xselection.requestor = r.requestor;
                n.xselection.selection = r.selection;
                n.xselection.target = r.target;
                n.xselection.property = r.property;
                n.xselection.time = r.time;
                XSendEvent(d_, r.requestor, False, NoEventMask, &n);
                XSync(d_, False);
            } else if (e.type == ClientMessage && e.xclient.message_type == want) {
                return e.xclient;
            }
        }
        return std::nullopt;
    }

private:
    Display* d_ = nullptr;
    Window window_ = 0;
    unsigned long target_ = 0;
};

// Drives the App and the source until the source sees the awaited reply.
inline std::optional<XClientMessageEvent> awaitDropReply(App& app, DropSource& source, const std::string& list,
                                                         const char* type) {
    for (int i = 0; i < 200; ++i) {
        XSync(app.display, False);
        while (XPending(app.display) > 0) app.loopTurn();
        if (auto reply = source.serve(list, type)) return reply;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return std::nullopt;
}

// A whole drop of the list at window pixel (100, 100): enter, position (the App must accept), drop; the
// finishing reply.
inline std::optional<XClientMessageEvent> dropUriList(App& app, const std::string& display, const std::string& list) {
    DropSource source(display, app.window);
    source.send("XdndEnter", 5L << 24, source.uriList());
    source.send("XdndPosition", 0, (100 << 16) | 100, CurrentTime, source.copy());
    const auto status = awaitDropReply(app, source, list, "XdndStatus");
    EXPECT_TRUE(status && status->data.l[1] == 1);
    source.send("XdndDrop", 0, CurrentTime);
    return awaitDropReply(app, source, list, "XdndFinished");
}

}  // namespace ov::app_test

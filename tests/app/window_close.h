#pragma once
// Asks a window of the program under test to close as a window manager does: WM_DELETE_WINDOW through
// WM_PROTOCOLS, sent from a connection of its own.

#include <gtest/gtest.h>

#include <string>

// X11 last: its macros must not reach the headers above.
#include <X11/Xlib.h>

namespace ov::app_test {

inline void requestWindowClose(const std::string& displayName, unsigned long id) {
    Display* d = XOpenDisplay(displayName.c_str());
    ASSERT_NE(d, nullptr);
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = id;
    e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(d, id, False, NoEventMask, &e);
    XFlush(d);
    XCloseDisplay(d);
}

}  // namespace ov::app_test

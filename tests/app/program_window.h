#pragma once
// The window of the program under test, seen from the test's own X connection: the layout the program computes
// at start-up, and a close request as a window manager sends it.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>

#include "app/kit/ui_settings.h"
#include "app/kit/window_layout.h"
#include "test_support/child_process.h"

// X11 last: its macros must not reach the headers above.
#include <X11/Xlib.h>

namespace ov::app_test {

// A stand-in for the desktop's file dialog: <folder>/fake-bin/zenity running the shell body. Returns the
// folder to put first on the program's PATH.
inline std::filesystem::path writeFakeZenity(const std::filesystem::path& folder, const std::string& body) {
    const std::filesystem::path bin = folder / "fake-bin";
    std::filesystem::create_directories(bin);
    const std::filesystem::path script = bin / "zenity";
    {
        std::ofstream out(script, std::ios::trunc);
        out << "#!/bin/sh\n" << body << "\n";
    }
    using std::filesystem::perms;
    std::filesystem::permissions(script, perms::owner_all | perms::group_exec | perms::others_exec);
    return bin;
}

// Waits until the status trace shows text (with `prefix`, a line beginning with it) after position `taken` of
// the program's error stream (then `taken` moves past that line, and `shown` holds it); false when the limit
// passes or the program ends first.
template <class Program>
bool statusTracedAfter(Program& gui, std::size_t& taken, const std::string& text, std::chrono::milliseconds limit,
                       bool prefix = false, std::string* shown = nullptr) {
    const std::string head = "[Orvaline status] ";
    const std::string line = head + text + (prefix ? "" : "\n");
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        const std::string trace = gui.err();
        const std::size_t at = trace.find(line, taken);
        // A line still being written is read again once it has ended.
        const std::size_t end = at == std::string::npos ? at : trace.find('\n', at);
        if (end != std::string::npos) {
            taken = end + 1;
            if (shown) *shown = trace.substr(at + head.size(), end - at - head.size());
            return true;
        }
        if (gui.exited()) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// Whether OCR text holds a phrase, blanks left out of both (OCR splits and joins words of small faces).
inline bool readsIgnoringBlanks(std::string text, std::string phrase) {
    for (std::string* s : {&text, &phrase}) s->erase(std::remove_if(s->begin(), s->end(), ::isspace), s->end());
    return text.find(phrase) != std::string::npos;
}

// The layout of a program started on this display (its DPI, the default window size) with these settings,
// the rulers shown or not.
inline WindowLayout defaultWindowLayout(const std::string& displayName,
                                        const ov::ui_common::DisplayUiSettings& settings = {}, bool rulersOn = false) {
    Display* d = XOpenDisplay(displayName.c_str());
    EXPECT_NE(d, nullptr);
    LayoutInputs in;
    in.settings = settings;
    in.rulersOn = rulersOn;
    if (d) {
        in.dpi = ov::linux_ui::detectX11Dpi(DisplayWidth(d, 0), DisplayHeight(d, 0), DisplayWidthMM(d, 0),
                                            DisplayHeightMM(d, 0));
        XCloseDisplay(d);
    }
    return computeWindowLayout(in);
}

// The program's window from its start-up trace (the first frame's window line); 0 before that line.
inline unsigned long tracedWindowId(const std::string& trace) {
    std::smatch m;
    if (!std::regex_search(trace, m, std::regex("stage=first-frame id=0x([0-9a-f]+)"))) return 0;
    return std::stoul(m[1].str(), nullptr, 16);
}

// WM_DELETE_WINDOW through WM_PROTOCOLS, sent from a connection of its own.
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
    // The window may be gone already, its program on the way out: asking again is then no error of the test.
    const XErrorHandler previous = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    XSendEvent(d, id, False, NoEventMask, &e);
    XSync(d, False);
    XSetErrorHandler(previous);
    XCloseDisplay(d);
}

// Asks the program to close as a window manager does and answers the question about unsaved drawings with D
// (discard), again and again until it has ended: on a loaded machine the question may come late, and a D
// sent before it only lands in the command line. The exit status; -1 when it still runs after the limit.
inline int closeDiscarding(ov::testing::Child& gui, const std::string& displayName, unsigned long id,
                           const std::map<std::string, std::string>& env,
                           std::chrono::milliseconds limit = std::chrono::seconds(60)) {
    ov::testing::eventually(
        [&] {
            if (gui.exited()) return true;
            requestWindowClose(displayName, id);
            if (gui.wait(std::chrono::milliseconds(300)) >= 0) return true;
            ov::testing::runTool({"xdotool", "key", "--window", std::to_string(id), "d"}, env);
            return gui.wait(std::chrono::milliseconds(300)) >= 0;
        },
        std::chrono::milliseconds(0), limit);
    return gui.exited() ? gui.wait(std::chrono::milliseconds(0)) : -1;
}

}  // namespace ov::app_test

// Window diagnostics on standard error: the window-state line and the start-up frame capture.

#include "app/shell/app.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/kit/review_png.h"
#include "app/kit/startup_trace.h"

namespace {

// The channel of one pixel under a visual mask, scaled to 0..255; a zero mask gives 0.
unsigned channel(unsigned long pixel, unsigned long mask) {
    // A zero mask has no set bit for the loop below to find, so the loop would never end, and the
    // division would be by zero.
    if (mask == 0) return 0;
    // Moves mask and pixel down together until the mask's lowest set bit is bit 0. Mask 0xF800
    // with pixel 0x8000 becomes mask 31 and value 16 after eleven shifts, and 16 * 255 / 31 gives
    // 131; a full channel gives exactly 255.
    while ((mask & 1) == 0) {
        mask >>= 1;
        pixel >>= 1;
    }
    return static_cast<unsigned>((pixel & mask) * 255 / mask);
}

}  // namespace

// Gathers what the X server and the window manager report about the window into one line, marked
// with the caller's stage. It only reads state.
void App::traceWindowState(const char* stage) {
    if (!startupTraceEnabled() || !display || !window) return;
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, window, &attributes)) return;
    int rootX = 0;
    int rootY = 0;
    Window child = 0;
    // The position in the attributes is relative to the parent, which under a reparenting window
    // manager is its frame. Translating the window's own origin to the root gives the place on the
    // screen.
    XTranslateCoordinates(display, window, attributes.root, 0, 0, &rootX, &rootY, &child);
    const Window root = attributes.root;
    const auto wmCheck = windowProperty(root, "_NET_SUPPORTING_WM_CHECK", XA_WINDOW);
    const auto active = windowProperty(root, "_NET_ACTIVE_WINDOW", XA_WINDOW);
    const auto currentDesktop = windowProperty(root, "_NET_CURRENT_DESKTOP", XA_CARDINAL);
    const auto windowDesktop = windowProperty(window, "_NET_WM_DESKTOP", XA_CARDINAL);
    // True asks for the atom only if it already exists, so the trace does not create it. Without
    // the atom no window can carry the property, and the state stays empty.
    const Atom wmStateType = XInternAtom(display, "WM_STATE", True);
    const auto wmState = wmStateType ? windowProperty(window, "WM_STATE", wmStateType) : std::vector<unsigned long>{};
    const auto states = windowProperty(window, "_NET_WM_STATE", XA_ATOM);
    auto first = [](const std::vector<unsigned long>& v) {
        return v.empty() ? std::string("-1") : std::to_string(v.front());
    };
    const char* map = attributes.map_state == IsViewable     ? "viewable"
                      : attributes.map_state == IsUnviewable ? "unviewable"
                                                             : "unmapped";
    char id[32];
    std::snprintf(id, sizeof id, "%lx", static_cast<unsigned long>(window));
    std::string line = std::string("[Orvaline window] stage=") + stage + " id=0x" + id + " map=" + map;
    line += " root-position=" + std::to_string(rootX) + "," + std::to_string(rootY);
    line += " size=" + std::to_string(attributes.width) + "x" + std::to_string(attributes.height);
    line += " screen=" + std::to_string(screenWidth) + "x" + std::to_string(screenHeight);
    line += std::string(" override-redirect=") + (attributes.override_redirect ? "1" : "0");
    line += std::string(" wm-present=") + (wmCheck.empty() ? "0" : "1");
    line += std::string(" active=") + (!active.empty() && active.front() == window ? "1" : "0");
    line += " current-desktop=" + first(currentDesktop) + " window-desktop=" + first(windowDesktop) +
            " wm-state=" + first(wmState) + " states=";
    for (const unsigned long atom : states) {
        char* name = XGetAtomName(display, static_cast<Atom>(atom));
        if (!name) continue;
        line += name;
        line += ",";
        XFree(name);
    }
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
}

// Writes the back buffer, not the window on the screen, so windows lying over this one do not show
// in the picture. It runs only when the variable names a path and a back buffer exists.
void App::captureStartupFrame() {
    const char* path = std::getenv("ORVALINE_STARTUP_CAPTURE");
    if (!path || !*path || !paintState.backBuffer) return;
    XImage* image = XGetImage(display, paintState.backBuffer, 0, 0, static_cast<unsigned>(windowWidth),
                              static_cast<unsigned>(windowHeight), AllPlanes, ZPixmap);
    if (!image) return;
    const Visual* visual = DefaultVisual(display, screen);
    // Three bytes a pixel, rows top down with no padding. The sizes are widened before multiplying
    // so the product is not formed in int.
    std::vector<unsigned char> rgb(static_cast<std::size_t>(windowWidth) * static_cast<std::size_t>(windowHeight) * 3);
    std::size_t k = 0;
    for (int y = 0; y < windowHeight; ++y) {
        for (int x = 0; x < windowWidth; ++x) {
            const unsigned long pixel = XGetPixel(image, x, y);
            rgb[k++] = static_cast<unsigned char>(channel(pixel, visual->red_mask));
            rgb[k++] = static_cast<unsigned char>(channel(pixel, visual->green_mask));
            rgb[k++] = static_cast<unsigned char>(channel(pixel, visual->blue_mask));
        }
    }
    XDestroyImage(image);
    std::string error;
    if (ov::linux_ui::writeReviewPng(path, static_cast<unsigned>(windowWidth), static_cast<unsigned>(windowHeight), rgb,
                                     &error))
        std::fprintf(stderr, "[Orvaline window] own-frame-capture=%s\n", path);
    else
        std::fprintf(stderr, "[Orvaline window] capture-error=%s\n", error.c_str());
    std::fflush(stderr);
}

void App::traceStatus() {
    // Static, so the environment is read once, at the first call, and later changes to it have no
    // effect.
    static const bool enabled = std::getenv("ORVALINE_STATUS_TRACE") != nullptr;
    if (!enabled || tracedStatus == statusText) return;
    tracedStatus = statusText;
    std::fprintf(stderr, "[Orvaline status] %s\n", statusText.c_str());
}

void App::traceScene() {
    static const bool enabled = std::getenv("ORVALINE_STATUS_TRACE") != nullptr;
    if (!enabled || !display) return;
    // Waits until the server has handled every request sent so far, so the time since sceneStarted
    // includes its drawing and not just the queuing.
    XSync(display, False);
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - canvasState.sceneStarted).count();
    std::fprintf(stderr, "[Orvaline frame] scene %.1f ms\n", ms);
}

void App::traceFrame(const XEvent& event, std::chrono::steady_clock::time_point taken) {
    static const bool enabled = std::getenv("ORVALINE_STATUS_TRACE") != nullptr;
    if (!enabled || !display) return;
    // The frame counts as shown once the server has drawn it.
    XSync(display, False);
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - taken).count();
    // Only a button press is told apart; any other event type is labelled as a key.
    const std::string what = event.type == ButtonPress ? "button " + std::to_string(event.xbutton.button) : "key";
    std::fprintf(stderr, "[Orvaline frame] %s %.1f ms\n", what.c_str(), ms);
}

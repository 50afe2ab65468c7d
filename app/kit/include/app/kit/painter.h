#pragma once
// The widget kit's painter over the draw target: UI fonts and text, colours and themes, control surfaces with
// their hover motion, icons, text fields, sliders and the chrome's decorations. Every part above paints
// through it.

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/kit/host.h"
#include "app/kit/icons.h"
#include "app/kit/motion.h"
#include "app/kit/theme.h"
#include "app/kit/ui_settings.h"
#include "app/kit/utf8_text_edit.h"
#include "app/kit/window_layout.h"

// Parses a colour name such as "#F6F3EB" and allocates it; the black pixel of the default screen when parsing
// or allocation fails.
unsigned long allocColor(Display* display, Colormap colormap, const char* name);

namespace ov::app {

// The painter's own state: the draw target, the paint caches, control motion, fonts, colours, display
// settings with the layout metrics, and the themes.
struct PaintState {
    // One allocated Xft colour (an XftColor: pixel and 16-bit channels).
    struct CachedXftColor {
        unsigned long pixel = 0;
        unsigned short red = 0, green = 0, blue = 0, alpha = 0;
    };

    // 5. Back buffer group.
    Pixmap backBuffer = 0;
    Pixmap scenePixmap = 0;
    // The canvas's second and third scene images: the exact scene a preview is made from, and the one being
    // painted (or a region's scratch).
    Pixmap basePixmap = 0;
    Pixmap sparePixmap = 0;
    Drawable drawTarget = 0;
    int backBufferWidth = 0;
    int backBufferHeight = 0;
    cairo_surface_t* chromeSurface = nullptr;  // cairo Xlib surface over chromeDrawable
    cairo_t* chromeContext = nullptr;
    Drawable chromeDrawable = 0;  // the target chromeSurface was made for; 0 when none

    // 6. Paint caches: red, green and blue (0..1) of X pixels for cairo.
    std::unordered_map<unsigned long, std::array<double, 3>> pixelRgbCache;
    // Stamps: icons and control faces drawn once into pictures of their own with an alpha channel (kept by the X
    // server) and composited where they are painted, since anti-aliased drawing costs far more than a composite
    // and the chrome repaints the same few shapes every frame. At most kStampLimit; all dropped with the
    // drawing target.
    struct StampKey {
        std::uint32_t kind = 0;  // 1 icon, 2 control face
        std::int32_t width = 0, height = 0;
        std::uint64_t a = 0, b = 0, c = 0, d = 0;  // what else the picture depends on
        friend bool operator==(const StampKey&, const StampKey&) = default;
    };
    struct StampKeyHash {
        std::size_t operator()(const StampKey& k) const;
    };
    static constexpr std::size_t kStampLimit = 768;
    std::unordered_map<StampKey, cairo_surface_t*, StampKeyHash> stamps;

    // 8. Hover motion per control, keyed by the control's identifier with each byte widened; never removed.
    std::unordered_map<std::wstring, ov::ui_common::ControlMotion> controlMotion;

    // 9. Fonts.
    XftDraw* xftDraw = nullptr;
    void* coreFont = nullptr;  // XFontStruct* (Xlib's struct has no tag to declare it by); legacy fallback only
    XFontSet coreFontSet = nullptr;
    XftFont* uiFont = nullptr;
    XftFont* uiSmallFont = nullptr;
    XftFont* uiBoldFont = nullptr;
    XftFont* uiSmallBoldFont = nullptr;
    std::unordered_map<unsigned long, CachedXftColor> xftColors;
    std::string uiFontFamily = "X11 core fixed";
    bool uiFontIsHalden = false;
    bool privateFontsRegistered = false;

    // 10. Chrome colours: the 22 start-up slots (index 0 is slot 1), then every colour allocated by RGB.
    std::array<unsigned long, 22> chromePixels{};
    std::unordered_map<std::uint32_t, unsigned long> rgbPixelCache;
    // Theme roles; until the themes apply a palette they hold the start-up slots of the light theme.
    unsigned long windowPixel = 0;
    unsigned long panelPixel = 0;  // the chrome colour
    unsigned long controlPixel = 0;
    unsigned long textPixel = 0;
    unsigned long mutedPixel = 0;
    unsigned long accentPixel = 0;
    unsigned long highlightPixel = 0;
    unsigned long surfacePixel = 0;
    unsigned long bevelDarkPixel = 0;   // the border mixed 20 % toward grey 41
    unsigned long bevelLightPixel = 0;  // the panel colour mixed 60 % toward white
    unsigned long shadowPixel = 0;      // under side panels: the border mixed 35 % toward black
    bool darkTheme = false;
    unsigned long canvasPixel = 0;  // fixed "#232323", never themed

    // 12. Display settings and the layout metrics.
    ov::ui_common::DisplayUiSettings displaySettings;
    UiMetrics metrics;

    // 31. Theme state.
    bool realtimeThemeEnabled = false;
    std::chrono::steady_clock::time_point realtimeThemeDeadline{};
    bool realtimeThemeActive = false;  // the enabled flag as of the last refresh
    double realtimeWash = 0.0;         // twilight weight 0..1
    double realtimeSunAltitude = 0.0;  // degrees, at the last refresh
    ov::ui_common::ThemeMode themeMode = ov::ui_common::ThemeMode::Light;
    ov::ui_common::Palette palette = ov::ui_common::kLightPalette;  // the palette shown now
    ov::ui_common::LogDampedThemeSpring themeSpring;
    std::chrono::steady_clock::time_point themeLastTick{};
    bool themeTransitionActive = false;

    double busyPhase = 0.0;  // advanced by the busy runner after each busy frame
};

// The painter over the host's window and its own state; the shell owns both.
class Painter {
public:
    Painter(Host& host, PaintState& paintState) : host(host), paintState(paintState) { registerSurfaces(); }
    Painter(const Painter&) = delete;
    Painter& operator=(const Painter&) = delete;

    Host& host;
    PaintState& paintState;

    // The kit's part of a refresh: the display settings reread over the current screen; the read's error,
    // empty when the file applied.
    std::string refreshStep();

    // UI fonts.
    void reloadFonts();
    void releaseFonts();
    void clearXftColors();
    XftFont* openUiFont(float size, bool small, bool bold);
    std::vector<std::filesystem::path> privateUiFontPaths() const;
    static bool isHaldenFamily(const std::string& name);
    // The Xft colour of an X pixel from the cache, allocated on a miss (the cache is emptied first when it
    // already holds 128 colours); null when the pixel cannot be queried or allocated.
    const PaintState::CachedXftColor* xftColorFor(unsigned long pixel);

    // Widget surfaces and controls. Rounded shapes and bevels go through the cairo context on the drawing
    // target; fillPlain is plain Xlib. Every cairo operation paints nothing when no context can be made.
    cairo_t* vectorChrome();
    void vectorColor(cairo_t* context, unsigned long pixel);
    void fillPlain(const Rect& r, unsigned long pixel);
    // The rounded fill and outline of fill and stroke on a given cairo context.
    void fillShape(cairo_t* context, const Rect& r, unsigned long pixel);
    void strokeShape(cairo_t* context, const Rect& r, unsigned long pixel);
    void fill(const Rect& r, unsigned long pixel);
    void stroke(const Rect& r, unsigned long pixel);
    void vectorBevel(cairo_t* context, const Rect& r, bool pressed);
    void directionalTopFrame(const Rect& r, bool fromTop);
    // border 0: the accent outline when active, else the theme border.
    void drawControlSurface(const Rect& r, unsigned long fill, bool active, bool pressed, unsigned long border);
    // The rectangle to paint a control in this frame: grown by up to 2 % around its centre while hovered,
    // shrunk by 3.5 % while pressed.
    Rect controlVisualRect(const Rect& r, const std::string& id, bool hovered, bool pressed = false);
    void drawMotionSurface(const Rect& r, const Rect& visual, unsigned long fill, bool active, unsigned long border);
    bool controlHit(const Rect& r, int x, int y) const;
    // The corner radius of controls: 8 × the UI scale.
    float controlCornerRadius() const { return 8.0f * paintState.metrics.scale; }

    // Vector icons: the kind's strokes centred in the rectangle in one colour; a kind without a glyph draws
    // nothing.
    void drawIcon(ov::ui_common::IconKind kind, const Rect& r, unsigned long pixel);

    // UI text: drawn at a baseline point, measured as drawn, fitted into a rectangle (align 1 centre, 2 right,
    // else left; margin × UI scale each side; cut with "..." on a character boundary when too wide).
    void text(int x, int y, const std::string& s, unsigned long pixel, bool small, bool bold = false);
    int textW(const std::string& s, bool small, bool bold = false) const;
    void textRect(const Rect& r, const std::string& s, unsigned long pixel, bool small, int align, float margin,
                  bool bold = false);
    // The letter spacing in pixels from the text tracking setting; 0 when it counts as off.
    double textTrackingPixels() const;

    // A one-line field: the bytes [begin, end) of the text scrolled so the caret stays in view, with the
    // selection and the caret.
    void drawTextEditor(const Rect& r, const std::string& text, ov::ui_common::Utf8TextEdit& edit, std::size_t begin,
                        std::size_t end);

    // Themes: pixels from the palette shown now, the animated switch, the transition step, the realtime wash.
    void applyCurrentTheme();
    unsigned long borderColor() const;
    void setTheme(ov::ui_common::ThemeMode mode);
    void updateThemeTransition();
    void updateRealtimeTheme();

    // Display sliders, the busy indicator, the program icon and the realtime wash over the chrome.
    void drawSlider(const Rect& r, double value, double min, double max, const std::string& label);
    void setSliderFromX(int slider, int x);
    void drawBusyTorus(const std::string& label);
    void drawBrandIcon(int x, int y, int size);
    void drawRealtimeChromeWash();
    // The kit's surface of the window: the realtime wash over the chrome.
    void registerSurfaces();

    // Paints the picture of key (width × height, drawn once by draw at the origin of a transparent surface) at
    // (x, y); false when no picture can be made, and the caller draws directly.
    bool stamp(const PaintState::StampKey& key, int x, int y, const std::function<void(cairo_t*)>& draw);
    // Drops every stamp (before the drawing target or the connection goes).
    void releaseStamps();

    // The X pixel of a 0xRRGGBB colour, allocated once and cached; the text pixel when allocation fails.
    unsigned long rgbPixel(std::uint32_t rgb);
    // Red, green and blue (0..1) of an X pixel, queried once and cached.
    const std::array<double, 3>& pixelRgb(unsigned long pixel);
};

}  // namespace ov::app

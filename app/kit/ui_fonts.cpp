// The UI fonts: the program's own family when its files ship beside the program, else a family that can
// show Hangul, else "sans"; the legacy core font only when Xft gives nothing.

#include "app/kit/painter.h"

#include <unistd.h>

#include <X11/Xft/Xft.h>
#include <X11/Xlib.h>
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <system_error>

#include "app/kit/startup_trace.h"
#include "app/kit/ui_settings.h"
#include "ui_font_files.h"

using ov::app::Painter;

namespace fs = std::filesystem;

namespace {

// Spellings of the own family, tried in order before any fallback.
constexpr const char* kFamilyAliases[] = {"Halden Gothic", "Halden Gothic Regular", "HaldenGothic"};
// In order of preference; the last is fontconfig's generic family.
constexpr const char* kFallbackFamilies[] = {"Noto Sans CJK KR", "Noto Sans KR", "Noto Sans", "sans"};

// Changes ASCII letters only, whatever the locale; the bytes of other UTF-8 characters stay as
// they are.
std::string lower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

}  // namespace

// Compares without case, spaces or ASCII punctuation, so "HALDEN-Gothic" becomes "haldengothic"
// and matches. The Hangul spelling is looked for in the untouched name.
bool Painter::isHaldenFamily(const std::string& name) {
    std::string normal;
    for (const char ch : name) {
        // The character functions need a non-negative value, and a plain char may be negative for
        // UTF-8 bytes.
        const unsigned char c = static_cast<unsigned char>(ch);
        if (c >= 0x80)
            normal += ch;
        else if (std::isalnum(c))
            normal += static_cast<char>(std::tolower(c));
    }
    return normal.find("halden") != std::string::npos || name.find("할데른") != std::string::npos;
}

// A folder that cannot be determined stays empty, and the search then skips its group. The second
// call can reuse ec because a successful call clears it.
std::vector<fs::path> Painter::privateUiFontPaths() const {
    std::optional<fs::path> program;
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (!ec && !exe.empty()) program = exe.parent_path();
    std::optional<fs::path> working;
    const fs::path w = fs::current_path(ec);
    if (!ec) working = w;
    return ov::linux_ui::findPrivateUiFontFiles(program, working);
}

namespace ov::linux_ui {

std::vector<fs::path> findPrivateUiFontFiles(const std::optional<fs::path>& programFolder,
                                             const std::optional<fs::path>& workingFolder) {
    std::vector<fs::path> candidates;
    if (programFolder && !programFolder->empty()) {
        const fs::path& p = *programFolder;
        const fs::path q = p.parent_path();
        // For P = /opt/app the search starts at /opt/app/assets/fonts/win-linux and ends this
        // group at /opt/assets/fonts. Within each base the platform folders come before the base
        // itself.
        for (const fs::path& base : {p / "assets" / "fonts", p / "fonts", q / "assets" / "fonts"}) {
            candidates.push_back(base / "win-linux");
            candidates.push_back(base / "macos");
            candidates.push_back(base);
        }
    }
    if (workingFolder && !workingFolder->empty()) {
        const fs::path base = *workingFolder / "assets" / "fonts";
        candidates.push_back(base / "win-linux");
        candidates.push_back(base / "macos");
        candidates.push_back(base);
    }
    for (const fs::path& folder : candidates) {
        std::error_code dirError;
        // The error_code form makes a missing or unreadable folder a skipped candidate instead of
        // an exception.
        if (!fs::is_directory(folder, dirError)) continue;
        std::vector<fs::path> found;
        fs::directory_iterator it(folder, dirError);
        // A folder whose listing fails part-way keeps what it listed; the search never leaves the UI without
        // fonts, since the fallback families follow.
        for (; !dirError && it != fs::directory_iterator(); it.increment(dirError)) {
            std::error_code statusError;
            if (!it->is_regular_file(statusError)) continue;
            const std::string ext = lower(it->path().extension().string());
            if (ext != ".ttf" && ext != ".otf" && ext != ".ttc") continue;
            // The text may stand anywhere in the name but needs its hyphen:
            // "HaldenGothic-Bold.TTF" passes, "HaldenGothic.ttf" does not.
            if (lower(it->path().filename().string()).find("haldengothic-") == std::string::npos) continue;
            found.push_back(it->path());
        }
        // The search moves on only from folders without a match, so files from two folders are
        // never mixed.
        if (found.empty()) continue;
        const bool anyTtf = std::any_of(found.begin(), found.end(),
                                        [](const fs::path& f) { return lower(f.extension().string()) == ".ttf"; });
        // With Regular.ttf and Bold.otf side by side only Regular.ttf is kept.
        if (anyTtf) std::erase_if(found, [](const fs::path& f) { return lower(f.extension().string()) != ".ttf"; });
        // Directory order is unspecified; sorting makes the result repeatable and puts equal paths
        // together, which std::unique needs.
        std::sort(found.begin(), found.end());
        found.erase(std::unique(found.begin(), found.end()), found.end());
        return found;
    }
    return {};
}

std::string uiFontPattern(const std::string& family, bool bold, float size) {
    // The negated test also catches NaN, which a plain "size < 7" would let through.
    if (!(size >= 7.0f)) size = 7.0f;
    // Large enough for any float: the fixed part takes at most 64 characters and the longest %f
    // output 46.
    char tail[128];
    std::snprintf(tail, sizeof tail, ":style=%s:lang=ko,en:antialias=true:hinting=true:pixelsize=%f",
                  bold ? "Bold" : "Regular", static_cast<double>(size));
    return family + tail;
}

}  // namespace ov::linux_ui

// Tries the own family's aliases, then the fallbacks that can show Hangul, then plain "sans". The
// caller owns the returned font; the ones kept in paintState are closed by releaseFonts. Returns
// null without a display or when nothing opens.
XftFont* Painter::openUiFont(float size, bool small, bool bold) {
    if (!host.display) return nullptr;
    auto open = [&](const char* family, bool requireOwn) -> XftFont* {
        const std::string pattern = ov::linux_ui::uiFontPattern(family, bold, size);
        XftFont* font = XftFontOpenName(host.display, host.screen, pattern.c_str());
        if (!font) return nullptr;
        FcChar8* resolvedName = nullptr;
        std::string resolved;
        // The string belongs to the font's pattern, so it is copied before the font can be closed
        // and is not freed here.
        if (FcPatternGetString(font->pattern, FC_FAMILY, 0, &resolvedName) == FcResultMatch && resolvedName)
            resolved = reinterpret_cast<const char*>(resolvedName);
        // Fontconfig answers an unknown family with its nearest match rather than a failure, so a
        // successful open does not prove that the own family was found.
        if (requireOwn && !isHaldenFamily(resolved)) {
            XftFontClose(host.display, font);
            return nullptr;
        }
        // Only the normal sizes record the family in use; the small fonts leave it alone.
        if (!small) {
            paintState.uiFontFamily = resolved.empty() ? family : resolved;
            paintState.uiFontIsHalden = isHaldenFamily(paintState.uiFontFamily);
        }
        return font;
    };
    for (const char* family : kFamilyAliases)
        if (XftFont* font = open(family, true)) return font;
    for (const char* family : kFallbackFamilies) {
        XftFont* font = open(family, false);
        if (!font) continue;
        // Both code points are Hangul syllables, U+AC00 being the first of their block; a family
        // lacking either one is closed and passed over.
        if (XftCharExists(host.display, font, 0xAC00) && XftCharExists(host.display, font, 0xD55C)) return font;
        XftFontClose(host.display, font);
    }
    // No Hangul check here: a font for Latin text is better than none.
    return open("sans", false);
}

void Painter::releaseFonts() {
    // Regular and bold may hold the same Xft font after a fallback. Xft counts each open, so every
    // slot is closed once. Clearing the slots makes a second call harmless.
    for (XftFont** font :
         {&paintState.uiFont, &paintState.uiSmallFont, &paintState.uiBoldFont, &paintState.uiSmallBoldFont}) {
        if (*font && host.display) XftFontClose(host.display, *font);
        *font = nullptr;
    }
    if (paintState.coreFont && host.display) XFreeFont(host.display, static_cast<XFontStruct*>(paintState.coreFont));
    paintState.coreFont = nullptr;
    if (paintState.coreFontSet && host.display) XFreeFontSet(host.display, paintState.coreFontSet);
    paintState.coreFontSet = nullptr;
}

// Gives the allocated colours back to the server, then empties the cache. Each cached entry is
// copied into an XftColor because XftColorFree takes that type.
void Painter::clearXftColors() {
    if (host.display) {
        for (auto& [pixel, cached] : paintState.xftColors) {
            XftColor colour;
            colour.pixel = cached.pixel;
            colour.color = XRenderColor{cached.red, cached.green, cached.blue, cached.alpha};
            XftColorFree(host.display, DefaultVisual(host.display, host.screen), host.colormap, &colour);
        }
    }
    paintState.xftColors.clear();
}

// Closes the old fonts, registers the own files, opens the four Xft fonts and turns to the X11
// core fonts if one is still missing.
void Painter::reloadFonts() {
    releaseFonts();
    // Stays in place only if no normal-size Xft font opens, since openUiFont overwrites it.
    paintState.uiFontFamily = "X11 core fixed";
    paintState.uiFontIsHalden = false;
    startupTrace("fonts.private.begin");
    // Registration must come before the opens below, which look families up in fontconfig's
    // current configuration. The flag keeps later reloads from adding the files again; it stays
    // false when no file was accepted, so the next reload retries.
    if (!paintState.privateFontsRegistered) {
        const std::vector<fs::path> files = privateUiFontPaths();
        FcConfig* config = files.empty() ? nullptr : FcConfigGetCurrent();
        if (config) {
            bool any = false;
            for (const fs::path& file : files)
                if (FcConfigAppFontAddFile(config, reinterpret_cast<const FcChar8*>(file.c_str()))) any = true;
            if (any) {
                FcConfigBuildFonts(config);
                paintState.privateFontsRegistered = true;
            }
        }
    }
    startupTrace("fonts.private.end");
    startupTrace("fonts.xft.begin");
    paintState.uiFont = openUiFont(paintState.metrics.uiFontPixels, false, false);
    paintState.uiSmallFont = openUiFont(paintState.metrics.smallFontPixels, true, false);
    paintState.uiBoldFont = openUiFont(paintState.metrics.uiFontPixels, false, true);
    paintState.uiSmallBoldFont = openUiFont(paintState.metrics.smallFontPixels, true, true);
    // Without a bold face the regular weight is used, so bold text still has a font.
    if (!paintState.uiBoldFont) paintState.uiBoldFont = openUiFont(paintState.metrics.uiFontPixels, false, false);
    if (!paintState.uiSmallBoldFont)
        paintState.uiSmallBoldFont = openUiFont(paintState.metrics.smallFontPixels, true, false);
    startupTrace("fonts.xft.end");
    // One empty slot out of the four is enough to load the core fonts as well.
    if (paintState.uiFont && paintState.uiSmallFont && paintState.uiBoldFont && paintState.uiSmallBoldFont) return;
    if (!host.display) return;
    startupTrace("fonts.legacy.begin");
    char** missing = nullptr;
    int missingCount = 0;
    char* defaultText = nullptr;
    paintState.coreFontSet =
        XCreateFontSet(host.display, "-*-*-medium-r-normal--14-*-*-*-*-*-*-*", &missing, &missingCount, &defaultText);
    // The list of missing charsets is the caller's to free; defaultText belongs to the font set
    // and must not be freed.
    if (missing) XFreeStringList(missing);
    if (XFontStruct* info = XLoadQueryFont(host.display, "-misc-fixed-medium-r-normal--14-*-*-*-*-*-iso8859-1")) {
        paintState.coreFont = info;
        // Core text drawing takes its font from the graphics context, so it is set there too.
        if (host.gc) XSetFont(host.display, host.gc, info->fid);
    }
    startupTrace("fonts.legacy.end");
}

// Reloads the display settings and returns the load's error text, empty if none was given. The
// adjustments below run even after an error.
std::string Painter::refreshStep() {
    std::string error;
    ov::linux_ui::loadUiSettings(paintState.displaySettings, &error);
    // Overrides whatever scale was loaded.
    paintState.displaySettings.renderScale = 1.0f;
    if (paintState.displaySettings.autoDetect) {
        // With automatic detection the screen size replaces the stored one, held to 0 to 65536:
        // 1920 stays, -1 becomes 0.
        paintState.displaySettings.resolutionWidth = std::clamp(host.screenWidth, 0, 65536);
        paintState.displaySettings.resolutionHeight = std::clamp(host.screenHeight, 0, 65536);
    }
    return error;
}

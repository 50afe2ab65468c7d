// A test helper run as its own program so the UI font search sees the folder it was started from: starts
// an App on $DISPLAY, reloads its fonts once more, and prints what it chose as key=value lines.

#include <fontconfig/fontconfig.h>

#include <cstdio>

#include "app/shell/app.h"

namespace {

int applicationFonts() {
    FcFontSet* set = FcConfigGetFonts(FcConfigGetCurrent(), FcSetApplication);
    return set ? set->nfont : 0;
}

}  // namespace

int main() {
    App app;
    if (app.startUp(std::nullopt) != 0) return 2;
    const int first = applicationFonts();
    app.painter.reloadFonts();  // the own files are registered once per run
    std::printf("family=%s\n", app.paintState.uiFontFamily.c_str());
    std::printf("halden=%d\n", app.paintState.uiFontIsHalden ? 1 : 0);
    std::printf("registered=%d\n", app.paintState.privateFontsRegistered ? 1 : 0);
    std::printf("appfonts=%d,%d\n", first, applicationFonts());
    std::printf("xft=%d\n", app.paintState.uiFont && app.paintState.uiSmallFont && app.paintState.uiBoldFont &&
                                    app.paintState.uiSmallBoldFont
                                ? 1
                                : 0);
    std::printf("core=%d\n", app.paintState.coreFont ? 1 : 0);
    std::printf("coreset=%d\n", app.paintState.coreFontSet ? 1 : 0);
    std::printf("width=%d\n", app.painter.textW("Orvaline", false));
    app.shutDown();
    return 0;
}

// The realtime theme's shell word and the number form the shell words print.

#include <cstdio>

#include "app/commands/commands.h"

using ov::app::Commands;

// Six decimals in every case: 2.5 gives "2.500000" and 0 gives "0.000000".
std::string ov::app::printfF(double v) {
    char text[64];
    std::snprintf(text, sizeof text, "%f", v);
    return text;
}

void Commands::realtimeCommand(const std::vector<std::string>& arguments) {
    // With no argument the word toggles, so the default is the opposite of the current state; ON
    // or OFF replaces it below.
    bool on = !paintState.realtimeThemeEnabled;
    if (arguments.size() > 1) {
        host.statusText = "REALTIME [ON|OFF]";
        host.draw(true);
        return;
    }
    if (arguments.size() == 1) {
        // The match is exact and upper case: "on" gets the usage text and leaves the theme as it
        // was.
        const std::string& word = arguments.front();
        if (word == "ON" || word == "1") {
            on = true;
        } else if (word == "OFF" || word == "0") {
            on = false;
        } else {
            host.statusText = "REALTIME [ON|OFF]";
            host.draw(true);
            return;
        }
    }
    paintState.realtimeThemeEnabled = on;
    painter.updateRealtimeTheme();
    // A failed save does not undo the switch: the theme stays changed and the status line says it
    // was not saved.
    const bool saved = ov::linux_ui::saveRealtimeThemeEnabled(on);
    char elevation[64];
    std::snprintf(elevation, sizeof elevation, "%.1f", on ? paintState.realtimeSunAltitude : 0.0);
    host.statusText = std::string("REALTIME ") + (on ? "ON" : "OFF") + " | solar elevation " + elevation +
                      " deg | lavender/coral twilight chrome" + (saved ? "" : " | settings not saved");
    host.draw(true);
}

/*
 * Turns the text typed into one solar field into a command string, or into an error text when the
 * text does not parse. A field edits a single part of the site or time, so the rest is copied from
 * the context and the command carries the complete value.
 */
#include "app/commands/sun_field.h"

#include <cstdio>

#include "core/compute/solar_commands.h"

namespace ov::linux_ui::input {

bool sunFieldByte(char c) { return (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.' || c == ':'; }

SunFieldResult sunFieldCommand(int field, const std::string& text, const ov::compute::SolarContext& context) {
    SunFieldResult out;
    ov::compute::CivilTime time = context.time;
    if (field == 3) {
        int y = 0, m = 0, d = 0;
        char extra = 0;
        // The count of 3 shows that nothing follows the day; the length and dash positions force
        // zero padding. "2024-06-21" passes, "2024-6-21" has 9 characters and is refused.
        if (std::sscanf(text.c_str(), "%d-%d-%d%c", &y, &m, &d, &extra) != 3 || text.size() != 10 || text[4] != '-' ||
            text[7] != '-') {
            out.error = "Invalid solar date";
            return out;
        }
        time.year = y;
        time.month = m;
        time.day = d;
        out.command = ov::solar::timeCommand(time);
        return out;
    }
    if (field == 4) {
        int h = 0, m = 0;
        char extra = 0;
        // Two digits on each side: "09:30" passes, "9:30" is refused for its length.
        if (std::sscanf(text.c_str(), "%d:%d%c", &h, &m, &extra) != 2 || text.size() != 5 || text[2] != ':') {
            out.error = "Invalid solar clock";
            return out;
        }
        time.hour = h;
        time.minute = m;
        out.command = ov::solar::timeCommand(time);
        return out;
    }
    // The number reader takes an empty text as 0; an empty field would move the site to the equator.
    const auto [finite, value] = ov::solar::finiteNumber(text);
    if (!finite || text.empty()) {
        out.error = "Invalid solar number";
        return out;
    }
    ov::compute::SolarLocation location{context.latitude, context.longitude};
    if (field == 0 || field == 1) {
        (field == 0 ? location.latitude : location.longitude) = value;
        out.command = ov::solar::locationCommand(location);
    } else if (field == 2) {
        time.utcOffsetHours = value;
        out.command = ov::solar::timeCommand(time);
    } else {
        out.command = ov::solar::northCommand(value);
    }
    return out;
}

}  // namespace ov::linux_ui::input

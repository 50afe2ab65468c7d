#pragma once
// What a person reads in the window of an App run in process: a rectangle of it read by OCR (tesseract).

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string>

#include "app/shell/app.h"
#include "test_support/child_process.h"
#include "test_support/temp_dir.h"

// X11 last: its macros must not reach the headers above.
#include <X11/Xlib.h>

namespace ov::app_test {

// Whether OCR text holds a phrase; blanks are left out of both, since OCR splits or joins words at the
// letter spacing of small faces, and the look-alikes O and 0, l and 1, and the three kinds of brackets count as
// one.
inline bool reads(std::string text, std::string phrase) {
    for (std::string* s : {&text, &phrase}) {
        s->erase(std::remove_if(s->begin(), s->end(), ::isspace), s->end());
        for (char& c : *s) {
            if (c == 'O') c = '0';
            if (c == 'l') c = '1';
            if (c == '{' || c == '(') c = '[';
            if (c == '}' || c == ')') c = ']';
        }
    }
    return text.find(phrase) != std::string::npos;
}

// The text tesseract reads in a rectangle of the App's window, enlarged three times for it.
inline std::string readText(App& app, const Rect& r) {
    XSync(app.display, False);
    ov::testing::TempDir scratch{"orv-window-ocr"};
    auto env = ov::testing::programEnvironment(scratch.path());
    env["DISPLAY"] = DisplayString(app.display);
    const std::filesystem::path png = scratch.path() / "area.png";
    ov::testing::runTool({"import", "-window", std::to_string(app.window), "-crop",
                          std::to_string(r.width) + "x" + std::to_string(r.height) + "+" + std::to_string(r.x) + "+" +
                              std::to_string(r.y),
                          "-resize", "300%", png.string()},
                         env);
    return ov::testing::runTool({"tesseract", png.string(), "-", "--psm", "6"}, env);
}

// The text inside a control's outline, which OCR would take for letters.
inline std::string readInside(App& app, const Rect& r) {
    return readText(app, Rect{r.x + 4, r.y + 3, r.width - 8, r.height - 6});
}

}  // namespace ov::app_test

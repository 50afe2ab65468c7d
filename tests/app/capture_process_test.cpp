// The real program's start-up capture: the PNG it writes of its first frame equals what an independent
// screenshot tool (xwd) reads back from the window, but for the command line, whose status text moves on
// after the first frame.

#include <gtest/gtest.h>
#include <png.h>

#include <chrono>
#include <sstream>
#include <thread>

#include "gui_process.h"
#include "test_support/child_process.h"

namespace ov::app_test {
namespace {

using ov::testing::runTool;

// Each test starts the program with its capture.
class CaptureProcess : public GuiProcess {
protected:
    CaptureProcess() { startInSetUp = false; }
};

std::string decodePngRgb(const std::filesystem::path& p, unsigned& w, unsigned& h) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, p.c_str())) return {};
    image.format = PNG_FORMAT_RGB;
    std::string out(PNG_IMAGE_SIZE(image), '\0');
    if (!png_image_finish_read(&image, nullptr, out.data(), 0, nullptr)) return {};
    w = image.width;
    h = image.height;
    return out;
}

TEST_F(CaptureProcess, StartupCaptureEqualsAnXwdScreenshot) {
    const std::filesystem::path capture = home / "first frame.png";
    start({}, {{"ORVALINE_REDUCED_MOTION", "1"}, {"ORVALINE_STARTUP_CAPTURE", capture.string()}});
    ASSERT_TRUE(gui->waitForError("own-frame-capture=")) << gui->err();
    const std::string err = gui->err();
    EXPECT_NE(err.find("[Orvaline window] own-frame-capture=" + capture.string() + "\n"), std::string::npos) << err;
    const auto env = environment();
    EXPECT_FALSE(std::filesystem::exists(home / "first frame.png.tmp"));
    const std::string check = runTool({"pngcheck", "-v", capture.string()}, {});
    EXPECT_NE(check.find("No errors detected"), std::string::npos) << check;
    unsigned w = 0, h = 0;
    const std::string png = decodePngRgb(capture, w, h);
    ASSERT_FALSE(png.empty());

    // The window repaints on its own clock; the frames agree once nothing moves.
    const Rect line = layout.commandLine;
    auto differing = [&](const std::string& a, const std::string& b) {
        std::size_t n = 0;
        for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
            const int x = static_cast<int>(i / 3 % w), y = static_cast<int>(i / 3 / w);
            if (x >= line.x && x <= line.right() && y >= line.y && y <= line.bottom()) continue;
            n += a[i] != b[i];
        }
        return n;
    };
    std::string shot;
    for (int i = 0; i < 40; ++i) {
        const std::filesystem::path xwd = home / "window.xwd";
        runTool({"xwd", "-silent", "-id", std::to_string(id), "-out", xwd.string()}, env);
        std::istringstream in(runTool({"convert", "xwd:" + xwd.string(), "-depth", "8", "ppm:-"}, env));
        std::string magic;
        unsigned sw = 0, sh = 0, maxval = 0;
        in >> magic >> std::ws;
        while (in.peek() == '#') {  // the converter notes the source format in a comment
            std::string comment;
            std::getline(in, comment);
        }
        in >> sw >> sh >> maxval;
        in.get();
        shot.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        ASSERT_EQ(magic, "P6");
        ASSERT_EQ(sw, w);
        ASSERT_EQ(sh, h);
        if (shot.size() == png.size() && differing(shot, png) == 0) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_EQ(shot.size(), png.size());
    EXPECT_EQ(differing(shot, png), 0u);
}

TEST_F(CaptureProcess, AMissingFolderIsReportedAndTheProgramGoesOn) {
    start({}, {{"ORVALINE_STARTUP_CAPTURE", (home / "none" / "x.png").string()}});
    ASSERT_TRUE(gui->waitForError("capture-error=")) << gui->err();
    EXPECT_NE(gui->err().find(
                  "[Orvaline window] capture-error=Cannot open temporary review PNG: No such file or directory\n"),
              std::string::npos);
    // The program goes on: its window keeps answering, and it closes as it should.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    int status = -1;
    runTool({"xwininfo", "-id", std::to_string(id)}, environment(), &status);
    EXPECT_EQ(status, 0);
}

}  // namespace
}  // namespace ov::app_test

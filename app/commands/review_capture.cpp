// What a revision cloud's reply and REVIEWARCHIVE do: the region of the cloud is read from the scene image
// (the drawing without overlays), written as a PNG into the drawing's review archive with a manifest row,
// and the archive is audited and its gallery opened in the desktop's viewer.

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>

#include "app/commands/commands.h"
#include "app/kit/review_archive.h"
#include "app/kit/review_png.h"

// X11 last: its macros must not reach the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

using ov::app::Commands;
namespace fs = std::filesystem;

namespace {

// A channel of an X pixel scaled to 0..255 through its mask.
unsigned char channel(unsigned long pixel, unsigned long mask) {
    if (mask == 0) return 0;
    int shift = 0;
    while (((mask >> shift) & 1u) == 0) ++shift;
    const unsigned long top = mask >> shift;
    return static_cast<unsigned char>(((pixel & mask) >> shift) * 255u / top);
}

}  // namespace

bool Commands::grabSceneRegion(const ov::Aabb2& box, unsigned& width, unsigned& height, std::vector<unsigned char>& rgb,
                               std::string& reason) {
    const bool split = canvasState.splitMode != ov::ui_common::MultiViewMode::Single && !canvasState.versionStoreMode;
    // The split view repaints every frame and keeps no scene image of its own; it has its own reason.
    if (!paintState.scenePixmap || (!split && !host.sceneCacheValid)) {
        reason = "Review capture scene unavailable";
        return false;
    }
    if (split) {
        reason = "Switch to single viewport for review capture";
        return false;
    }
    const auto [x0, y0] = canvas.worldToScreen({box.minX, box.minY});
    const auto [x1, y1] = canvas.worldToScreen({box.maxX, box.maxY});
    const long margin = std::lround(6.0 * paintState.metrics.scale);
    const long left = std::min(x0, x1) - margin, top = std::min(y0, y1) - margin;
    const long right = std::max(x0, x1) + margin, bottom = std::max(y0, y1) + margin;
    const Rect pane = canvas.activeCanvas();
    if (left < pane.x || top < pane.y || right > static_cast<long>(pane.x) + pane.width ||
        bottom > static_cast<long>(pane.y) + pane.height) {
        reason = "Review cloud outside viewport: zoom to region and retry";
        return false;
    }
    const long w = right - left, h = bottom - top;
    if (w < 2 || h < 2) {
        reason = "Review region too small at current zoom";
        return false;
    }
    if (w > 8192 || h > 8192) {
        reason = "Review snapshot region exceeds 8192 pixels";
        return false;
    }
    XImage* image = XGetImage(host.display, paintState.scenePixmap, static_cast<int>(left), static_cast<int>(top),
                              static_cast<unsigned>(w), static_cast<unsigned>(h), AllPlanes, ZPixmap);
    if (!image) {
        reason = "X11 review capture failed";
        return false;
    }
    // An image of a pixmap carries no masks (a pixmap has no visual): those of the window's visual, whose
    // depth the scene image has, stand in.
    const Visual* visual = DefaultVisual(host.display, host.screen);
    const unsigned long masks[3] = {image->red_mask ? image->red_mask : visual->red_mask,
                                    image->green_mask ? image->green_mask : visual->green_mask,
                                    image->blue_mask ? image->blue_mask : visual->blue_mask};
    width = static_cast<unsigned>(w);
    height = static_cast<unsigned>(h);
    rgb.resize(static_cast<std::size_t>(width) * height * 3);
    std::size_t at = 0;
    for (unsigned y = 0; y < height; ++y)
        for (unsigned x = 0; x < width; ++x) {
            const unsigned long pixel = XGetPixel(image, static_cast<int>(x), static_cast<int>(y));
            for (const unsigned long mask : masks) rgb[at++] = channel(pixel, mask);
        }
    XDestroyImage(image);
    return true;
}

void Commands::captureRevisionCloud(const std::string& extra) {
    // 1-2. The cloud the reply names.
    char* end = nullptr;
    errno = 0;
    const unsigned long long id = extra.empty() ? 0 : std::strtoull(extra.c_str(), &end, 10);
    if (extra.empty() || end != extra.c_str() + extra.size() || errno == ERANGE || extra[0] == '-') {
        host.statusText = "REVCLOUD created; invalid review capture ID";
        return;
    }
    if (!host.document.geometry.exists(id)) {
        host.statusText = "REVCLOUD capture target not found";
        return;
    }
    const ov::Aabb2 box = host.document.geometry.bounds(id);
    if (box.empty()) {  // max below min on an axis, or not a number
        host.statusText = "REVCLOUD region has invalid bounds";
        return;
    }
    // 3. The scene image shows the cloud once it is painted.
    host.draw(false);
    // 4-5. Its number and name in the drawing's archive.
    const ov::ReviewArchive archive(flows.reviewArchiveRoot());
    std::string error;
    const std::uint64_t captureId = archive.nextCaptureId(&error);
    if (captureId == 0) {
        host.statusText = "Review archive ID failed: " + error;
        return;
    }
    const std::int64_t now =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    const std::string name = ov::ReviewArchive::makeImageFilename(captureId, id, now);
    // 6-8. The pixels, then the file.
    unsigned width = 0, height = 0;
    std::vector<unsigned char> rgb;
    std::string reason;
    if (!grabSceneRegion(box, width, height, rgb, reason)) {
        host.statusText = "REVCLOUD created; review capture skipped: " + reason;
        return;
    }
    if (!ov::linux_ui::writeReviewPng(archive.root() / name, width, height, rgb, &error)) {
        host.statusText = "REVCLOUD created; review capture skipped: " + error;
        return;
    }
    // 9. Its row.
    ov::ReviewCaptureRecord record;
    record.captureId = captureId;
    record.utcTime = now;
    record.entityId = id;
    record.bounds = box;
    record.widthPx = width;
    record.heightPx = height;
    record.geometryRevision = host.document.geometry.revision;
    record.sourceDrawing =
        flows.activeDocumentPath().empty() ? "Untitled" : flows.activeDocumentPath().filename().string();
    record.image = name;
    error.clear();
    host.statusText = archive.append(record, &error) ? "REVCLOUD archived #" + std::to_string(captureId) + " / " + name
                                                     : "Review archive needs audit (image retained): " + error;
}

void Commands::openReviewArchive() {
    const ov::ReviewArchive archive(flows.reviewArchiveRoot());
    std::string error;
    if (!archive.ensure(&error)) {
        host.statusText = "Review archive unavailable: " + error;
        return;
    }
    const ov::ReviewAuditReport report = archive.audit(true, &error);
    std::error_code ec;
    const fs::path page = fs::is_regular_file(archive.indexPath(), ec) ? archive.indexPath() : archive.root();
    // An absolute path: a relative one starting with "-" would read as an option of the viewer.
    const fs::path target = fs::absolute(page, ec);
    if (!openExternal((ec ? page : target).string()))
        host.statusText = "Could not open Review Archive";
    else if (!error.empty())
        host.statusText = "Review archive audit warning: " + error;
    else
        host.statusText = "Review Archive: " + std::to_string(report.records) + " records; " +
                          std::to_string(report.missingImages) + " missing images";
}

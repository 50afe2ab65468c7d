// The image file action: a PNG or JPEG picture becomes the fill of a surface. The drawing keeps only the
// picture's path; the canvas decodes it when it paints the surface.

#include <algorithm>
#include <cmath>

#include "app/flows/flows.h"

using ov::app::Flows;

namespace fs = std::filesystem;

namespace {

enum class ImageMode { AtCursor, Retexture, FillBoundary };

}  // namespace

bool Flows::placeImage(const fs::path& image, std::string& error) {
    ov::Document& doc = host.document;
    ov::GeometryStore& store = doc.geometry;
    // 1. The selection decides the mode, before the file is read.
    ImageMode mode = ImageMode::AtCursor;
    std::uint64_t target = 0;
    if (!doc.selectedEntities.empty() || !doc.selectedBlockInstances.empty() || !doc.selectedImported.empty()) {
        if (doc.selectedEntities.size() != 1 || !doc.selectedBlockInstances.empty() || !doc.selectedImported.empty()) {
            error = "Clear selection to place image, or select one closed boundary/surface";
            return false;
        }
        target = doc.selectedEntities.front();
        const ov::EntityType type = store.typeOf(target);
        if (type == ov::EntityType::Surface) {
            mode = ImageMode::Retexture;
        } else if (type == ov::EntityType::Polyline || type == ov::EntityType::Curve) {
            const ov::PathRec* path = store.pathView(target);
            if (!path || !path->closed || path->pointCount <= 2) {
                error = "Selected boundary is not closed";
                return false;
            }
            mode = ImageMode::FillBoundary;
        } else {
            error = "Selection must be one closed boundary/surface";
            return false;
        }
    }
    // 2. The picture must decode; its size shapes the rectangle placed at the cursor.
    ov::linux_ui::raster::Pixels pixels;
    if (!canvasState.rasterDecoder(image, pixels, &error)) {
        if (error.empty()) error = "Image decode failed";
        return false;
    }
    const double pixelWidth = std::max<double>(pixels.width, 1);
    const double pixelHeight = std::max<double>(pixels.height, 1);
    pixels = {};
    // 3.
    ov::SurfaceAppearance appearance;
    appearance.kind = 2;
    appearance.baseColor = 0xFFFFFF;
    appearance.materialParams[0] = 1.0;
    const std::string imagePath = fs::absolute(image).lexically_normal().string();
    appearance.materialTexts[0] = imagePath;

    std::uint64_t placed = 0;
    switch (mode) {
        case ImageMode::AtCursor: {
            const Rect& c = host.layout().canvas;
            const bool overCanvas = host.pointerInside && host.lastPointerX >= c.x &&
                                    host.lastPointerX <= c.x + c.width && host.lastPointerY >= c.y &&
                                    host.lastPointerY <= c.y + c.height;
            const ov::Vec2 centre =
                overCanvas ? canvas.screenToWorld(host.lastPointerX, host.lastPointerY) : canvasState.viewCenter;
            const double w = std::max(320.0 / std::max(canvasState.zoom, 1e-12), 1.0);
            const double h = w * pixelHeight / pixelWidth;
            const std::vector<std::vector<ov::Vec2>> loops{{{centre.x - w / 2, centre.y - h / 2},
                                                            {centre.x + w / 2, centre.y - h / 2},
                                                            {centre.x + w / 2, centre.y + h / 2},
                                                            {centre.x - w / 2, centre.y + h / 2}}};
            ov::EntityStyle style = doc.layers.currentStyle();
            style.linetypeScale =
                std::isfinite(doc.celtscale) && doc.celtscale > 1e-12 ? static_cast<float>(doc.celtscale) : 1.0f;
            placed = store.addSurface(loops, style, appearance);
            break;
        }
        case ImageMode::Retexture: {
            ov::SurfaceAppearance own = store.surfaceAppearance(target).value_or(appearance);
            own.kind = 2;
            own.materialTexts[0] = imagePath;
            if (!store.setSurfaceAppearance(target, own)) {
                error = "Image material placement failed";
                return false;
            }
            return true;
        }
        case ImageMode::FillBoundary:
            placed = store.addSurface({store.pathPoints(target)}, store.styleOf(target), appearance);
            break;
    }
    if (placed == 0) {
        error = "Image material placement failed";
        return false;
    }
    doc.selectedEntities = {placed};
    doc.selectedBlockInstances.clear();
    doc.selectedImported.clear();
    return true;
}

#pragma once
// Pointer resolution over one document: an object snap wins, else a grid point, else ortho or polar
// tracking about the base point; the result lies on the 1e-6 coordinate grid. The setters write the
// document's own drafting switches and make the snap coordinator forget what it derived from them.

#include <cstdint>
#include <optional>

#include "core/document/document_state.h"
#include "core/geometry/types.h"
#include "core/interaction/grid_snap.h"
#include "core/interaction/snap_coordinator.h"

namespace ov {

struct Document;

struct PointerSnapResult {
    Vec2 raw;
    Vec2 resolved;
    ObjectSnapHit objectHit;
    GridTopologyPoint gridHit;
    bool constrained = false;  // no snap, a base point, and ortho or polar on

    friend bool operator==(const PointerSnapResult&, const PointerSnapResult&) = default;
};

// GUI thread only. The document is not owned; another drawing is moved into the same object when tabs
// switch, and the GUI then calls snap.invalidate().
class InteractionContext {
public:
    explicit InteractionContext(Document* document);

    // Toggles return the new value (false without a document).
    bool toggleSnapMaster();
    bool toggleGridSnap();
    bool toggleObjectSnap();
    bool toggleOrtho();
    bool togglePolar();
    void setSnapMaster(bool on);
    void setGridSnap(bool on);
    void setObjectSnap(bool on);
    void setObjectSnapMask(std::uint32_t mask);
    void setOrtho(bool on);
    void setPolar(bool on);
    // Ignored unless finite and positive.
    void setPolarIncrement(double degrees);
    // Ignored unless finite and positive; clamped to [1, 1e9], or [1e-4, 1e9] in a block edit's fine grid.
    void setSnapSpacing(double spacing);
    void setWorkingPlane(const WorkingPlaneState& plane);

    PointerSnapResult updatePointer(Vec2 p, std::optional<Vec2> base, const InteractionViewport& viewport);
    // Forgets the pointer's snap after an edit of the drawing or the end of a gesture; the working box's
    // native offers stay, to be brought up to date from what changed.
    void drawingChanged();

    Document* document = nullptr;
    SnapCoordinator snap;
    PointerSnapResult last;
    bool hasLast = false;

private:
    void changed();
};

}  // namespace ov

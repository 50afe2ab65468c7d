#pragma once
// One open drawing: a plain value aggregate. Drawing content is owned by value (a copy duplicates it);
// the services of an imported drawing and the registries of referenced drawings are shared by copies.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/document/command_stats.h"
#include "core/document/document_state.h"
#include "core/drawing/block_manager.h"
#include "core/drawing/drawing_linetypes.h"
#include "core/drawing/layer_table.h"
#include "core/drawing/layout_viewport.h"
#include "core/drawing/mview.h"
#include "core/drawing/plot_style_table.h"
#include "core/drawing/xref_tree.h"
#include "core/geometry/dimension_graphics.h"
#include "core/geometry/geometry_store.h"

namespace ov {

class DwgSemanticStore;
class ImportRecoveryTree;
class SuchObjectIndex;
class Wendrell64TextIndex;
class XrefTreeDb;
class XrefRegistry;
class LinkedDocumentRegistry;
namespace orvagit {
struct SourceLink;
}
namespace compute {
class DwgGpuSceneCache;
}

struct Document {
    // Drawing content and imported-drawing services.
    GeometryStore geometry;
    std::shared_ptr<DwgSemanticStore> semanticStore;
    std::shared_ptr<orvagit::SourceLink> importSourceLink;
    std::shared_ptr<ImportRecoveryTree> importRecoveryTree;
    std::shared_ptr<compute::DwgGpuSceneCache> packedScene;
    std::shared_ptr<SuchObjectIndex> similarIndex;
    std::shared_ptr<Wendrell64TextIndex> textIndex;
    SuchPanelState searchPanel;
    LayerTable layers;
    DrawingLinetypeTable linetypes;  // the drawing's own linetype definitions
    BlockManager blocks;
    XrefTree xrefTree;
    MViewStore mviews;
    std::shared_ptr<LinkedDocumentRegistry> linkedDocuments;
    std::weak_ptr<LinkedDocumentRegistry> linkedOwnerRegistry;
    std::shared_ptr<XrefRegistry> xrefRegistry;
    std::weak_ptr<XrefRegistry> xrefOwnerRegistry;
    std::uint64_t xrefAssetId = 0;
    std::shared_ptr<XrefTreeDb> xrefTreeDb;
    Aabb2 objectSnapBounds;
    bool objectSnapBoundsEnabled = false;
    CommandStats commandStats;
    PlotStyleTable plotStyles;
    bool plotStylesEnabled = true;
    PlotProfileState plotProfile;

    // Drafting aids and drawing settings.
    bool snapMaster = true;
    bool gridSnap = true;
    bool objectSnap = true;
    std::uint32_t objectSnapMask = 63;
    bool ortho = false;
    bool polar = false;
    double polarIncrement = 15.0;
    double snapSpacing = 100.0;
    double ltscale = 1.0;
    double celtscale = 1.0;
    WorkingPlaneState workingPlane;
    bool clippingPlaneEnabled = false;
    Vec2 clippingPlaneOrigin{0, 0};
    Vec2 clippingPlaneNormal{1, 0};
    std::unordered_map<std::uint64_t, double> entitySolarHeights;
    std::unordered_map<std::uint64_t, double> instanceSolarHeights;

    // Edit state of the user.
    std::vector<std::uint64_t> selectedEntities;
    std::vector<std::uint64_t> selectedBlockInstances;
    std::vector<DwgSemanticSelectionRef> selectedImported;
    // The selection a command left (the line just drawn, the pasted objects), not one the user picked or
    // asked for: while the selection is still exactly that, the next command does not take it unasked.
    struct CommandSelection {
        bool set = false;
        std::vector<std::uint64_t> entities;
        std::vector<std::uint64_t> instances;
    };
    CommandSelection commandSelection;
    bool selectionFromCommand() const {
        return commandSelection.set && selectedEntities == commandSelection.entities &&
               selectedBlockInstances == commandSelection.instances;
    }
    // The current selection is one a command left; forgetCommandSelection: it is the user's.
    void markCommandSelection() { commandSelection = {true, selectedEntities, selectedBlockInstances}; }
    void forgetCommandSelection() { commandSelection = {}; }
    std::vector<std::uint64_t> blockEditStack;
    std::uint64_t xrefEditInstance = 0;
    // The XREF insert whose source drawing XREFEDIT asked to open in a tab of its own (0: none); the window
    // takes it and sets it back to 0.
    std::uint64_t pendingXrefSource = 0;
    bool extraGridPrecisionActive = false;
    double savedSnapSpacing = 100.0;
    bool savedSnapMaster = true;
    bool savedGridSnap = false;
    bool isolationActive = false;
    std::vector<std::uint64_t> isolatedEntities;
    std::vector<std::uint64_t> isolatedBlockInstances;
    std::optional<double> lastArea;
    std::optional<Vec2> lineContinuationPoint;

    // Text and dimension defaults, layout views and colours.
    double textHeight = 250.0;
    double textRotation = 0.0;  // degrees
    double mtextWidth = 1800.0;
    double textLineSpacing = 1.2;
    std::string dimStyleName = "Standard";
    double dimTextHeight = 250.0;
    double dimArrowSize = 120.0;
    bool dimArchTick = false;
    double dimTickSize = 120.0;
    double dimTickAngle = 45.0;
    double dimSpareLength = 60.0;
    double dimExtOffset = 40.0;
    double dimExtOverrun = 80.0;
    std::int32_t dimPrecision = 2;
    double dimTextGap = -1.0;  // below 0: a quarter of the text height
    std::uint32_t dimLineColor = kDimensionColorByOwner;
    std::uint32_t dimExtColor = kDimensionColorByOwner;
    std::uint32_t dimTextColor = kDimensionColorByOwner;
    // The drawing's other dimension styles, which its dimensions may name; the current one is the settings
    // above, under dimStyleName.
    std::vector<NamedDimensionStyle> otherDimensionStyles;
    std::uint32_t dimColor = 0xFFFFFF;
    std::vector<LayoutViewport> layoutViewports;
    std::uint32_t backgroundColor = 0x212825;
    std::string textFont = "Halden Gothic";

    Document() = default;
    Document(const Document&) = default;
    Document& operator=(const Document&) = default;
    Document(Document&&) = default;
    Document& operator=(Document&&) = default;
    ~Document() = default;

    EntityStyle currentEntityStyle() const;
    // The dimension settings as the drawing of a dimension takes them.
    DimensionStyle dimensionStyle() const;
    // The style the dimension names, else the current one.
    DimensionStyle dimensionStyleOf(const DimensionRec& dimension) const;
    // Every dimension style of the drawing, the current one first.
    std::vector<NamedDimensionStyle> dimensionStyles() const;
    // The settings above taken from a style.
    void setDimensionStyle(const DimensionStyle& style);
    // Nothing selected: no entities, block instances or imported objects.
    void clearSelection();
    bool beginExtraGridPrecision();
    bool endExtraGridPrecision();
    bool blockInstanceVisible(std::uint64_t instanceId) const;
    bool entitySelectable(std::uint64_t entityId) const;
    bool entityEditable(std::uint64_t entityId) const;
};

}  // namespace ov

// Orvaline: the GUI program. An optional first argument names a drawing to open; other arguments are
// ignored. Exit code 0, 2 when no X display opens, 3 when an error escapes.

#include <csignal>
#include <exception>
#include <filesystem>
#include <iostream>
#include <optional>

#include "app/kit/startup_trace.h"
#include "app/shell/app.h"
#include "core/commands/make2d_from_3dm.h"
#include "exchange/three_dm_io.h"
#include "export/plot/plot_export.h"
#include "import/dwg/dwg_import.h"
#include "import/xref/dwg_xref_discovery.h"
#include "import/xref/dxf_xref_resolution.h"
#include "versions/import_snapshot.h"

int main(int argc, char** argv) {
    // A write past the file size limit (ulimit -f) fails as on a full disk and is reported, rather than
    // ending the program.
    ::signal(SIGXFSZ, SIG_IGN);
    // MAKE2D FROM3DM reads its model through the 3DM exchange, which sits above the command runtime.
    ov::installMake2DFrom3dm(ov::projectMake2DFromFile);
    // The import's round-trip validation writes its DXF through the export library, which sits beside it.
    ov::setValidationDxfWriter(static_cast<ov::ValidationDxfWriter>(&ov::PlotExport::dxf));
    // External references of imported DXF and DWG drawings are resolved by the XREF library, above the importers.
    ov::setDxfXrefStage(ov::runDxfXrefStage);
    ov::setDwgXrefStage(ov::runDwgXrefStage);
    // A DWG import first keeps the source's bytes in the drawing version store, which sits above the importers.
    ov::setImportSourceSnapshotter(ov::orvagit::snapshotImportSource);
    try {
        startupTrace("app.construct.begin");
        App app;
        startupTrace("app.construct.end");
        std::optional<std::filesystem::path> drawing;
        if (argc > 1 && argv[1] && argv[1][0] != '\0') drawing = std::filesystem::path(argv[1]);
        return app.run(std::move(drawing));
    } catch (const std::exception& e) {
        std::cerr << "Orvaline: startup/runtime error: " << e.what() << '\n';
        std::cerr.flush();
        return 3;
    }
}

// orvaline_cli: a command shell on standard input over one drawing. Arguments are not read.

#include <csignal>
#include <exception>
#include <iostream>
#include <utility>

#include "cli/cli_shell.h"
#include "core/commands/make2d_from_3dm.h"
#include "core/geometry/geometry_store.h"
#include "exchange/three_dm_io.h"
#include "export/plot/plot_export.h"
#include "import/dwg/dwg_import.h"
#include "import/xref/dwg_xref_discovery.h"
#include "import/xref/dxf_xref_resolution.h"
#include "versions/import_snapshot.h"

int main() {
    // A write past the file size limit (ulimit -f) fails as on a full disk and is reported, rather than
    // ending the program.
    ::signal(SIGXFSZ, SIG_IGN);
    // The import's round-trip validation writes its DXF through the export library, which sits beside it.
    ov::setValidationDxfWriter(static_cast<ov::ValidationDxfWriter>(&ov::PlotExport::dxf));
    // External references of imported DXF drawings are resolved by the XREF library, above the importers.
    ov::setDxfXrefStage(ov::runDxfXrefStage);
    ov::setDwgXrefStage(ov::runDwgXrefStage);
    // A DWG import first keeps the source's bytes in the drawing version store, which sits above the importers.
    ov::setImportSourceSnapshotter(ov::orvagit::snapshotImportSource);
    // MAKE2D FROM3DM reads its model through the 3DM exchange, which sits above the command runtime.
    ov::installMake2DFrom3dm(ov::projectMake2DFromFile);
    // The shell is the only reader of standard input, and it flushes its output before every read.
    std::ios::sync_with_stdio(false);
    try {
        ov::cli::CliShell shell(std::cin, std::cout);
        const int status = shell.run();
        // The drawing's records go back with the whole process: freeing a large drawing piece by piece first
        // would take longer than the exit itself. The store stays reachable, so it is no leak.
        static ov::GeometryStore* const kept = new ov::GeometryStore(std::move(shell.document().geometry));
        // Its largest plain lists give their pages back on several threads first: the exit alone frees the
        // pages of a large drawing on one thread, in a good part of a second.
        kept->releasePlainListPages();
        return status;
    } catch (const std::exception& e) {
        // The operations report their failures through results; this is only for what escapes them.
        std::cout.flush();
        std::cerr << "orvaline_cli: " << e.what() << '\n';
        return 3;
    }
}

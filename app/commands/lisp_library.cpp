// The LISP library list: the scripts of the library root and of approved resource imports, with the user's
// switched-on choices; the CAD names they may collide with and the user's collision decisions; and the worker
// program that evaluates them, started only when a script is needed.

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include "app/commands/commands.h"
#include "app/kit/ui_settings.h"
#include "core/document/orvagit_files.h"
#include "lisp/appload_folder.h"
#include "lisp/lisp_worker_wire.h"

using ov::app::Commands;

namespace fs = std::filesystem;

bool Commands::scanLispLibrary() {
    CommandLineState& st = commandLineState;
    const fs::path stateFolder = ov::linux_ui::uiSettingsPath().parent_path();
    const fs::path programFolder = flows.executableDirectory();
    // The program folder's library when it exists (of any kind), else one in the GUI state folder.
    std::error_code ec;
    fs::path root = programFolder / "lisp_library";
    const fs::file_status status = fs::symlink_status(root, ec);
    if (ec || !fs::exists(status)) root = stateFolder / "lisp_library";
    ec.clear();
    fs::create_directories(root, ec);
    if (ec) {
        host.statusText = "LISP directory failed: " + ec.message();
        return false;
    }
    st.lispLibraryRoot = root;
    st.lispStatePath = stateFolder / "lisp_registry.state";
    std::string error;
    if (!st.lispRegistry.scanRoots({root, ov::appload::userResourceRoot() / "lisp_library"}, &error)) {
        host.statusText = "LISP scan failed: " + error;
        return false;
    }
    error.clear();
    if (!st.lispRegistry.loadState(st.lispStatePath, &error) && !error.empty())
        host.statusText = "LISP state failed: " + error;
    // The first scan switches the built-in scripts on once; the marker keeps a user's later choice.
    const fs::path marker = stateFolder / "wendrell_lisp_k_registered.state";
    ec.clear();
    if (!fs::exists(marker, ec) || ec) {
        const fs::path builtin = root / "wendrell_builtin";
        for (const ov::LispScriptInfo& script : st.lispRegistry.records())
            if (script.path.parent_path() == builtin && script.validSource && !script.isProtected)
                st.lispRegistry.setLoaded(script.id, true);
        fs::create_directories(stateFolder, ec);
        if (st.lispRegistry.saveState(st.lispStatePath, nullptr))
            ov::orvagit::atomicText(marker, "ORVALINE_WENDRELL_LISP_K_REGISTERED\n", true);
    }
    // The names scripts may collide with, the user's decisions, and the collisions of the new list.
    st.lispConflicts.refillCadCommands(programFolder / "command_index.csv");
    st.lispConflicts.loadChoices(stateFolder / "lisp_conflicts.state");
    st.lispConflicts.rebuild(st.lispRegistry);
    st.lispPendingConflict = st.lispConflicts.unresolved();
    // The worker is started again, with the new list, when a script is next needed; a run waiting for a
    // point in the old one ends with it.
    cancelPendingLispInput();
    st.lispWorker.stop();
    st.lispLibraryLoaded = false;
    const std::size_t count = st.lispRegistry.records().size();
    st.lispPanelScroll = 0;
    st.lispPanelSelected = count == 0 ? 0 : std::min<std::uint64_t>(st.lispPanelSelected, count - 1);
    return true;
}

ov::LispTransformContext Commands::lispContext() const {
    ov::LispTransformContext context = ov::LispTransformContext::identity(kLispContextId);
    context.cellSize = std::max(host.document.snapSpacing, 1e-9);
    const ov::WorkingPlaneState& plane = host.document.workingPlane;
    ov::LispFrameTransform& frame = context.frames[1];
    frame.origin = plane.origin;
    frame.xAxis = ov::Vec2{std::cos(plane.rotation), std::sin(plane.rotation)};
    frame.yAxis = ov::Vec2{-std::sin(plane.rotation), std::cos(plane.rotation)};
    frame.zScale = 1.0;
    frame.zOffset = 0.0;
    context.frames[ov::kLispTopologyFrame] = ov::LispFrameTransform{};
    return context;
}

bool Commands::ensureLispWorker() {
    CommandLineState& st = commandLineState;
    std::string error;
    if (!st.lispWorker.running()) {
        const fs::path program = flows.executableDirectory() / "orvaline_lisp_worker";
        if (!st.lispWorker.start(program.string(), &error)) {
            host.statusText = "LISP worker unavailable: " + error;
            return false;
        }
        // A fresh worker holds no script.
        st.lispLibraryLoaded = false;
    }
    // Every call: the context follows the working plane and snap spacing in force when a script starts.
    if (!st.lispWorker.registerContext(lispContext(), &error)) {
        host.statusText = "LISP context registration failed: " + error;
        return false;
    }
    return true;
}

bool Commands::loadLispSource(const ov::LispScriptInfo& script) {
    if (script.isProtected || !script.validSource) {
        host.statusText = "Cannot execute protected or invalid LISP: " + script.displayName;
        return false;
    }
    std::ifstream in(script.path, std::ios::binary);
    if (!in) {
        host.statusText = "LISP file open failed: " + script.displayName;
        return false;
    }
    // One byte past the worker's limit is enough to know the file is too long.
    std::string source(ov::kLispWorkerMaxPayload + 1, '\0');
    in.read(source.data(), static_cast<std::streamsize>(source.size()));
    if (in.bad()) {
        host.statusText = "LISP file open failed: " + script.displayName;
        return false;
    }
    source.resize(static_cast<std::size_t>(in.gcount()));
    if (source.size() > ov::kLispWorkerMaxPayload) {
        host.statusText = "LISP file exceeds worker payload limit";
        return false;
    }
    const ov::LispEvalResult result = commandLineState.lispWorker.evaluate(source, kLispContextId);
    if (result.status == ov::LispEvalStatus::WaitingForHost) {
        // Loading only defines; a script that asks the CAD for input at its top level is not run.
        if (result.sessionId != 0) commandLineState.lispWorker.cancelEvaluation(result.sessionId);
        host.statusText = "LISP load denied: CAD host call at top level";
        return false;
    }
    if (result.status != ov::LispEvalStatus::Ok) {
        // A reading failure names its line and column; the file it is in is named here.
        host.statusText =
            "LISP load failed: " + (result.status == ov::LispEvalStatus::ParseError ? script.displayName + ": " : "") +
            result.message;
        return false;
    }
    return true;
}

bool Commands::rebuildLispLibrary() {
    CommandLineState& st = commandLineState;
    cancelPendingLispInput();
    st.lispWorker.stop();
    st.lispLibraryLoaded = false;
    // Ids, not references: switching a script off must not disturb the walk.
    std::vector<std::uint64_t> ids;
    for (const ov::LispScriptInfo& s : st.lispRegistry.records())
        if (s.loaded) ids.push_back(s.id);
    if (!ids.empty() && !ensureLispWorker()) return false;
    bool ok = true;
    for (const std::uint64_t id : ids) {
        const ov::LispScriptInfo* script = st.lispRegistry.find(id);
        if (!script || loadLispSource(*script)) continue;
        st.lispRegistry.setLoaded(id, false);
        ok = false;
    }
    // The words scripts own follow what is switched on now, a script that failed to load included.
    st.lispConflicts.rebuild(st.lispRegistry);
    st.lispPendingConflict = st.lispConflicts.unresolved();
    // Saved even when nothing is left on, so switching off the last script holds after a restart.
    std::string error;
    if (!st.lispRegistry.saveState(st.lispStatePath, &error)) {
        host.statusText = "LISP state save failed: " + error;
        return false;
    }
    st.lispLibraryLoaded = true;
    return ok;
}

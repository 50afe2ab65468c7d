// The LISP library list: the scripts of the library root and of approved resource imports, with the user's
// switched-on choices. The worker that evaluates them and the panel that shows them use this list.

#include <filesystem>
#include <system_error>

#include "app/commands/commands.h"
#include "app/kit/ui_settings.h"
#include "core/document/orvagit_files.h"
#include "lisp/appload_folder.h"

using ov::app::Commands;

namespace fs = std::filesystem;

void Commands::scanLispLibrary() {
    const fs::path stateFolder = ov::linux_ui::uiSettingsPath().parent_path();
    // The program folder's library when it exists (of any kind), else one in the GUI state folder.
    std::error_code ec;
    fs::path root = flows.executableDirectory() / "lisp_library";
    const fs::file_status status = fs::symlink_status(root, ec);
    if (ec || !fs::exists(status)) root = stateFolder / "lisp_library";
    ec.clear();
    fs::create_directories(root, ec);
    if (ec) {
        host.statusText = "LISP directory failed: " + ec.message();
        return;
    }
    commandLineState.lispLibraryRoot = root;
    commandLineState.lispStatePath = stateFolder / "lisp_registry.state";
    std::string error;
    if (!commandLineState.lispRegistry.scanRoots({root, ov::appload::userResourceRoot() / "lisp_library"}, &error)) {
        host.statusText = "LISP scan failed: " + error;
        return;
    }
    error.clear();
    if (!commandLineState.lispRegistry.loadState(commandLineState.lispStatePath, &error) && !error.empty())
        host.statusText = "LISP state failed: " + error;
    // The first scan switches the built-in scripts on once; the marker keeps a user's later choice.
    const fs::path marker = stateFolder / "wendrell_lisp_k_registered.state";
    ec.clear();
    if (fs::exists(marker, ec) && !ec) return;
    const fs::path builtin = root / "wendrell_builtin";
    for (const ov::LispScriptInfo& script : commandLineState.lispRegistry.records())
        if (script.path.parent_path() == builtin && script.validSource && !script.isProtected)
            commandLineState.lispRegistry.setLoaded(script.id, true);
    fs::create_directories(stateFolder, ec);
    if (commandLineState.lispRegistry.saveState(commandLineState.lispStatePath, nullptr))
        ov::orvagit::atomicText(marker, "ORVALINE_WENDRELL_LISP_K_REGISTERED\n", true);
}

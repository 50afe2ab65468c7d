// Until the built-in file browser is part of the window, opening it says so: no path can be chosen there.

#include "app/flows/flows.h"

void ov::app::Flows::openFileBrowser(ov::linux_ui::PendingFileAction, const std::filesystem::path&) {
    host.statusText = "Built-in file browser is not available in this build.";
}

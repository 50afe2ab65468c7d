#pragma once
// The print setup of the window: paper, orientation, scale and the print boundary with its preview, and the
// plot words of the shell.

#include <string>
#include <vector>

#include "app/commands/commands.h"
#include "app/print/print_setup.h"
#include "core/geometry/types.h"

namespace ov::app {

struct PrintState {
    ov::ui_common::PrintSetupModel printSetup;
    ov::Aabb2 printBoundary;
    bool printBoundarySelected = false;
    bool printBoundaryPreview = true;
};

// The plot words over the host and the print state; the shell owns both and answers Host::plotWord with it.
class Print {
public:
    Print(Host& host, PrintState& printState) : host(host), printState(printState) {}
    Print(const Print&) = delete;
    Print& operator=(const Print&) = delete;

    Host& host;
    PrintState& printState;

    std::string plotStatusText() const;
    // PLOTAUTOREDUCE, PLOTBOUNDARY, PLOTSTATUS; false when the word is not one.
    bool plotWord(const std::string& word, const std::vector<std::string>& args,
                  const std::vector<std::string>& upperArgs);
};

}  // namespace ov::app

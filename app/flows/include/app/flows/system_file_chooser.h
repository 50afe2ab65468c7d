#pragma once
// The desktop's file dialog (zenity) as a child process: its argument vector, the start and the non-blocking
// reading of its one line of output, and the outcome once it has ended.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/flows/file_actions.h"

namespace ov::linux_ui {

enum class FileChoiceStatus : std::int32_t { Chosen = 0, Cancelled = 1, ProgramMissing = 2, Failed = 3 };

struct SystemFileChoice {
    FileChoiceStatus status = FileChoiceStatus::Failed;
    std::filesystem::path path;  // when chosen
    std::string message;         // when failed
};

// The most output taken from the dialog; more is refused as a whole.
inline constexpr std::size_t kFileChooserOutputLimit = 65536;

// The dialog's argument vector, program name first. Looks at the start path once (is it a folder?).
std::vector<std::string> zenityFileArgs(PendingFileAction action, const std::filesystem::path& start);

// One chunk of output into what was read so far: past the limit the output is invalid and emptied, and
// nothing more is kept.
void appendChooserOutput(std::string& output, bool& invalid, std::string_view chunk);

// The outcome of an ended dialog from its wait status and its output.
SystemFileChoice decodeFileChoice(int waitStatus, bool outputInvalid, std::string_view output);

class SystemFileChooser {
public:
    SystemFileChooser() = default;
    SystemFileChooser(const SystemFileChooser&) = delete;
    SystemFileChooser& operator=(const SystemFileChooser&) = delete;
    // A dialog still open at program end is terminated and reaped.
    ~SystemFileChooser();

    // Starts the dialog; false leaves the chooser idle, with the reason in error where one is known.
    bool launch(PendingFileAction action, const std::filesystem::path& start, std::string* error);
    // Once per loop turn while a dialog runs: drains the pipe and reaps the child without blocking; the
    // outcome comes exactly once, when both have ended, and the chooser is idle again.
    std::optional<SystemFileChoice> poll();
    bool running() const { return pid > 0; }

    int pid = -1;
    int outputFd = -1;
    int waitStatus = 0;
    PendingFileAction action = PendingFileAction::NoAction;
    bool outputInvalid = false;
    bool childExited = false;
    bool outputClosed = false;
    std::string output;
};

}  // namespace ov::linux_ui

/*
 * Runs zenity as a child process and turns its exit status and output into a file choice without
 * blocking the caller's loop. launch builds the arguments, connects the child's standard output to
 * a pipe and records the child; poll is then called repeatedly, collecting output until the pipe
 * has closed and the child has ended, and hands both results to decodeFileChoice. One object
 * drives one dialog at a time, and pid tells whether it is busy.
 */
#include "app/flows/system_file_chooser.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>

extern char** environ;

namespace ov::linux_ui {

namespace fs = std::filesystem;

namespace {

// Text before the bar is the label shown, the rest are patterns. An empty result makes
// zenityFileArgs leave the filter out.
std::string_view fileFilter(PendingFileAction action) {
    switch (action) {
        case PendingFileAction::Open:
            return "CAD and Documents | *.dwg *.DWG *.dxf *.DXF *.ovbin *.OVBIN *.3dm *.3DM *.svg *.SVG *.pdf *.PDF "
                   "*.ai *.AI";
        case PendingFileAction::SaveAs: return "Orvaline and CAD drawings | *.ovbin *.OVBIN *.dxf *.DXF";
        case PendingFileAction::SvgImport:
        case PendingFileAction::SvgExport: return "SVG | *.svg *.SVG";
        case PendingFileAction::Ortho5:
        case PendingFileAction::ThreeDmImport:
        case PendingFileAction::ThreeDmExport: return "Rhino 3DM | *.3dm *.3DM";
        case PendingFileAction::DwgImport:
        case PendingFileAction::LayersKeep:
        case PendingFileAction::LayersReplace:
        case PendingFileAction::LayersRename: return "AutoCAD DWG/DXF | *.dwg *.DWG *.dxf *.DXF";
        case PendingFileAction::PdfImport:
        case PendingFileAction::PdfExport:
        case PendingFileAction::PlotPdf: return "PDF | *.pdf *.PDF";
        case PendingFileAction::AiImport: return "Adobe Illustrator | *.ai *.AI";
        case PendingFileAction::AreaCsv: return "CSV | *.csv *.CSV";
        case PendingFileAction::DwgExport: return "AutoCAD DWG | *.dwg *.DWG";
        case PendingFileAction::PlotStyleImport:
        case PendingFileAction::PlotStyleOpen:
        case PendingFileAction::PlotStyleSave: return "Plot styles | *.ctb *.CTB *.ovplot *.OVPLOT";
        case PendingFileAction::ImageSource: return "Images | *.png *.PNG *.jpg *.JPG *.jpeg *.JPEG";
        default: return "";
    }
}

}  // namespace

// Each option is one string together with its value and no shell is involved, so spaces and quotes
// in a path need no escaping.
std::vector<std::string> zenityFileArgs(PendingFileAction action, const fs::path& start) {
    std::vector<std::string> args{"zenity", "--file-selection"};
    args.push_back("--title=Orvaline \xE2\x80\x94 " + std::string(fileActionHint(action)));
    if (isOutputAction(action)) args.emplace_back("--save");
    std::string name = start.empty() ? std::string(".") : start.string();
    std::error_code ec;
    // The trailing slash makes the dialog open inside the folder: "/home/a" becomes "/home/a/",
    // where the bare form would preselect "a" in "/home".
    if (fs::is_directory(name, ec) && name.back() != '/') name += '/';
    args.push_back("--filename=" + name);
    const std::string_view filter = fileFilter(action);
    if (!filter.empty()) args.push_back("--file-filter=" + std::string(filter));
    return args;
}

// A cut path could name a different file, so too much output voids all of it. With 65530 bytes
// held, a chunk of 6 still fits and one of 7 does not.
void appendChooserOutput(std::string& output, bool& invalid, std::string_view chunk) {
    if (invalid) return;
    if (output.size() + chunk.size() <= kFileChooserOutputLimit) {
        output.append(chunk);
        return;
    }
    invalid = true;
    output.clear();
}

SystemFileChoice decodeFileChoice(int waitStatus, bool outputInvalid, std::string_view output) {
    SystemFileChoice choice;
    auto failed = [&choice](const char* message) {
        choice.status = FileChoiceStatus::Failed;
        choice.message = message;
        return choice;
    };
    if (outputInvalid) return failed("File picker returned an invalid path");
    // The low seven bits hold the signal that ended the child and are zero after a normal exit;
    // the exit code sits in the eight bits above. A status of 256 thus gives code 1, a cancelled
    // dialog.
    if ((waitStatus & 0x7f) != 0) return failed("System file picker failed");
    const int code = (waitStatus >> 8) & 0xff;
    if (code == 1) {
        choice.status = FileChoiceStatus::Cancelled;
        return choice;
    }
    // 127 is the customary exit code for a program that could not be started.
    if (code == 127) {
        choice.status = FileChoiceStatus::ProgramMissing;
        return choice;
    }
    if (code != 0) return failed("System file picker failed");
    // One final line feed, then one carriage return; a line feed left inside belongs to the name.
    if (!output.empty() && output.back() == '\n') output.remove_suffix(1);
    if (!output.empty() && output.back() == '\r') output.remove_suffix(1);
    // A zero byte cannot occur in a path and would cut it short in system calls.
    if (output.empty() || output.find('\0') != std::string_view::npos)
        return failed("File picker returned an empty or invalid path");
    choice.status = FileChoiceStatus::Chosen;
    choice.path = fs::path(std::string(output));
    return choice;
}

SystemFileChooser::~SystemFileChooser() {
    if (pid > 0) {
        ::kill(pid, SIGTERM);
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
    if (outputFd >= 0) ::close(outputFd);
    output.clear();
}

bool SystemFileChooser::launch(PendingFileAction chosenAction, const fs::path& start, std::string* error) {
    auto fail = [error](std::string message) {
        if (error) *error = std::move(message);
        return false;
    };
    if (pid > 0) return fail("A file dialog is already active");
    if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) return fail("No graphical desktop session");
    int fds[2];
    // Close-on-exec keeps the pipe out of other programs started meanwhile; the copy made by dup2
    // for the child's standard output does not carry the flag.
    if (::pipe2(fds, O_CLOEXEC) != 0) return fail(std::strerror(errno));

    const std::vector<std::string> args = zenityFileArgs(chosenAction, start);
    std::vector<char*> argv;
    // The pointers lead into args, which must stay unchanged until the spawn has returned.
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        return false;
    }
    // The actions run in the order they are added, so the write end is copied to standard output
    // before the original is closed.
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addclose(&actions, fds[1]);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    pid_t child = -1;
    const int rc = posix_spawnp(&child, "zenity", &actions, nullptr, argv.data(), environ);
    // The parent's write end is closed right after this; while it stayed open, poll would never
    // see the end of the output.
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (rc != 0) {
        ::close(fds[0]);
        // posix_spawnp returns its error code instead of setting errno.
        return fail(std::strerror(rc));
    }
    ::fcntl(fds[0], F_SETFL, ::fcntl(fds[0], F_GETFL) | O_NONBLOCK);
    pid = child;
    outputFd = fds[0];
    action = chosenAction;
    output.clear();
    waitStatus = 0;
    outputInvalid = childExited = outputClosed = false;
    return true;
}

// Both endings are awaited because they come in either order: output may remain in the pipe after
// the child has exited, and the pipe may close before the child can be reaped.
std::optional<SystemFileChoice> SystemFileChooser::poll() {
    if (pid <= 0) return std::nullopt;
    while (!outputClosed) {
        char chunk[4096];
        const ssize_t n = ::read(outputFd, chunk, sizeof chunk);
        if (n > 0) {
            appendChooserOutput(output, outputInvalid, std::string_view(chunk, static_cast<std::size_t>(n)));
        } else if (n == 0) {
            outputClosed = true;
        } else if (errno == EINTR) {
            continue;
        } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
            // The pipe is empty but still open; the next call reads on.
            break;
        } else {
            // A read error also counts as closed, so the dialog can still finish, and the invalid
            // mark turns its outcome into Failed.
            outputClosed = outputInvalid = true;
        }
    }
    if (!childExited) {
        const pid_t reaped = ::waitpid(pid, &waitStatus, WNOHANG);
        if (reaped == pid || reaped < 0) childExited = true;
    }
    if (!childExited || !outputClosed) return std::nullopt;
    // Decoded before the reset below, since the output is passed as a view of the member string.
    SystemFileChoice choice = decodeFileChoice(waitStatus, outputInvalid, output);
    if (outputFd >= 0) ::close(outputFd);
    pid = outputFd = -1;
    action = PendingFileAction::NoAction;
    output.clear();
    return choice;
}

}  // namespace ov::linux_ui

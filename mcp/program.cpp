// The program's entry: command line, start-up in a fixed order with one stderr line and status per
// failure, then serving until standard input ends.
#include <istream>
#include <ostream>
#include <variant>

#include "core/document/binary_format.h"
#include "core/document/document_session_controller.h"
#include "mcp/program.h"
#include "mcp/wire_server.h"

namespace ov::mcp {

namespace {

// The defaults describe the most restricted run: commits not exposed, nothing saved, an empty
// document path and the stdio transport. The transport stays plain text here; readCommandLine
// checks it once the whole command line is read.
struct Options {
    std::filesystem::path document;
    bool allowCommit = false;
    bool writeback = false;
    std::string transport = "stdio";
    std::string pipeName = "Orvaline.MCP";  // kept for the pipe transport, which this platform lacks
};

// Goes to the error stream even for a plain --help, since standard output is reserved for protocol
// messages.
void writeUsage(std::ostream& err) {
    err << "Orvaline MCP v" << kVersion << '\n'
        << "Usage: orvaline_mcp [--document file.ovbin] [--allow-commit] [--writeback] [--transport stdio|pipe] "
           "[--pipe-name name]\n"
        << "  stdio is newline-delimited JSON-RPC and never writes diagnostics to stdout.\n"
        << "  --allow-commit exposes commit_preview; without it every geometry write remains detached.\n"
        << "  --writeback saves successful commits only to the configured --document path.\n";
}

// The options, or the exit status when the command line ends the program.
std::variant<Options, int> readCommandLine(std::span<const std::string> args, std::ostream& err) {
    Options options;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--help" || arg == "-h") {
            writeUsage(err);
            // Help counts as success only as the first argument: "--help" alone returns kExitOk,
            // while "--allow-commit --help" prints the same text but returns kExitUsage.
            return i == 0 ? kExitOk : kExitUsage;
        }
        if (arg == "--allow-commit") {
            options.allowCommit = true;
        } else if (arg == "--writeback") {
            options.writeback = true;
        } else if (arg == "--document" || arg == "--transport" || arg == "--pipe-name") {
            // The check for a following argument must come before the ++i below, which would
            // otherwise index past the end. The value is taken as it stands, even if it begins
            // with dashes, and a repeated option keeps its last value.
            if (i + 1 == args.size()) {
                err << arg << " requires a value\n";
                return kExitUsage;
            }
            const std::string& value = args[++i];
            if (arg == "--document")
                options.document = value;
            else if (arg == "--transport")
                options.transport = value;
            else
                options.pipeName = value;
        } else {
            err << "Unknown option: " << arg << '\n';
            return kExitUsage;
        }
    }
    // Checked after the loop so that the order of options does not matter: "--writeback
    // --allow-commit --document a.ovbin" passes. Only the first broken rule is reported, so
    // "--writeback" alone complains about --allow-commit, not about --document.
    const char* refusal = nullptr;
    if (options.transport != "stdio" && options.transport != "pipe")
        refusal = "--transport must be stdio or pipe";
    else if (options.writeback && !options.allowCommit)
        refusal = "--writeback requires --allow-commit";
    else if (options.writeback && options.document.empty())
        refusal = "--writeback requires --document";
    if (refusal) {
        err << refusal << '\n';
        return kExitUsage;
    }
    return options;
}

}  // namespace

int runProgram(std::span<const std::string> args, std::istream& in, std::ostream& out, std::ostream& err) {
    const std::variant<Options, int> read = readCommandLine(args, err);
    if (const int* status = std::get_if<int>(&read)) return *status;
    // Refers into read, which therefore has to stay alive until the function returns.
    const Options& options = std::get<Options>(read);

    Document document;
    std::string reason;
    // Taken before the drawing is read, so that any later change of the file is seen at writeback.
    const std::optional<FileVersion> opened =
        options.writeback ? fileVersion(options.document) : std::optional<FileVersion>();
    // Without --document the load is skipped and the server starts on a default-constructed
    // document.
    if (!options.document.empty() && !BinaryFormat::load(document, options.document, &reason)) {
        err << "Orvaline MCP: failed to load document: " << reason << '\n';
        return kExitLoad;
    }
    DocumentSessionController session(document);
    if (!session.initialize(DocumentSessionController::titleForPath(options.document, L"Orvaline MCP"),
                            options.document, DocumentTabViewState{}, &reason)) {
        err << "Orvaline MCP: session initialization failed: " << reason << '\n';
        return kExitSession;
    }
    // The gateway works on this document and session, and the service calls the gateway, so the
    // declaration order matters: locals are destroyed in reverse, and each outlives what is built
    // on it.
    Gateway gateway(document, session);
    Service service(gateway);
    // Named in the answer to a commit as a full path, whatever folder the client started the server in.
    std::error_code absoluteError;
    std::filesystem::path served = options.document;
    if (!served.empty()) served = std::filesystem::absolute(served, absoluteError);
    // If the full path cannot be worked out, the path is used as it was given; start-up does not
    // fail over it.
    if (absoluteError) served = options.document;
    // Without --writeback the save hook is null. The hook receives the path as given, while served
    // carries the full one.
    WireServer server(service, options.allowCommit, kMaxFrameBytes,
                      options.writeback ? writebackHook(gateway, options.document, opened) : nullptr, served);

    err << "Orvaline MCP v" << kVersion << " ready; transport=" << options.transport
        << "; commit=" << (options.allowCommit ? "policy-enabled" : "preview-only")
        << (options.writeback ? "; writeback=configured" : "") << '\n';
    // Flushed before serving begins, so a client waiting for the ready line is not held up by
    // buffering.
    err.flush();
    // The pipe transport passes the command line check and is refused only here, so an unreadable
    // document ends with kExitLoad before kExitPipe can be reached.
    if (options.transport == "pipe") {
        err << "Orvaline MCP: local named-pipe transport is currently Windows-only; use stdio on this platform\n";
        return kExitPipe;
    }
    return runLineTransport(in, out, server, &err);
}

}  // namespace ov::mcp

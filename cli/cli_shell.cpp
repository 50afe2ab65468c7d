#include "cli/cli_shell.h"

#include <signal.h>

#include <atomic>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <istream>
#include <optional>
#include <ostream>
#include <streambuf>
#include <system_error>
#include <utility>
#include <vector>

#include "core/commands/command_parser.h"
#include "core/document/binary_format.h"
#include "core/geometry/simd_dispatch.h"
#include "exchange/artwork_import.h"
#include "exchange/resolved_drawing_stats.h"
#include "exchange/svg_io.h"
#include "export/plot/drawing_save.h"
#include "import/dwg/dwg_import.h"

namespace ov::cli {

namespace {

enum class ReadResult { Line, TooLong, End };

// One line up to its line feed, which is dropped; a carriage return before it stays. A last line without a
// line feed counts; End means nothing was left to read (or the stream failed). Bytes past the limit are
// read and thrown away, so the next line starts where it should.
ReadResult readLine(std::istream& in, std::string& line) {
    line.clear();
    std::streambuf* buffer = in.rdbuf();
    if (!buffer || !in.good()) return ReadResult::End;
    bool any = false;
    bool tooLong = false;
    for (;;) {
        int c = EOF;
        try {
            c = buffer->sbumpc();
        } catch (const std::exception&) {
            // A standard input that cannot be read (a folder, a device error) ends the input like its end.
            c = EOF;
        }
        if (c == EOF) {
            in.setstate(std::ios::eofbit);
            if (!any) return ReadResult::End;
            break;
        }
        any = true;
        if (c == '\n') break;
        if (line.size() < kMaxLineBytes) {
            line.push_back(static_cast<char>(c));
        } else {
            tooLong = true;
        }
    }
    if (tooLong) line.clear();
    return tooLong ? ReadResult::TooLong : ReadResult::Line;
}

// The operating system ends a path at its first NUL byte, so such a path would name another file.
constexpr const char* kNulPath = "file path contains a NUL byte";

bool pathHoldsNul(const std::string& path) { return path.find('\0') != std::string::npos; }

constexpr const char* kUnclosedQuote = "the file path's double quote is not closed; nothing was done";

// The tokens of a line that names a file: as CommandParser::split, but a backslash before a double quote makes
// the quote part of the name, so that a name holding one can be typed at all (a\"b.dxf or "a \"b\".dxf").
// `unclosed` tells whether a quote was left open.
std::vector<std::string> fileTokens(std::string_view line, bool& unclosed) {
    std::vector<std::string> tokens;
    std::string current;
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (!quoted && (c == ' ' || c == '\t')) {
            if (!current.empty()) tokens.push_back(std::move(current));
            current.clear();
        } else if (c == '\\' && i + 1 < line.size() && line[i + 1] == '"') {
            current += '"';
            ++i;
        } else if (c == '"') {
            quoted = !quoted;
        } else {
            current += c;
        }
    }
    if (!current.empty()) tokens.push_back(std::move(current));
    unclosed = quoted;
    return tokens;
}

// The path of SAVE and LOAD: the rest of the line as typed, blanks and all, unless it holds a double quote;
// then the quotes group it as for every other file word, and it must be one token. Without that, SAVE "x.dxf"
// would write a native drawing under a name with the quotes in it.
std::optional<std::string> nativeFilePath(const std::string& rest, bool& unclosed) {
    unclosed = false;
    if (rest.find('"') == std::string::npos) return rest;
    std::vector<std::string> tokens = fileTokens(rest, unclosed);
    if (unclosed || tokens.size() != 1) return std::nullopt;
    return std::move(tokens.front());
}

std::atomic<bool> interruptedImport{false};

void cancelImport(int) { interruptedImport.store(true, std::memory_order_relaxed); }

// While an import runs, an interrupt (Ctrl-C, SIGINT) ends it as the window's Escape does: its decoder is
// killed, the drawing stays as it was and the shell reads on. At any other time the signal does what it did.
class InterruptEndsImport {
public:
    InterruptEndsImport() {
        interruptedImport.store(false, std::memory_order_relaxed);
        struct sigaction action {};
        action.sa_handler = &cancelImport;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        installed_ = ::sigaction(SIGINT, &action, &previous_) == 0;
    }
    ~InterruptEndsImport() {
        if (installed_) ::sigaction(SIGINT, &previous_, nullptr);
    }
    InterruptEndsImport(const InterruptEndsImport&) = delete;
    InterruptEndsImport& operator=(const InterruptEndsImport&) = delete;

    const std::atomic<bool>* flag() const { return &interruptedImport; }

private:
    struct sigaction previous_ {};
    bool installed_ = false;
};

// IMPORTDXF, and IMPORTDWG of a file whose extension is .dxf in any case, read the DXF into the staged
// document; IMPORTDWG of any other file runs the DWG import with the default options. An exception of the
// import is a failed import with the exception's text.
bool importCadFile(const std::string& canonical, const std::string& path, Document& staged, DwgValidationReport& report,
                   std::string& error) {
    const std::filesystem::path file(path);
    const bool dxf = canonical == "IMPORTDXF" || upperAscii(file.extension().string()) == ".DXF";
    const InterruptEndsImport interrupt;
    DwgImportOptions options;
    options.cancel = interrupt.flag();
    try {
        if (!dxf) return DwgImport::importFile(staged, file, options, &report, &error);
        options.validationFollows = false;
        if (!DwgImport::importDxf(staged, file, options, &report, &error)) return false;
    } catch (const std::exception& e) {
        error = e.what();
        return false;
    }
    // The caller of a plain DXF import names the backend and the source.
    report.backend = "Orvaline canonical DXF import";
    report.source = file;
    report.passed = true;
    return true;
}

// A reply that hands the host a file to choose (every action but a report and a revision capture) has no
// window to do it in here; saying what the message says would claim a file that was never written.
bool asksForFile(CommandAction action) {
    return action != CommandAction::None && action != CommandAction::ShowReport &&
           action != CommandAction::CaptureRevisionCloud;
}

}  // namespace

CliShell::CliShell(std::istream& in, std::ostream& out) : in_(in), out_(out), runtime_(document_) {}

int CliShell::run() {
    printBanner();
    std::string line;
    for (;;) {
        out_ << runtime_.prompt << ' ';
        out_.flush();
        const ReadResult read = readLine(in_, line);
        if (read == ReadResult::End) break;
        if (read == ReadResult::TooLong) {
            printError("input line longer than " + std::to_string(kMaxLineBytes) + " bytes ignored");
            continue;
        }
        if (!handleLine(line)) break;
    }
    out_.flush();
    return 0;
}

void CliShell::printBanner() {
    out_ << "Orvaline Vantrelix v" << kVersion << " CLI\n";
    out_ << "Cursor SIMD: " << cursorSimdBackendName() << '\n';
    out_ << "Type commands; Enter repeats last command; QUIT exits.\n";
}

bool CliShell::handleLine(const std::string& line) {
    const std::string upper = upperAscii(line);
    if (upper == "QUIT") return false;

    const std::vector<std::string> tokens = CommandParser::split(line);
    if (!tokens.empty()) {
        const std::string canonical = CommandParser::canonicalCommand(tokens.front());
        const FileWord group = fileWordOf(tokens.front(), canonical);
        if (group != FileWord::None) {
            bool unclosed = false;
            const std::vector<std::string> file = fileTokens(line, unclosed);
            if (unclosed) {
                printError(kUnclosedQuote);
            } else if (file.size() != 2) {
                out_ << usageLine(group) << '\n';
            } else if (pathHoldsNul(file[1])) {
                printError(kNulPath);
            } else {
                runFileWord(group, canonical, file[1]);
            }
            return true;
        }
    }
    if (upper.starts_with("SAVE ") || upper.starts_with("LOAD ")) {
        bool unclosed = false;
        const std::optional<std::string> path = nativeFilePath(line.substr(5), unclosed);
        if (unclosed) {
            printError(kUnclosedQuote);
        } else if (!path) {
            out_ << (upper.starts_with("SAVE ") ? "Usage: SAVE \"file path\"" : "Usage: LOAD \"file path\"") << '\n';
        } else if (pathHoldsNul(*path)) {
            printError(kNulPath);
        } else if (upper.starts_with("SAVE ")) {
            save(*path);
        } else {
            load(*path);
        }
    } else {
        submit(line);
    }
    return true;
}

CliShell::FileWord CliShell::fileWordOf(const std::string& word, const std::string& canonical) {
    // Artwork words are matched as typed, without the alias table.
    const std::string upper = upperAscii(word);
    if (upper == "IMPORTPDF" || upper == "PDFIMPORT" || upper == "IMPORTAI" || upper == "AIIMPORT")
        return FileWord::Artwork;
    if (canonical == "IMPORTSVG" || canonical == "EXPORTSVG") return FileWord::Svg;
    if (canonical == "IMPORTDWG" || canonical == "IMPORTDXF") return FileWord::CadImport;
    if (canonical == "EXPORTDWG") return FileWord::DwgExport;
    return FileWord::None;
}

const char* CliShell::usageLine(FileWord group) {
    switch (group) {
        case FileWord::Artwork: return "Usage: IMPORTPDF/IMPORTAI \"file path\"";
        case FileWord::Svg: return "Usage: IMPORTSVG/EXPORTSVG \"file path\"";
        case FileWord::CadImport: return "Usage: IMPORTDWG/IMPORTDXF \"file path\"";
        case FileWord::DwgExport: return "Usage: EXPORTDWG \"file path\"";
        case FileWord::None: break;
    }
    return "";
}

// The exchange operations join this build with their importers and exporters; a word whose format is not in it
// yet says so and leaves the drawing alone.
void CliShell::runFileWord(FileWord group, const std::string& canonical, const std::string& path) {
    switch (group) {
        case FileWord::Artwork: importArtwork(path); return;
        case FileWord::Svg:
            if (canonical == "IMPORTSVG") {
                importSvg(path);
                return;
            }
            exportSvg(path);
            return;
        case FileWord::CadImport: {
            Document staged;
            DwgValidationReport report;
            std::string error;
            if (!importCadFile(canonical, path, staged, report, error)) {
                printError(error);
                return;
            }
            replaceDocument(std::move(staged));
            out_ << "Imported " << path << " (" << report.backend << ")\n";
            for (const std::string& warning : report.warnings) out_ << "Warning: " << warning << '\n';
            return;
        }
        case FileWord::DwgExport: printError("DWG export is not available in this build."); return;
        case FileWord::None: return;
    }
}

// The import works on a copy of the drawing and replaces it only when the whole file went in; a command still
// running is then cancelled, as for LOAD, since its pending ids and selection belong to the drawing before.
void CliShell::importSvg(const std::string& path) {
    SvgImportReport report;
    std::string error;
    if (!SvgIO::importFile(document_, std::filesystem::path(path), &report, &error)) {
        printError(error);
        return;
    }
    if (runtime_.active) runtime_.cancel();
    out_ << "Imported " << report.entities << " SVG entities\n";
    for (const std::string& warning : report.warnings) out_ << "Warning: " << warning << '\n';
}

// Like the SVG import: a copy of the drawing that replaces it only when the whole file went in.
void CliShell::importArtwork(const std::string& path) {
    ArtworkImportReport report;
    std::string error;
    if (!ArtworkImport::importFile(document_, std::filesystem::path(path), &report, &error)) {
        printError(error);
        return;
    }
    if (runtime_.active) runtime_.cancel();
    out_ << "Imported " << report.objectCount << " objects; lineweight removed\n";
    for (const std::string& warning : report.warnings) out_ << "Warning: " << warning << '\n';
}

// Only what shows and plots goes into the file, as on a plot.
void CliShell::exportSvg(const std::string& path) {
    std::string error;
    if (!SvgIO::exportFile(document_, std::filesystem::path(path), SvgExportOptions{true, true}, &error)) {
        printError(error);
        return;
    }
    out_ << "SVG exported.\n";
}

// The name's extension picks the writer, as the window's save does; a name the window would refuse saves in
// the native format, as the shell always has.
void CliShell::save(const std::string& path) {
    const std::filesystem::path file(path);
    const drawing_save::Format format = drawing_save::formatFor(file);
    std::string error;
    const bool saved = format == drawing_save::Format::Unsupported ? BinaryFormat::save(document_, file, &error)
                                                                   : drawing_save::write(document_, file, &error);
    if (!saved) {
        printError(error);
        return;
    }
    out_ << "Saved.\n";
}

void CliShell::load(const std::string& path) {
    // The file is checked first (header, size, CRC), so one that fails leaves both the drawing and a running
    // command as they were. A large file over a large drawing is then decoded only once that drawing is let
    // go, so that the two are never held at once; a file that passes the check and still fails to decode then
    // leaves no drawing, and says so. Anything smaller is decoded aside, and any failure keeps the drawing.
    const std::filesystem::path file(path);
    std::string error;
    if (!BinaryFormat::check(file, &error)) {
        printError(error);
        return;
    }
    std::error_code sized;
    const std::uintmax_t bytes = std::filesystem::file_size(file, sized);
    const bool letGoFirst =
        !sized && bytes >= letGoFirstBytes_ && document_.geometry.liveCount() >= letGoFirstEntities_;
    if (letGoFirst) replaceDocument(Document{});
    Document loaded;
    if (!BinaryFormat::load(loaded, file, &error)) {
        printError(letGoFirst ? error + " (the drawing that was open is closed)" : error);
        return;
    }
    replaceDocument(std::move(loaded));
    out_ << "Loaded " << resolvedDrawingStats(document_).count << " model-space entities.\n";
}

void CliShell::replaceDocument(Document&& next) {
    if (runtime_.active) runtime_.cancel();
    document_ = std::move(next);
}

void CliShell::submit(const std::string& line) {
    const CommandReply reply = runtime_.submit(line);
    if (asksForFile(reply.action)) {
        printError(runtime_.lastStartedCommand + " chooses its file in the Orvaline window; nothing was written.");
        return;
    }
    if (!reply.ok) out_ << "Error: ";
    out_ << reply.message << '\n';
    if (reply.action == CommandAction::ShowReport && !reply.extra.empty()) out_ << reply.extra << '\n';
}

void CliShell::printError(const std::string& text) { out_ << "Error: " << text << '\n'; }

}  // namespace ov::cli

#pragma once
// The command shell of orvaline_cli: one live drawing and one command runtime driven by lines of text. Its own
// file words (save by file type, native load, the exchange formats) run here; every other line goes to the
// runtime and its reply is printed, except that a command which would have the window choose a file is
// refused. Everything goes to the output stream; nothing is written to standard error.

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <string>

#include "core/commands/command_runtime.h"
#include "core/document/document.h"

namespace ov::cli {

inline constexpr const char* kVersion = "1.5.46r";
// A longer input line is read to its end and refused; no command comes near it.
inline constexpr std::size_t kMaxLineBytes = std::size_t{1} << 20;

class CliShell {
public:
    CliShell(std::istream& in, std::ostream& out);
    CliShell(const CliShell&) = delete;
    CliShell& operator=(const CliShell&) = delete;

    // Banner, then prompt, read and handle until "QUIT" or the end of input; returns the exit status.
    int run();
    // Carries out one line as read (without its line feed); false when the line ends the run.
    bool handleLine(const std::string& line);

    Document& document() { return document_; }
    // LOAD lets the open drawing go before it decodes a file of at least `bytes` over a drawing of at least
    // `entities` live entities (64 MiB and 100,000 unless set), so the two are never held at once.
    void letGoFirstFrom(std::uintmax_t bytes, std::size_t entities) {
        letGoFirstBytes_ = bytes;
        letGoFirstEntities_ = entities;
    }
    CommandRuntime& runtime() { return runtime_; }

private:
    // The shell's exchange words, each a group with one usage line.
    enum class FileWord { None, Artwork, Svg, CadImport, DwgExport };

    static FileWord fileWordOf(const std::string& word, const std::string& canonical);
    static const char* usageLine(FileWord group);

    void printBanner();
    void runFileWord(FileWord group, const std::string& canonical, const std::string& path);
    void importArtwork(const std::string& path);
    void importSvg(const std::string& path);
    void exportSvg(const std::string& path);
    void save(const std::string& path);
    void load(const std::string& path);
    void submit(const std::string& line);
    // Puts a new drawing in place of the live one. A command still running would go on with ids that name
    // unrelated entities of the new drawing, so it is cancelled first.
    void replaceDocument(Document&& next);
    void printError(const std::string& text);

    std::istream& in_;
    std::ostream& out_;
    Document document_;
    std::uintmax_t letGoFirstBytes_ = std::uintmax_t{64} << 20;
    std::size_t letGoFirstEntities_ = 100000;
    CommandRuntime runtime_;  // built after the document and destroyed before it
};

}  // namespace ov::cli

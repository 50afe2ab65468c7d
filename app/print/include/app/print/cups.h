#pragma once
// Printing through the CUPS command-line tools: lpstat lists the queues and the default queue, lp submits a
// PDF with the media, copies and duplex options. Each tool runs from an argument vector (never a shell) with
// one pipe for its standard output and error, a 64 KiB output cap and a deadline after which it is killed;
// every child is collected before execute returns. The program never talks to the CUPS server itself.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/print/print_setup.h"

namespace ov::linux_ui::cups {

inline constexpr std::size_t kOutputLimit = 65536;
inline constexpr std::size_t kQueueLimit = 128;
inline constexpr unsigned kDiscoveryTimeoutMs = 8000;
inline constexpr unsigned kJobTimeoutMs = 30000;
inline constexpr const char* kTimeoutText = "CUPS command timed out or produced excessive output";

// The settings of the next job.
struct Settings {
    std::string queue;         // empty: the CUPS default queue
    std::uint32_t sides = 0;   // 0 one-sided, 1 two-sided long edge, 2 two-sided short edge
    std::uint32_t copies = 1;  // 1..999
};

// What a discovery found.
struct Destinations {
    std::vector<std::string> queues;  // in lpstat's order, no repeats, at most 128
    std::string defaultQueue;         // only when it is one of queues
    std::string error;                // empty on success
};

struct CommandResult {
    bool ok = false;     // exited normally with 0, within the deadline and the cap
    int exitCode = -1;   // -1: not started, or ended by a signal; 127: the tool could not be run
    std::string output;  // standard output and error as they came; the time-out text after a kill
};

// 1 to 127 bytes of ASCII letters, digits, '-', '.' and '_', the first a letter or digit.
bool validQueue(std::string_view name);
// The media name of a sheet ("iso_a3_297x420mm"); empty for a value above 4.
std::string_view mediaName(ov::ui_common::PrintPaperSize paper);
// Runs args[0] (searched along PATH) with the arguments unchanged.
CommandResult execute(const std::vector<std::string>& args, unsigned timeoutMs);

// The queue names of `lpstat -e` output (LF or CRLF lines; lines that break the name rule are skipped);
// false when more than 128 names were listed.
bool parseQueueListing(std::string_view output, std::vector<std::string>& queues);
// The name after the last ':' of `lpstat -d` output, trailing line ends and blanks and leading blanks
// removed; the whole text when there is no colon.
std::string parseDefaultQueue(std::string_view output);
// lpstat -e, then lpstat -d, each within 8 s.
Destinations discover();
// The lp command for a PDF; empty when the queue breaks the name rule, sides is above 2, copies is outside
// 1..999 or the paper is above A4.
std::vector<std::string> jobArgs(const std::string& pdfPath, const Settings& settings,
                                 ov::ui_common::PrintPaperSize paper);

}  // namespace ov::linux_ui::cups

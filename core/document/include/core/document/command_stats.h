#pragma once
// Per-document command timing statistics, kept in memory only. The command runtime feeds them; the data
// lives here because every document holds it by value.

#include <chrono>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace ov {

struct CommandStat {
    std::uint64_t calls = 0;
    double ewmaMicros = 0.0;
    std::uint64_t lastSequence = 0;
    std::uint8_t tier = 4;
};

struct CommandStats {
    std::uint64_t totalSamples = 0;
    std::unordered_map<std::string, CommandStat> byCommand;
    std::unordered_map<std::string, std::unordered_map<std::string, std::uint64_t>> transitions;

    // One token sample of `micros` microseconds for the command; re-ranks every command.
    void record(const std::string& name, double micros);
    // One start of `to` right after `from`; nothing when either name is empty.
    void observeTransition(const std::string& from, const std::string& to);
    // Most calls first; equal counts keep no defined order.
    std::vector<std::pair<std::string, CommandStat>> ranked() const;
    // Tier 1 for ranks 0-3, 2 for 4-11, 3 for 12-27, 4 below.
    void retier();
    // 4 for a name never timed.
    std::uint8_t tierFor(const std::string& name) const;
    // The command most often started right after `name`; empty when none.
    std::string predictNext(const std::string& name) const;
};

// Charges the time from construction to destruction to one command name. Not copyable: one guard, one
// sample.
struct ScopedCommandTimer {
    CommandStats* stats = nullptr;
    std::string command;
    std::chrono::steady_clock::time_point started;

    ScopedCommandTimer(CommandStats& target, std::string name,
                       std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now())
        : stats(&target), command(std::move(name)), started(start) {}
    ScopedCommandTimer(const ScopedCommandTimer&) = delete;
    ScopedCommandTimer& operator=(const ScopedCommandTimer&) = delete;
    ~ScopedCommandTimer();
};

}  // namespace ov

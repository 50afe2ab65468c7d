#pragma once
// Per-document command timing statistics, kept in memory only. The command runtime feeds them; the data
// lives here because every document holds it by value.

#include <cstdint>
#include <string>
#include <unordered_map>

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
};

}  // namespace ov

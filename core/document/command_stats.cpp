/*
 * Gathers timings and follow-up counts per command and derives from them a tier and a guess at the
 * next command. Each recorded sample updates one command and then ranks them all again, so tiers
 * are current after every call. Transitions form a separate table, filled by observeTransition and
 * read by predictNext.
 */
#include "core/document/command_stats.h"

#include <algorithm>

namespace ov {

namespace {
constexpr double kEwmaAlpha = 0.15;
}

void CommandStats::record(const std::string& name, double micros) {
    CommandStat& stat = byCommand[name];
    const std::uint64_t previous = stat.calls;
    ++totalSamples;
    stat.calls = previous + 1;
    stat.lastSequence = totalSamples;
    // The first sample seeds the average, which would otherwise climb slowly from zero. After 100,
    // a sample of 200 gives 0.15 * 200 + 0.85 * 100 = 115.
    stat.ewmaMicros = previous == 0 ? micros : kEwmaAlpha * micros + (1.0 - kEwmaAlpha) * stat.ewmaMicros;
    retier();
}

void CommandStats::observeTransition(const std::string& from, const std::string& to) {
    if (from.empty() || to.empty()) return;
    ++transitions[from][to];
}

std::vector<std::pair<std::string, CommandStat>> CommandStats::ranked() const {
    std::vector<std::pair<std::string, CommandStat>> out(byCommand.begin(), byCommand.end());
    // Commands with equal counts come in no fixed order.
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.second.calls > b.second.calls; });
    return out;
}

void CommandStats::retier() {
    const auto order = ranked();
    for (std::size_t i = 0; i < order.size(); ++i) {
        // Rank decides, not the count itself: while at most four commands are known, even one used
        // once is in tier 1.
        const std::uint8_t tier = i < 4 ? 1 : i < 12 ? 2 : i < 28 ? 3 : 4;
        byCommand.find(order[i].first)->second.tier = tier;
    }
}

std::uint8_t CommandStats::tierFor(const std::string& name) const {
    const auto it = byCommand.find(name);
    return it == byCommand.end() ? 4 : it->second.tier;
}

std::string CommandStats::predictNext(const std::string& name) const {
    const auto it = transitions.find(name);
    if (it == transitions.end()) return {};
    std::string best;
    std::uint64_t bestCount = 0;
    for (const auto& [follower, count] : it->second) {
        // Only a strictly larger count replaces the best, so among equals the first one met wins.
        if (count > bestCount) {
            best = follower;
            bestCount = count;
        }
    }
    return best;
}

ScopedCommandTimer::~ScopedCommandTimer() {
    // Without a statistics object the timer does nothing.
    if (!stats) return;
    const auto elapsed = std::chrono::steady_clock::now() - started;
    const double micros =
        static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count()) / 1000.0;
    // A destructor must not throw; a sample lost to an allocation failure is acceptable.
    try {
        stats->record(command, micros);
    } catch (...) {
    }
}

}  // namespace ov

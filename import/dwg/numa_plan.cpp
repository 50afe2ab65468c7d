#include "import/dwg/numa_plan.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <string>
#include <system_error>

namespace ov {

namespace {

std::uint32_t nodeCount(const std::filesystem::path& sysRoot) {
    std::error_code ec;
    const std::filesystem::path folder = sysRoot / "devices/system/node";
    if (!std::filesystem::is_directory(folder, ec)) return 1;
    std::uint32_t count = 0;
    std::filesystem::directory_iterator it(folder, ec), end;
    if (ec) return 1;
    for (; it != end; it.increment(ec)) {
        if (ec) return 1;
        const std::string name = it->path().filename().string();
        if (name.size() > 4 && name.compare(0, 4, "node") == 0 &&
            std::all_of(name.begin() + 4, name.end(), [](char c) { return c >= '0' && c <= '9'; }))
            ++count;
    }
    if (ec) return 1;
    return count == 0 ? 1 : count;
}

std::string upperAscii(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}

// "32768K", "16M", "1048576": bytes, or 0 when the text is not such a number.
std::uint64_t cacheSize(std::string word) {
    while (!word.empty() && std::isspace(static_cast<unsigned char>(word.back()))) word.pop_back();
    if (word.empty()) return 0;
    std::uint64_t unit = 1;
    const char last = static_cast<char>(std::toupper(static_cast<unsigned char>(word.back())));
    if (last == 'K' || last == 'M' || last == 'G') {
        unit = last == 'K' ? 1024ull : last == 'M' ? 1048576ull : 1073741824ull;
        word.pop_back();
    }
    if (word.empty() || word.size() > 12 ||
        !std::all_of(word.begin(), word.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return 0;
    return std::stoull(word) * unit;
}

}  // namespace

NumaPlan buildNumaPlan(std::uint64_t rows, const std::filesystem::path& sysRoot) {
    NumaPlan plan;
    plan.nodes = nodeCount(sysRoot);
    std::string mode = "AUTO";
    if (const char* env = std::getenv("ORVALINE_NUMA")) mode = upperAscii(env);
    const bool forced = mode == "ON" || mode == "1";
    const bool off = mode == "OFF" || mode == "0" || plan.nodes < 2;
    std::uint64_t shards = 1;
    if (!off) {
        plan.enabled = forced || rows >= 50000;
        if (plan.enabled) shards = std::clamp<std::uint64_t>((rows + 4095) >> 12, 1, plan.nodes);
    }
    for (std::uint64_t i = 0; i < shards; ++i) {
        // rows * i / shards without overflow: rows < 2^64 and shards <= nodes.
        const auto at = [&](std::uint64_t k) {
            return static_cast<std::uint64_t>((static_cast<unsigned __int128>(rows) * k) / shards);
        };
        plan.shards.push_back({at(i), at(i + 1)});
    }
    return plan;
}

std::uint64_t detectL3Bytes(const std::filesystem::path& sysRoot) {
    const std::filesystem::path folder = sysRoot / "devices/system/cpu/cpu0/cache";
    std::error_code ec;
    if (!std::filesystem::is_directory(folder, ec)) return 0;
    std::uint64_t best = 0;
    std::filesystem::directory_iterator it(folder, ec), end;
    if (ec) return 0;
    for (; it != end; it.increment(ec)) {
        if (ec) return 0;
        std::ifstream levelFile(it->path() / "level");
        int level = 0;
        if (!levelFile || !(levelFile >> level) || level != 3) continue;
        std::ifstream sizeFile(it->path() / "size");
        std::string word;
        if (!sizeFile || !(sizeFile >> word)) continue;
        best = std::max(best, cacheSize(word));
    }
    if (ec) return 0;
    return best;
}

}  // namespace ov

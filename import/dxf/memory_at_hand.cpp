#include "import/dxf/memory_at_hand.h"

#include <sys/resource.h>
#include <sys/sysinfo.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>

namespace ov {

namespace {

// MemAvailable of /proc/meminfo in bytes; nothing read gives 0.
std::uint64_t kernelAvailable() {
    std::FILE* f = std::fopen("/proc/meminfo", "re");
    if (!f) return 0;
    char line[256];
    unsigned long long kib = 0;
    bool found = false;
    while (!found && std::fgets(line, sizeof line, f)) found = std::sscanf(line, "MemAvailable: %llu kB", &kib) == 1;
    std::fclose(f);
    return found ? kib * 1024 : 0;
}

// The size of the process's address space in bytes (the first field of /proc/self/statm, in pages).
std::uint64_t addressSpaceUsed() {
    std::FILE* f = std::fopen("/proc/self/statm", "re");
    if (!f) return 0;
    unsigned long long pages = 0;
    const bool read = std::fscanf(f, "%llu", &pages) == 1;
    std::fclose(f);
    const long page = ::sysconf(_SC_PAGESIZE);
    return read && page > 0 ? pages * static_cast<std::uint64_t>(page) : 0;
}

}  // namespace

std::uint64_t memoryAtHand() {
    std::uint64_t available = kernelAvailable();
    if (available == 0) {  // a kernel without the estimate: free and buffer memory
        struct sysinfo info {};
        if (::sysinfo(&info) == 0)
            available = (static_cast<std::uint64_t>(info.freeram) + info.bufferram) * info.mem_unit;
    }
    if (available == 0) available = std::numeric_limits<std::uint64_t>::max();
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
        const std::uint64_t used = addressSpaceUsed();
        const auto cap = static_cast<std::uint64_t>(limit.rlim_cur);
        available = std::min(available, cap > used ? cap - used : 0);
    }
    return available;
}

}  // namespace ov

/*
 * Prints named startup phases to stderr with the milliseconds since the first traced phase, when
 * an environment variable turns it on.
 */
#include "app/kit/startup_trace.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

bool startupTraceEnabled() {
    const char* value = std::getenv("ORVALINE_STARTUP_TRACE");
    return value && *value && std::strcmp(value, "0") != 0;
}

void startupTrace(const char* phase) {
    if (!startupTraceEnabled()) return;
    // Set by the first enabled call, so that call reports about +0ms.
    static const std::chrono::steady_clock::time_point origin = std::chrono::steady_clock::now();
    const auto elapsed = std::chrono::steady_clock::now() - origin;
    const long long ms = std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count() / 1000000;
    std::fprintf(stderr, "[Orvaline startup +%lldms] %s\n", ms, phase);
    std::fflush(stderr);
}

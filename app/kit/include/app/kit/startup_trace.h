#pragma once
// Start-up tracing on standard error: "[Orvaline startup +<ms>ms] <phase>" while ORVALINE_STARTUP_TRACE is
// set, not empty and not "0". Callable before the App exists; the time origin is the first line written.

// True when the phase and window-state lines are switched on.
bool startupTraceEnabled();
void startupTrace(const char* phase);

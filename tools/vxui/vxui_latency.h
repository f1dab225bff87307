// vxui latency-until NAME [AFTER_MS] [TIMEOUT_MS]: the window's answer time
// sampled without a gap, in two phases: until the control NAME shows, and
// AFTER_MS (default 3000) from then on. The sample that saw NAME appear
// belongs to the second phase: it is the one the message that showed it
// held up. Prints one JSON line per phase; exit 1 when NAME never showed
// within TIMEOUT_MS (default 180000) or the window went away.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

int LatencyUntil(HWND main, const std::function<bool()>& shown, int after_ms, int timeout_ms);

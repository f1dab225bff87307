/*
 * Times the window's message loop and its start-up for the log, all governed by one cached
 * threshold read from the environment. Start-up marks pile up in a process-wide list until
 * TraceLogMarks writes them once, and DispatchTraced wraps DispatchMessageW in a steady-clock
 * timing that logs only dispatches at or above the threshold. Times since process creation and
 * since 1970 both come from FILETIMEs in 100 ns ticks, divided by 10000 to give milliseconds.
 */
#include "ui/win32/debug_trace.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cwchar>
#include <string>
#include <utility>
#include <vector>

#include "common/logger.h"
#include "ui/win32/controls.h"
#include "ui/win32/gdi.h"

namespace vx::ui {

namespace {

// The threshold in milliseconds; negative when tracing is off.
int Threshold() {
  // Evaluated once, on the first call. A missing variable (0) or one too long for the buffer (32
  // or more) turns tracing off.
  static const int ms = [] {
    wchar_t buf[32] = {};
    const DWORD n = GetEnvironmentVariableW(L"VANTRIX_TRACE_MS", buf, 32);
    if (n == 0 || n >= 32) return -1;
    wchar_t* end = nullptr;
    const long v = std::wcstol(buf, &end, 10);
    // Only leading digits in 0..99999 count: "250ms" gives 250, while "abc", "-5" or "100000" give
    // -1.
    return end != buf && v >= 0 && v < 100000 ? static_cast<int>(v) : -1;
  }();
  return ms;
}

uint64_t Ticks(const FILETIME& t) {
  return (static_cast<uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
}

// Milliseconds since 1970 on the host's clock.
long long WallMs() {
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  constexpr uint64_t kEpochTicks = 116444736000000000ULL;  // 1601 to 1970 in 100 ns
  return static_cast<long long>((Ticks(now) - kEpochTicks) / 10000);
}

std::vector<std::pair<const char*, unsigned long long>>& Marks() {
  static std::vector<std::pair<const char*, unsigned long long>> marks;
  return marks;
}

}  // namespace

bool TraceOn() { return Threshold() >= 0; }

unsigned long long MsSinceProcessStart() {
  FILETIME created, exited, kernel, user, now;
  if (!GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user)) return 0;
  GetSystemTimeAsFileTime(&now);
  // A clock reading at or before the creation time gives 0 instead of a wrapped unsigned
  // difference.
  return Ticks(now) > Ticks(created) ? (Ticks(now) - Ticks(created)) / 10000 : 0;
}

void TraceMark(const char* what) {
  if (!TraceOn()) return;
  Marks().emplace_back(what, MsSinceProcessStart());
}

void TraceLogMarks() {
  static bool logged = false;
  if (!TraceOn() || logged) return;
  // Set before the loop, so any later call writes nothing, including marks added since.
  logged = true;
  for (const auto& [what, ms] : Marks())
    LogMessage("Start-up trace", std::string(what) + " at " + std::to_string(ms) + " ms");
}

void DispatchTraced(const MSG& msg) {
  const int threshold = Threshold();
  if (threshold < 0) {
    DispatchMessageW(&msg);
    return;
  }
  const long long wall = WallMs();
  const auto start = std::chrono::steady_clock::now();
  DispatchMessageW(&msg);
  const auto ms = std::chrono::duration_cast<std::chrono::microseconds>(
                      std::chrono::steady_clock::now() - start)
                      .count() /
                  1000.0;
  // The time is in fractional milliseconds: with a threshold of 50, a 49.9 ms dispatch is skipped
  // and a 50.0 ms one is logged.
  if (ms < threshold) return;
  // The window may be gone by now: its name is read only while it lives.
  const std::string name = IsWindow(msg.hwnd) ? ControlName(msg.hwnd) : std::string();
  char id[16];
  std::snprintf(id, sizeof id, "0x%04X", msg.message);
  LogMessage("Slow message", std::string(id) + " to '" + name + "' began " + std::to_string(wall) +
                                 ", " + std::to_string(static_cast<int>(ms)) + " ms");
}

}  // namespace vx::ui

#include "vxui_latency.h"

#include <chrono>
#include <cstdio>
#include <thread>

namespace {

struct Phase {
  const char* name;
  int samples = 0;
  double worst = 0, total = 0;
  void Add(double ms) {
    ++samples;
    total += ms;
    if (ms > worst) worst = ms;
  }
  void Print() const {
    std::printf("{\"phase\": \"%s\", \"samples\": %d, \"worst_ms\": %.2f, \"mean_ms\": %.2f}\n", name, samples,
                worst, samples ? total / samples : 0.0);
  }
};

}  // namespace

int LatencyUntil(HWND main, const std::function<bool()>& shown, int after_ms, int timeout_ms) {
  if (!main) return 1;
  using Clock = std::chrono::steady_clock;
  const auto begin = Clock::now();
  Phase before{"before"}, after{"after"};
  Phase* phase = &before;
  Clock::time_point end = Clock::time_point::max();
  while (Clock::now() < end) {
    if (Clock::now() - begin > std::chrono::milliseconds(timeout_ms) && phase == &before) break;
    const auto start = Clock::now();
    DWORD_PTR result = 0;
    if (!SendMessageTimeoutW(main, WM_NULL, 0, 0, SMTO_NORMAL, 5000, &result) && !IsWindow(main)) break;
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    if (phase == &before && shown()) {
      phase = &after;
      end = Clock::now() + std::chrono::milliseconds(after_ms);
    }
    phase->Add(ms);
    // Samples close together, so a long message is not missed between two.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  before.Print();
  after.Print();
  std::fflush(stdout);
  return phase == &after ? 0 : 1;
}

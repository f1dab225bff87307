#include "vxui_latency.h"

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace {

// Answers slower than this are listed with the wall-clock time they began,
// so a script can set them beside what else happened on the machine then.
constexpr double kSlowMs = 20;

struct Slow {
  long long began_ms;  // milliseconds since 1970, the host's clock
  double ms;
};

struct Phase {
  const char* name;
  int samples = 0;
  double worst = 0, total = 0;
  std::vector<Slow> slow;
  void Add(std::chrono::system_clock::time_point began, double ms) {
    ++samples;
    total += ms;
    if (ms > worst) worst = ms;
    if (ms > kSlowMs) {
      const auto since = std::chrono::duration_cast<std::chrono::milliseconds>(began.time_since_epoch());
      slow.push_back({since.count(), ms});
    }
  }
  void Print() const {
    std::string list;
    for (const Slow& s : slow) {
      if (!list.empty()) list += ", ";
      list += "[" + std::to_string(s.began_ms) + ", " + std::to_string(s.ms) + "]";
    }
    std::printf("{\"phase\": \"%s\", \"samples\": %d, \"worst_ms\": %.2f, \"mean_ms\": %.2f, \"slow\": [%s]}\n",
                name, samples, worst, samples ? total / samples : 0.0, list.c_str());
  }
};

}  // namespace

int LatencyUntil(HWND main, const std::function<bool()>& shown, int after_ms, int timeout_ms) {
  if (!main) return 1;
  using Clock = std::chrono::steady_clock;
  const auto begin = Clock::now();
  Phase before{"before", 0, 0, 0, {}}, after{"after", 0, 0, 0, {}};
  Phase* phase = &before;
  Clock::time_point end = Clock::time_point::max();
  while (Clock::now() < end) {
    if (Clock::now() - begin > std::chrono::milliseconds(timeout_ms) && phase == &before) break;
    const auto start = Clock::now();
    const auto wall = std::chrono::system_clock::now();
    DWORD_PTR result = 0;
    if (!SendMessageTimeoutW(main, WM_NULL, 0, 0, SMTO_NORMAL, 5000, &result) && !IsWindow(main)) break;
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    if (phase == &before && shown()) {
      phase = &after;
      end = Clock::now() + std::chrono::milliseconds(after_ms);
    }
    phase->Add(wall, ms);
    // Samples close together, so a long message is not missed between two.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  before.Print();
  after.Print();
  std::fflush(stdout);
  return phase == &after ? 0 : 1;
}

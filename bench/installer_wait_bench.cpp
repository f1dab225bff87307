// The installer wait on the simulated machine, with the product's poll
// intervals (500 ms):
//   BM_ExitToReturn  a launcher starts a child and exits; the child is
//                    killed; counter "over_quiet_ms" is how long after the
//                    last process ended the wait returned, beyond the quiet
//                    period the tree rule demands (cut to 1 s from 10 s so a
//                    run takes seconds). Goal: at most one poll (500 ms).
//   BM_WaitCpu       CPU the waiting process burns (all its threads, the
//                    event log included; not the setup programs) while a
//                    setup with a window runs, in the main-process wait and
//                    in the tree wait: counter "cpu_percent" of one core.
//                    Goal: at most 1 %.
//   BM_ProcessSnapshot  one process snapshot of the machine (every process
//                    of the host is listed), the unit the waits pay per poll.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "common/logger.h"
#include "common/params.h"
#include "install/install_wait_state.h"
#include "install/installer_launch.h"
#include "install/wait_timing.h"
#include "platform/platform.h"
#include "platform/processes.h"
#include "platform/sim/machine.h"
#include "platform/sim/process_table.h"

namespace vx {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct BenchMachine {
  fs::path root;
  fs::path package;

  BenchMachine() {
    root = fs::temp_directory_path() / ("vx-wait-bench-" + std::to_string(getpid()));
    fs::remove_all(root);
    std::string error;
    const fs::path machine = root / "machine";
    if (!sim::Machine::Create(machine, fs::path(VX_DATA_DIR) / "machines" / "desktop-win10-x64", error) ||
        !platform::Attach(machine, error)) {
      std::fprintf(stderr, "installer_wait_bench: %s\n", error.c_str());
      std::exit(1);
    }
    StartLog(root / "logs");
    InitParams("Vantrix", root / "data", {}, false);
    package = sim::CurrentMachine()->drive_c() / "Drivers" / "pkg";
    fs::create_directories(package);
  }
  ~BenchMachine() {
    StopLog();
    platform::Detach();
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  void Script(const std::string& name, const std::string& body) {
    std::ofstream(package / name, std::ios::binary) << "#!vxsim\n" << body;
  }
  // The running program of that name started through the machine.
  int64_t Running(const std::string& name) {
    for (const auto& [pid, r] : sim::LiveProcessRecords(*sim::CurrentMachine()))
      if (r.program.size() >= name.size() &&
          r.program.compare(r.program.size() - name.size(), name.size(), name) == 0 &&
          sim::HostStartTicks(pid) == r.ticks)
        return pid;
    return 0;
  }
};

BenchMachine& Machine() {
  static BenchMachine m;
  return m;
}

double CpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

void BM_ExitToReturn(benchmark::State& state) {
  auto& m = Machine();
  InstallerWaitTiming timing;
  timing.tree_quiet_ms = 1000;
  SetInstallerWaitTiming(timing);
  m.Script("setup.exe", "start child.exe\nexit 0\n");
  m.Script("child.exe", "window w 640 480\nsleep 600000\n");
  double over_total = 0;
  for (auto _ : state) {
    BeginInstallWait({});
    Clock::time_point killed;
    std::thread killer([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(3000));  // well into the tree wait
      int64_t child = m.Running("\\child.exe");
      killed = Clock::now();
      if (child) kill(static_cast<pid_t>(child), SIGKILL);
    });
    bool closed = false;
    int elapsed = 0;
    auto start = Clock::now();
    InstallExeOrMsiDriver(m.package / "setup.exe", m.package, {}, closed, elapsed);
    auto returned = Clock::now();
    killer.join();
    const double over =
        std::chrono::duration<double, std::milli>(returned - killed).count() - timing.tree_quiet_ms;
    over_total += over;
    state.SetIterationTime(std::chrono::duration<double>(returned - start).count());
  }
  state.counters["over_quiet_ms"] = over_total / static_cast<double>(state.iterations());
  SetInstallerWaitTiming(kInstallerWaitTiming);
}
BENCHMARK(BM_ExitToReturn)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

// arg 0: the main process runs with its window; arg 1: the main process
// has left its child running (tree wait).
void BM_WaitCpu(benchmark::State& state) {
  auto& m = Machine();
  const bool tree = state.range(0) == 1;
  constexpr int kRunMs = 20000;
  SetInstallerWaitTiming(kInstallerWaitTiming);
  if (tree) {
    m.Script("setup.exe", "start child.exe\nexit 0\n");
    m.Script("child.exe", "window w 640 480\nsleep " + std::to_string(kRunMs) + "\n");
  } else {
    m.Script("setup.exe", "window w 640 480\nsleep " + std::to_string(kRunMs) + "\n");
  }
  double cpu = 0, wall = 0;
  for (auto _ : state) {
    BeginInstallWait({});
    bool closed = false;
    int elapsed = 0;
    const double cpu0 = CpuSeconds();
    const auto start = Clock::now();
    InstallExeOrMsiDriver(m.package / "setup.exe", m.package, {}, closed, elapsed);
    cpu += CpuSeconds() - cpu0;
    wall += std::chrono::duration<double>(Clock::now() - start).count();
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
  }
  state.counters["cpu_percent"] = 100.0 * cpu / wall;
  state.counters["cpu_ms_per_min"] = 60000.0 * cpu / wall;
}
BENCHMARK(BM_WaitCpu)->Arg(0)->Arg(1)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_ProcessSnapshot(benchmark::State& state) {
  Machine();
  size_t processes = 0;
  for (auto _ : state) {
    auto snapshot = platform::ProcessSnapshot();
    processes = snapshot ? snapshot->size() : 0;
    benchmark::DoNotOptimize(processes);
  }
  state.counters["processes"] = static_cast<double>(processes);
}
BENCHMARK(BM_ProcessSnapshot)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace vx

BENCHMARK_MAIN();

// The engine's own time for one INF package install on the simulated
// machine (laptop-win7-x86, whose offers include INF packages, with the
// sample database): InstallDriverLL from the before-snapshot through the
// restore point, the unpacking, the INF methods, the check passes and the
// status, registry record and report. The waits the install rules require
// (the pauses between the check passes, the retry delay of a device not
// found, the installer wait's cycles) are set to zero, and the report's
// check that the event log writer is alive (100-200 ms) is measured apart
// and taken off, so what remains is the engine's work and the simulated
// system calls. Every iteration starts from a fresh copy of the scanned
// machine (copied outside the timing), so each install really changes its
// device. Goal: at most 200 ms per install; both wall and CPU time (all
// threads of this process, the event log writer included) are reported.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/text.h"
#include "common/ini_file.h"
#include "common/logger.h"
#include "common/params.h"
#include "dbgen/dbgen_lib.h"
#include "engine/core_devices.h"
#include "engine/core_result.h"
#include "engine/driver_database.h"
#include "engine/package_status.h"
#include "install/device_snapshots.h"
#include "install/install_pipeline.h"
#include "install/install_report.h"
#include "install/wait_timing.h"
#include "platform/platform.h"
#include "platform/sim/machine.h"

namespace vx {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double CpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

void Fail(const std::string& what) {
  std::fprintf(stderr, "install_bench: %s\n", what.c_str());
  std::exit(1);
}

// The scanned sample PC with its INF packages downloaded, kept as a
// template that every iteration copies.
struct BenchSetup {
  fs::path root;
  std::vector<std::string> packages;  // INF packages offered and downloaded

  BenchSetup() {
    root = fs::temp_directory_path() / ("vx-install-bench-" + std::to_string(getpid()));
    fs::remove_all(root);
    std::string error;
    const fs::path machine = root / "template";
    if (!sim::Machine::Create(machine, fs::path(VX_DATA_DIR) / "machines" / "laptop-win7-x86",
                              error) ||
        !platform::Attach(machine, error))
      Fail(error);
    InitParams(kProductFolderName, {}, {}, false);
    const fs::path base = Params().base_dir;
    fs::create_directories(base);
    fs::create_directories(Params().download_dir);
    const bool x64 = platform::Sys().IsWindows64();
    dbgen::DbOptions options;
    options.size = dbgen::DbSize::kSample;
    options.seed = dbgen::kSampleSeed;
    options.arch = x64 ? 64 : 32;
    if (!dbgen::WriteDriverDatabase(options, base / DatabaseFileName(x64), &error)) Fail(error);
    ScanRequest request;
    request.diagnostic_archive = false;
    if (!GenerateDevicesList() || GenerateDriverResult(request, {}) != kScanFinished)
      Fail("the scan of the sample PC failed");
    const auto samples = dbgen::SamplePackages(options);
    IniFile scan(base / "Scan.ini");
    for (const auto& s : scan.ReadSections()) {
      const std::string name = scan.ReadString(s, "PackageName");
      const std::string file = scan.ReadString(s, "FName");
      auto it = std::find_if(samples.begin(), samples.end(),
                             [&](const dbgen::SamplePackage& p) { return p.file_name == file; });
      if (name.empty() || it == samples.end() || it->kind != dbgen::PackageKind::kInf ||
          std::count(packages.begin(), packages.end(), name))
        continue;
      std::ofstream(Params().download_dir / U8Path(name), std::ios::binary)
          << dbgen::PackageArchive(it->file_name, it->files);
      packages.push_back(name);
    }
    if (packages.empty()) Fail("no INF sample package offered");
    StopLog();
    platform::Detach();
  }
  ~BenchSetup() {
    StopLog();
    platform::Detach();
    std::error_code ec;
    if (!std::getenv("VX_BENCH_KEEP")) fs::remove_all(root, ec);
  }

  // A fresh copy of the template, attached, with the engine's folders.
  void Fresh() {
    StopLog();
    platform::Detach();
    const fs::path run = root / "run";
    fs::remove_all(run);
    fs::copy(root / "template", run, fs::copy_options::recursive);
    std::string error;
    if (!platform::Attach(run, error)) Fail(error);
    InitParams(kProductFolderName, {}, {}, false);
    StartLog(Params().base_dir);
  }
};

BenchSetup* g_setup = nullptr;
struct {
  double wall_ms = 0, cpu_ms = 0;
  size_t installs = 0;
} g_result;

void InfInstall(benchmark::State& state) {
  double wall = 0, cpu = 0;
  size_t installs = 0, installed = 0;
  for (auto _ : state) {
    state.PauseTiming();
    g_setup->Fresh();
    state.ResumeTiming();
    for (const std::string& package : g_setup->packages) {
      const auto t0 = Clock::now();
      const double c0 = CpuSeconds();
      InstallDriverLL(package, {});
      cpu += CpuSeconds() - c0;
      wall += std::chrono::duration<double>(Clock::now() - t0).count();
      ++installs;
      state.PauseTiming();
      installed +=
          ReadPackageStatus(PackageStatusPath(Params().base_dir, package), 0).status == "Installed";
      state.ResumeTiming();
    }
  }
  state.counters["packages"] = static_cast<double>(g_setup->packages.size());
  state.counters["wall_ms_per_install"] = wall * 1000 / static_cast<double>(installs);
  state.counters["cpu_ms_per_install"] = cpu * 1000 / static_cast<double>(installs);
  if (installed != installs) state.SkipWithError("an INF package was not judged installed");
  g_result.wall_ms = wall * 1000 / static_cast<double>(installs);
  g_result.cpu_ms = cpu * 1000 / static_cast<double>(installs);
  g_result.installs = installs;
}

// The report asks whether the event log's writer is alive: it polls the
// writer's heartbeat at 100 ms steps, a wait of 100 to 200 ms that the
// rules require. Measured on its own and taken off the install's wall time.
double LogAliveWaitMs() {
  g_setup->Fresh();
  constexpr int kCalls = 20;
  const auto t0 = Clock::now();
  for (int i = 0; i < kCalls; ++i) IsLogAlive();
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count() / kCalls;
}

BENCHMARK(InfInstall)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
}  // namespace vx

int main(int argc, char** argv) {
  // The waits the install rules require are not the engine's time.
  vx::SetInstallCheckPause(std::chrono::milliseconds(0));
  vx::SetSnapshotRetryDelay(std::chrono::milliseconds(0));
  vx::InstallerWaitTiming t;
  t.cycle_ms = 1;
  t.tree_poll_ms = 1;
  t.tree_quiet_ms = 0;
  vx::SetInstallerWaitTiming(t);
  vx::BenchSetup setup;
  vx::g_setup = &setup;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (vx::g_result.installs > 0) {
    const double alive = vx::LogAliveWaitMs();
    std::printf(
        "INF install over %zu installs: %.1f ms wall, of which %.1f ms the log liveness "
        "wait: engine %.1f ms wall, %.1f ms CPU per install (goal <= 200 ms)\n",
        vx::g_result.installs, vx::g_result.wall_ms, alive, vx::g_result.wall_ms - alive,
        vx::g_result.cpu_ms);
  }
  return 0;
}

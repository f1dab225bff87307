// The backup of every driver of the 149-device sample PC (simulated
// machine), in both kinds that do work of their own: files, and one ZIP per
// driver. Beside it the pieces that make up the time: the system file
// index, and one registry export through the machine's regedit (a process
// of its own, two per driver). Goal: 2 s for the engine's own work, the
// index included.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "common/ini_file.h"
#include "common/params.h"
#include "engine/core_devices.h"
#include "install/backup_restore.h"
#include "platform/platform.h"
#include "platform/sim/machine.h"

namespace vx {
namespace {

namespace fs = std::filesystem;

struct BenchMachine {
  fs::path root;
  fs::path folder;
  std::vector<BackupDevice> devices;

  BenchMachine() {
    root = fs::temp_directory_path() / ("vx-backup-bench-" + std::to_string(getpid()));
    fs::remove_all(root);
    const fs::path machine = root / "machine";
    std::string error;
    if (!sim::Machine::Create(machine, fs::path(VX_DATA_DIR) / "machines" / "desktop-win10-x64", error) ||
        !platform::Attach(machine, error))
      Fail(error);
    InitParams(kProductFolderName, {}, {}, false);
    const fs::path list = root / "Devices.ini";
    if (!GenerateDevicesListFile(list)) Fail("no device list");
    IniFile ini;
    ini.LoadFromFile(list);
    for (auto& g : DevicesForBackup(ini))
      for (auto& d : g.devices) devices.push_back(d);
    folder = machine / "drive_c" / "Backups";
  }
  ~BenchMachine() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  [[noreturn]] static void Fail(const std::string& why) {
    std::fprintf(stderr, "backup_bench: %s\n", why.c_str());
    std::exit(1);
  }
};

BenchMachine& Machine() {
  static BenchMachine m;
  return m;
}

void BM_BackupAllDrivers(benchmark::State& state) {
  auto& m = Machine();
  BackupRequest req;
  req.folder = m.folder;
  req.name = "Bench";
  req.kind = static_cast<BackupKind>(state.range(0));
  req.devices = m.devices;
  BackupResult r;
  for (auto _ : state) {
    r = CreateBackup(req);
    if (r.drivers != static_cast<int>(m.devices.size())) state.SkipWithError("drivers missing");
  }
  state.counters["drivers"] = r.drivers;
  state.counters["files"] = r.files;
}
BENCHMARK(BM_BackupAllDrivers)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_SystemFileIndex(benchmark::State& state) {
  const fs::path windows = platform::Sys().Folder(platform::KnownFolder::kWindows);
  Machine();
  for (auto _ : state) {
    SystemFileIndex index;
    index.Build(windows);
    benchmark::DoNotOptimize(index.size());
  }
}
BENCHMARK(BM_SystemFileIndex)->Unit(benchmark::kMillisecond);

void BM_RegeditExportOneKey(benchmark::State& state) {
  auto& m = Machine();
  fs::create_directories(m.folder);
  const std::string key = "HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Enum\\" + m.devices.front().enum_key;
  for (auto _ : state) ExportRegistryKey(m.folder / "one.reg", key);
}
BENCHMARK(BM_RegeditExportOneKey)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vx

BENCHMARK_MAIN();

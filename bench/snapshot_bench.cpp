// The after-install check of a package for 10 devices on a generated
// 1000-device PC (simulated machine): one IsAnyDeviceUpdated, that is a
// fresh device set, the 10 devices read again with their drivers and
// driver files hashed, and the eight comparisons each. Goal: 20 ms.
//
// The pre-install record is built from the machine's own device list, as
// the scan would have written it for an offer to those 10 devices.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "base/text.h"
#include "common/ini_file.h"
#include "common/params.h"
#include "dbgen/device_machine_gen.h"
#include "engine/core_devices.h"
#include "engine/installed_driver.h"
#include "install/device_snapshots.h"
#include "platform/platform.h"
#include "platform/sim/machine.h"

namespace vx {
namespace {

namespace fs = std::filesystem;

constexpr int kDevices = 1000;
constexpr int kTargets = 10;
constexpr const char* kPackage = "bench-package";

struct BenchMachine {
  fs::path root;
  fs::path base;
  TDeviceList devices;

  BenchMachine() {
    root = fs::temp_directory_path() / ("vx-snapshot-bench-" + std::to_string(getpid()));
    fs::remove_all(root);
    const fs::path sample = root / "sample";
    const fs::path machine = root / "machine";
    std::string error;
    dbgen::DeviceMachineOptions options;
    options.devices = kDevices;
    if (!dbgen::WriteDeviceMachineSample(sample, options, &error) ||
        !sim::Machine::Create(machine, sample, error) || !platform::Attach(machine, error))
      Fail(error);
    InitParams(kProductFolderName, {}, {}, false);
    base = Params().base_dir;
    fs::create_directories(base);
    if (!GenerateDevicesListFile(base / "Devices.ini")) Fail("no device list");
    WriteRecord();
    devices = CollectDevices(kPackage).devices;
    if (devices.size() != kTargets) Fail("the record names " + std::to_string(devices.size()) + " devices");
  }
  ~BenchMachine() {
    devices.clear();
    platform::Detach();
    std::error_code ec;
    fs::remove_all(root, ec);
  }

  static void Fail(const std::string& why) {
    std::fprintf(stderr, "snapshot_bench: %s\n", why.c_str());
    std::exit(1);
  }

  // The record of an offer to the first 10 present devices with a driver.
  void WriteRecord() {
    IniFile list(base / "Devices.ini");
    auto set = platform::OpenDeviceInfoSet();
    if (!set) Fail("no device set");
    DeviceIndex index(**set);
    IniFile pre;
    pre.SetFileName(base / (std::string(kPackage) + ".pre"));
    pre.WriteString("Settings", "FullFileName", std::string("AB12CD34_") + kPackage + ".zip");
    int n = 0;
    for (const auto& s : list.ReadSections()) {
      if (n == kTargets) break;
      if (!list.ReadBool(s, "IsConnected", false) || list.ReadString(s, "ClassKey").empty() ||
          list.ReadString(s, "InfPath").empty())
        continue;
      ++n;
      const std::string scan = s + "-scan";
      pre.WriteString(scan, "PackageName", kPackage);
      pre.WriteString(scan, "EnumKey", list.ReadString(s, "EnumKey"));
      pre.WriteString(scan, "DeviceIniSection", s);
      pre.WriteString(scan, "ClassName", list.ReadString(s, "ClassName"));
      pre.WriteString(scan, "InfPath", list.ReadString(s, "InfPath"));
      pre.WriteString(scan, "InfSection", list.ReadString(s, "InfSection"));
      pre.WriteString(scan, "ClassKey", list.ReadString(s, "ClassKey"));
      const auto ids = Split(list.ReadString(s, "HardwareIDregular"), ',');
      pre.WriteString(scan, "HardIdRaw", ids.empty() ? "" : ids.front());
      pre.WriteString(scan, "IsConnected", "1");
      for (const auto& line : list.ReadSectionValues(s)) {
        const auto eq = line.find('=');
        pre.WriteString(s, line.substr(0, eq), line.substr(eq + 1));
      }
      // The installed driver as the scan adds it to the decision record.
      double date = 0;
      std::string version, manufacturer, provider;
      IniFile errors;
      GetDriverParameters(index, list.ReadString(s, "EnumKey"), errors, date, version, manufacturer,
                          provider);
      pre.WriteString(s, "DrvProvider", provider);
      pre.WriteString(s, "DrvManufacturer", manufacturer);
      pre.WriteString(s, "DrvDriverVersion", version);
      pre.WriteFloat(s, "DrvDriverDate", date);
      pre.WriteString(s, "Count", "0");
    }
    if (n != kTargets || !pre.UpdateFile()) Fail("cannot write the pre-install record");
  }
};

BenchMachine& Machine() {
  static BenchMachine m;
  return m;
}

void BM_IsAnyDeviceUpdated(benchmark::State& state) {
  BenchMachine& m = Machine();
  for (auto _ : state) {
    const bool changed = IsAnyDeviceUpdated(m.devices);
    benchmark::DoNotOptimize(changed);
    if (changed) {
      state.SkipWithError("a device changed without an install");
      break;
    }
  }
  state.counters["devices"] = static_cast<double>(m.devices.size());
}
BENCHMARK(BM_IsAnyDeviceUpdated)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace vx

BENCHMARK_MAIN();

// The scan reading an arbitrary device list ("Devices.ini" is a file on
// disk that anything may have changed) on a simulated sample PC with the
// sample driver database: no crash, and the scan always finishes with its
// result saved. Each input starts from the same state: the files a scan
// leaves behind are removed again.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "common/ini_file.h"
#include "common/params.h"
#include "dbgen/dbgen_lib.h"
#include "engine/core_result.h"
#include "engine/driver_database.h"
#include "platform/platform.h"
#include "platform/sim/machine.h"

namespace fs = std::filesystem;

namespace {

fs::path g_machine;

void RemoveMachine() {
  std::error_code ec;
  vx::platform::Detach();
  if (!g_machine.empty()) fs::remove_all(g_machine, ec);
}

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "device_list_fuzz: %s\n", what.c_str());
  std::exit(1);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g_machine = fs::temp_directory_path() / ("vx_fuzz_devices_" + std::to_string(getpid()));
  std::string error;
  if (!vx::sim::Machine::Create(g_machine, fs::path(VX_DATA_DIR) / "machines" / "desktop-win10-x64",
                                error))
    Fail("cannot create the machine: " + error);
  if (!vx::platform::Attach(g_machine, error)) Fail("cannot attach: " + error);
  std::atexit(RemoveMachine);
  vx::InitParams("Vantrix", {}, {}, false);
  fs::create_directories(vx::Params().base_dir);
  vx::dbgen::DbOptions options;
  options.size = vx::dbgen::DbSize::kSample;
  options.seed = vx::dbgen::kSampleSeed;
  options.arch = vx::platform::Sys().IsWindows64() ? 64 : 32;
  const fs::path db = vx::Params().base_dir / vx::DatabaseFileName(options.arch == 64);
  if (!vx::dbgen::WriteDriverDatabase(options, db, &error))
    Fail("cannot write the database: " + error);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fs::path base = vx::Params().base_dir;
  const fs::path list = base / "Devices.ini";
  {
    std::ofstream out(list, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  vx::ScanRequest request;
  request.device_list = list;
  request.diagnostic_archive = false;
  request.sleep = [](std::chrono::milliseconds) {};
  const int status = vx::GenerateDriverResult(request, {});
  if (status != vx::kScanFinished) {
    std::fprintf(stderr, "scan ended with status %d\n", status);
    std::abort();
  }
  vx::IniFile scan;
  if (!scan.LoadFromFile(vx::DefaultScanResultPath()) || !scan.SectionExists("Settings")) {
    std::fprintf(stderr, "no scan result\n");
    std::abort();
  }
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(base, ec)) {
    const std::string ext = e.path().extension().string();
    if (ext == ".pre" || ext == ".status" || ext == ".ini") fs::remove(e.path(), ec);
  }
  return 0;
}

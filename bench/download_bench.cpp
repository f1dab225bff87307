// Downloads the packages the sample PC (desktop-win10-x64) is offered from
// the local service with nDownloads 3, once through the engine's download
// service and once with "curl --parallel --parallel-max 3" fetching the same
// files, and prints how the engine's time compares (goal: at least 0.8 of
// curl's speed). Two sets: the packages as the service holds them, and the
// same names at 4 MiB each, where the transfer rather than the per-request
// overhead dominates. Besides the wall times it prints the CPU each side
// spent: the engine digests every byte as it arrives (MD5, about 55 ms of
// CPU for the 32 MiB set), which curl does not, so on a machine whose
// cores are busy the engine's wall time follows its CPU time.
//
// The offered packages come from the real chain: vxsim makes the sample PC,
// "vantrix scan --json" lists its offers.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "common/md5.h"
#include "dbgen/dbgen_lib.h"
#include "engine/main_thread.h"
#include "engine/package_downloads.h"
#include "support/child_process.h"

namespace {

namespace fs = std::filesystem;

struct Package {
  std::string file_name;
  std::string package_name;
};

struct Setup {
  fs::path dir;
  vx::test::Child service;
  std::string host;
  std::vector<Package> packages;

  bool Start() {
    dir = fs::temp_directory_path() / ("vx_download_bench_" + std::to_string(getpid()));
    fs::create_directories(dir / "root" / "downloads");
    fs::create_directories(dir / "base");  // the status files
    const std::string machine = (dir / "pc").string();
    const std::string scan = (dir / "scan.json").string();
    if (std::system(("'" VX_VXSIM_EXE "' create '" + machine + "' desktop-win10-x64 >/dev/null")
                        .c_str()) != 0 ||
        std::system(("VANTRIX_SERVICE_INI='" VX_OFFLINE_INI "' '" VX_VANTRIX_EXE "' --machine '" + machine +
                     "' scan --json >'" + scan + "'")
                        .c_str()) != 0)
      return false;
    std::ifstream in(scan);
    std::stringstream text;
    text << in.rdbuf();
    const std::string json = text.str();
    static const std::regex fname("\"FName\": ?\"([^\"]+)\"");
    for (auto it = std::sregex_iterator(json.begin(), json.end(), fname);
         it != std::sregex_iterator(); ++it) {
      Package p{(*it)[1], ""};
      p.package_name = p.file_name.substr(p.file_name.find('_') + 1);
      bool seen = false;
      for (const Package& q : packages) seen = seen || q.file_name == p.file_name;
      if (!seen) packages.push_back(p);
    }
    const fs::path ports = dir / "ports";
    if (packages.empty() ||
        !service.Start({VX_SERVICE_EXE, "--root", (dir / "root").string(), "--port-file",
                        ports.string(), "--smtp-port", "-1"}) ||
        !vx::test::WaitForFile(ports))
      return false;
    host = "127.0.0.1:" + vx::test::ServicePort(ports, "http");
    return true;
  }
  // Serves every package with `size` bytes (0: its placeholder content);
  // returns the digests.
  std::vector<std::string> Serve(size_t size) {
    std::vector<std::string> md5s;
    for (const Package& p : packages) {
      std::string content = vx::dbgen::PlaceholderPackage(p.file_name, vx::dbgen::kSampleSeed);
      if (size > 0) {
        content.resize(size);
        for (size_t i = 0; i < size; ++i) content[i] = static_cast<char>((i * 2654435761u) >> 24);
      }
      std::ofstream(dir / "root" / "downloads" / p.file_name, std::ios::binary) << content;
      md5s.push_back(vx::Md5Hex(content));
    }
    return md5s;
  }
  ~Setup() {
    std::error_code ec;
    if (!dir.empty()) fs::remove_all(dir, ec);
  }
};

Setup* g_setup = nullptr;
// Best wall time and CPU time (user + system) of each side per set. The
// engine's CPU is this process's (its download threads); curl's is the
// child's. On a shared machine the CPU figures are the steadier measure.
struct Best {
  double engine = 0, curl = 0;
  double engine_cpu = 0, curl_cpu = 0;
} g_best[2];

double CpuSeconds(int who) {
  rusage u{};
  getrusage(who, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

double Seconds(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void Keep(double& best, double s) {
  if (best == 0 || s < best) best = s;
}

void EngineDownloads(benchmark::State& state) {
  const int set = static_cast<int>(state.range(0));
  const std::vector<std::string> md5s = g_setup->Serve(set == 0 ? 0 : 4u << 20);
  const fs::path target = g_setup->dir / "engine";
  for (auto _ : state) {
    fs::remove_all(target);
    const auto t0 = std::chrono::steady_clock::now();
    const double cpu0 = CpuSeconds(RUSAGE_SELF);
    vx::PumpedMainThread main;
    vx::PackageDownloadConfig config;
    config.main = &main;
    config.host = g_setup->host;
    config.download_dir = target;
    config.status_dir = g_setup->dir / "base";
    config.limit = 3;
    vx::PackageDownloads downloads(config);
    int ok = 0;
    for (size_t i = 0; i < g_setup->packages.size(); ++i) {
      const Package& p = g_setup->packages[i];
      downloads.Queue({p.file_name, p.package_name, md5s[i]}, [&](const vx::DownloadReport& r) {
        ok += r.status == vx::DownloadStatus::kDownloaded;
      });
    }
    while (!downloads.Idle()) main.PumpFor(std::chrono::milliseconds(50));
    Keep(g_best[set].engine, Seconds(t0));
    Keep(g_best[set].engine_cpu, CpuSeconds(RUSAGE_SELF) - cpu0);
    if (ok != static_cast<int>(g_setup->packages.size())) state.SkipWithError("a download failed");
  }
  state.counters["packages"] = static_cast<double>(g_setup->packages.size());
}

void CurlParallel(benchmark::State& state) {
  const int set = static_cast<int>(state.range(0));
  g_setup->Serve(set == 0 ? 0 : 4u << 20);
  const fs::path target = g_setup->dir / "curl";
  std::string command = "curl --silent --no-progress-meter --fail --parallel --parallel-max 3";
  for (const Package& p : g_setup->packages)
    command += " -o '" + (target / p.package_name).string() + "' 'http://" + g_setup->host +
               "/downloads/" + p.file_name + "'";
  for (auto _ : state) {
    fs::remove_all(target);
    fs::create_directories(target);
    const auto t0 = std::chrono::steady_clock::now();
    const double cpu0 = CpuSeconds(RUSAGE_CHILDREN);
    if (std::system(command.c_str()) != 0) state.SkipWithError("curl failed");
    Keep(g_best[set].curl, Seconds(t0));
    Keep(g_best[set].curl_cpu, CpuSeconds(RUSAGE_CHILDREN) - cpu0);
  }
}

BENCHMARK(EngineDownloads)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(CurlParallel)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

int main(int argc, char** argv) {
  Setup setup;
  if (!setup.Start()) {
    std::fprintf(stderr, "cannot make the sample PC, scan it or start the local service\n");
    return 1;
  }
  g_setup = &setup;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  const char* names[] = {"as served", "4 MiB each"};
  for (int set = 0; set < 2; ++set) {
    if (g_best[set].engine <= 0 || g_best[set].curl <= 0) continue;
    std::printf(
        "%zu packages %s: engine %.1f ms, curl --parallel %.1f ms, speed ratio %.2f "
        "(goal >= 0.8); CPU engine %.1f ms (MD5 included), curl %.1f ms\n",
        setup.packages.size(), names[set], g_best[set].engine * 1000, g_best[set].curl * 1000,
        g_best[set].curl / g_best[set].engine, g_best[set].engine_cpu * 1000,
        g_best[set].curl_cpu * 1000);
  }
  return 0;
}

// The helper channel as the product runs it: this program stands in for
// Vantrix, starts the real Tolmark64.exe from its own folder through the
// INF method chain, and reads the shared record back after Tolmark64 has
// ended. tests/wine/helper_channel.sh copies both programs into a folder
// whose name holds blanks and non-ASCII letters and runs this under Wine,
// as the i686 build (the product's bitness, under WOW64) where the kernel
// can run 32-bit programs, and as the x86_64 build in any case.
//
// Wine's newdev answers the install calls without installing anything, so
// the outcomes are judged on the simulated machine; here the record's way
// back is judged. Prints one line per check; exit 0 when all passed.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "common/logger.h"
#include "common/params.h"
#include "install/inf_install.h"
#include "install/wait_timing.h"
#include "platform/platform.h"
#include "platform/program_entry.h"
#include "platform/result.h"
#include "platform/system.h"

namespace vx {

namespace {

namespace fs = std::filesystem;

// "Pakete ä\Grafik ö" and "fehlt ü": blanks and Latin-1 letters, which
// Tolmark64 writes back as single bytes.
constexpr const char* kPackageDir = "C:\\vx channel\\Pakete \xC3\xA4\\Grafik \xC3\xB6";
constexpr const char* kMissingInf = "C:\\vx channel\\fehlt \xC3\xBC.inf";

constexpr const char* kInfText =
    "[Version]\r\nSignature=\"$Windows NT$\"\r\nClass=Display\r\n"
    "ClassGuid={4d36e968-e325-11ce-bfc1-08002be10318}\r\nProvider=%Prov%\r\n"
    "DriverVer=03/15/2024,31.0.15.5222\r\n"
    "[Manufacturer]\r\n%Prov%=Acme,NTamd64\r\n[Acme.NTamd64]\r\n"
    "\"Acme GTX\"=Gfx,PCI\\VEN_10DE&DEV_1C03\r\n[Gfx]\r\n[Strings]\r\nProv=Acme Graphics\r\n";

int g_failures = 0;

void Check(bool ok, const std::string& what) {
  std::cout << (ok ? "ok:   " : "FAIL: ") << what << "\n";
  if (!ok) ++g_failures;
}

bool Logged(const std::vector<std::string>& lines, const std::string& text) {
  return std::any_of(lines.begin(), lines.end(),
                     [&](const std::string& l) { return l.find(text) != std::string::npos; });
}

// Tolmark64 was not started because Wine failed the process creation
// itself (not a refusal of the program or its path).
bool WineLostTheHelper(const std::vector<std::string>& lines) {
  static_assert(kErrorInternalError == 1359);
  const std::string_view code = "LAST_ERR (1359,";
  return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) {
    return l.find("CreateProcess fail") != std::string::npos && l.find(code) != std::string::npos;
  });
}

void Show(const std::vector<std::string>& lines) {
  for (const std::string& l : lines) std::cout << "      | " << l << "\n";
}

// One run of the chain that ends after the first method that ran: only
// the helper's answer matters here.
struct Case {
  const char* name;
  std::string hardware_id;
  std::string inf;
  // Every one of these must be in the log.
  std::vector<std::string> expected;
  // At least one of these (the install call's own answer, Wine's choice).
  std::vector<std::string> any_of;
};

void RunCase(const Case& c, const InfInstallCalls& base) {
  InfInstallCalls calls = base;
  calls.any_device_updated = [] { return true; };
  // DefaultInstall would run before DiInstallDriver: it is not the channel.
  calls.default_install_section = [](const std::string&, bool& opened, uint32_t& line) {
    opened = false;
    line = 0;
    return Result<std::string>::Fail(2);
  };
  calls.file_exists = [](const std::string&) { return true; };
  calls.has_manufacturer = [](const std::string&) { return true; };
  calls.windows_version = 10;
  std::vector<std::string> lines;
  bool ok = true;
  for (int attempt = 1;; ++attempt) {
    BeginLogCapture();
    bool reboot = false;
    InstallInfDriver(c.hardware_id, c.inf, reboot, calls);
    lines = EndLogCapture();
    ok = true;
    for (const std::string& e : c.expected) ok = ok && Logged(lines, e);
    if (!c.any_of.empty())
      ok = ok && std::any_of(c.any_of.begin(), c.any_of.end(),
                             [&](const std::string& e) { return Logged(lines, e); });
    // Under load Wine now and then loses a new process before it runs and
    // CreateProcess answers ERROR_INTERNAL_ERROR: Tolmark64 never started,
    // so the channel was not tried. Such a case runs once more.
    if (ok || attempt > 1 || !WineLostTheHelper(lines)) break;
    std::cout << "note: " << c.name << ": Wine did not start Tolmark64 (CreateProcess error "
              << kErrorInternalError << "); the case runs again\n";
    Show(lines);
  }
  Check(ok, c.name);
  if (!ok) Show(lines);
}

}  // namespace

int ProgramMain(const std::vector<std::string>&) {
  std::string error;
  if (!platform::Attach({}, error)) {
    std::cout << "FAIL: attach: " << error << "\n";
    return 1;
  }
  InitParams("Vantrix", {}, {}, false);
  const fs::path program_dir = platform::Sys().Folder(platform::KnownFolder::kProgram);
  const fs::path scratch = program_dir / "probe-log";
  StartLog(scratch);
  InstallerWaitTiming fast;
  fast.cycle_ms = 50;
  SetInstallerWaitTiming(fast);

  std::cout << "program folder: " << platform::Sys().WindowsPath(program_dir) << " ("
            << sizeof(void*) * 8 << "-bit process)\n";
  Check(fs::exists(program_dir / std::string(kHelperProgramFile)),
        "Tolmark64.exe lies beside this program");

  InfInstallCalls calls = SystemInfInstallCalls();
  if (sizeof(void*) == 4) {
    // The product's own choice: a 32-bit process on 64-bit Windows hands
    // the newdev calls over.
    Check(calls.windows64,
          "a 32-bit process on 64-bit Windows hands the newdev calls to Tolmark64");
  }
  calls.windows64 = true;  // the x86_64 program stands in for the 32-bit one

  const fs::path package = platform::Sys().HostPath(kPackageDir);
  fs::create_directories(package);
  const std::string inf = std::string(kPackageDir) + "\\nv gfx.inf";
  std::ofstream(platform::Sys().HostPath(inf), std::ios::binary) << kInfText;
  fs::remove(platform::Sys().HostPath(kMissingInf));

  const Case cases[] = {
      {"install: the answer of UpdateDriverForPlugAndPlayDevicesW comes back through the record",
       "PCI\\VEN_10DE&DEV_1C03",
       inf,
       {"Trying UpdateDriverForPlugAndPlayDevices x64"},
       {"UpdateDriverForPlugAndPlayDevices x64 message: UpdateDriverForPlugAndPlayDevices success",
        "UpdateDriverForPlugAndPlayDevices x64 message: UpdateDriverForPlugAndPlayDevices fail"}},
      {"install: a hardware id of blanks is empty to Tolmark64, with ErrorCode 0",
       "   ",
       inf,
       {"UpdateDriverForPlugAndPlayDevices x64 message: Empty HardwareId"},
       {}},
      {"diinstall: the answer of DiInstallDriverW comes back through the record",
       "",
       inf,
       {"Trying DiInstallDriver x64"},
       {"DiInstallDriver x64 message: DiInstallDriver success",
        "DiInstallDriver x64 message: DiInstallDriver fail"}},
      {"diinstall: a missing INF comes back with its non-ASCII path",
       "",
       kMissingInf,
       {std::string("DiInstallDriver x64 message: File not exists: ") + kMissingInf},
       {}},
  };
  for (const Case& c : cases) RunCase(c, calls);

  // A failed call must carry its code: when Wine refused an install, the
  // log names it as Tolmark64's error.
  BeginLogCapture();
  bool reboot = false;
  InfInstallCalls failing = calls;
  failing.any_device_updated = [] { return true; };
  InstallInfDriver("PCI\\VEN_DEAD&DEV_BEEF", inf, reboot, failing);
  std::vector<std::string> lines = EndLogCapture();
  if (Logged(lines, "message: UpdateDriverForPlugAndPlayDevices fail"))
    Check(Logged(lines, "UpdateDriverForPlugAndPlayDevices x64 fail") &&
              Logged(lines, "Tolmark64 error"),
          "a failed install call comes back with its error code");
  else
    std::cout << "note: Wine reports success for a device it does not have; the error code path "
                 "is covered on the simulated machine\n";

  StopLog();
  std::error_code ec;
  fs::remove_all(scratch, ec);
  fs::remove_all(platform::Sys().HostPath("C:\\vx channel"), ec);
  std::cout << (g_failures ? "helper channel: FAILED\n" : "helper channel: all checks passed\n");
  return g_failures ? 1 : 0;
}

}  // namespace vx

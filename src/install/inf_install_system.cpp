// The INF method chain bound to the running system: the driver installation
// calls of the platform, the installer waits and Tolmark64 in the program
// folder.
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "common/closing.h"
#include "common/files.h"
#include "common/ini_file.h"
#include "common/logger.h"
#include "common/params.h"
#include "install/inf_install.h"
#include "install/install_wait_state.h"
#include "install/process_wait.h"
#include "install/wait_timing.h"
#include "installhelper/helper_command.h"
#include "platform/devices.h"
#include "platform/driver_install.h"
#include "platform/platform.h"
#include "platform/process_create.h"
#include "platform/system.h"

namespace vx {

namespace {

namespace fs = std::filesystem;

fs::path HostPathOf(const std::string& windows_path) {
  return platform::Sys().HostPath(windows_path);
}

// A helper whose wait ended before it did keeps the channel: the next one
// starts only once it has gone, so two never write the record at once.
std::mutex g_helper_mutex;
std::optional<platform::ProcessHandle> g_running_helper;

bool HelperStillRunning() {
  if (!g_running_helper) return false;
  if (platform::WaitForProcessEnd(*g_running_helper, 0).code == platform::kWaitTimeout) return true;
  g_running_helper.reset();
  return false;
}

InfInstallCalls::HelperRun RunHelper(const fs::path& program, const std::string& parameters) {
  std::lock_guard lock(g_helper_mutex);
  InfInstallCalls::HelperRun run;
  if (HelperStillRunning()) {
    LogError("InstallInfDriver", "Tolmark64 still running from an earlier call", parameters);
    return run;
  }
  const std::string windows_path = platform::Sys().WindowsPath(program);
  auto launched = platform::CreateProcessWaitable(program, "\"" + windows_path + "\" " + parameters,
                                                  program.parent_path(), platform::kSwHide, 0);
  if (!launched) {
    LogError("InstallInfDriver", "CreateProcess fail", windows_path, launched.error());
    return run;
  }
  run.started = true;
  bool closed = false;
  WaitForProcess(launched->handle, launched->pid, false, {}, {}, false, closed);
  run.exited = closed;
  if (!closed) g_running_helper = std::move(launched->handle);
  return run;
}

// RunSetupCommand hands back only a process id: the process is followed
// until it can no longer be opened, within the installer wait's limits.
bool WaitForProcessId(uint32_t pid) {
  const InstallerWaitTiming& t = WaitTiming();
  for (int cycle = 0; cycle < t.max_cycles; ++cycle) {
    if (platform::OpenProcessStatus(pid) != 0) return true;
    if (ProgramClosing() || InstallWait().CancelScanning || InstallWait().ForceStopWaiting) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(t.cycle_ms));
  }
  return false;
}

}  // namespace

InfInstallCalls SystemInfInstallCalls() {
  InfInstallCalls c;
  // Only a 32-bit process on 64-bit Windows must hand the newdev calls to
  // the 64-bit helper; a 64-bit build calls them itself.
  c.windows64 = platform::Sys().IsWindows64() && sizeof(void*) == 4;
  c.windows_version = Params().windows_version;
  c.program_dir = platform::Sys().Folder(platform::KnownFolder::kProgram);
  c.file_exists = [](const std::string& inf) { return FileExistsNative(HostPathOf(inf)); };
  c.has_manufacturer = [](const std::string& inf) {
    IniFile ini(HostPathOf(inf));
    return ini.SectionExists("Manufacturer");
  };
  c.update_driver = [](const std::string& id, const std::string& inf) {
    return platform::UpdateDriverForPlugAndPlayDevices(id, inf, kInstallFlagForce);
  };
  c.di_install = [](const std::string& inf) { return platform::DiInstallDriver(inf, kDiirFlagForceInf); };
  c.default_install_section = [](const std::string& inf, bool& opened,
                                 uint32_t& error_line) -> Result<std::string> {
    auto file = platform::OpenInfFile(inf, &error_line);
    opened = file.ok();
    if (!file) return Result<std::string>::Fail(file.error());
    return (*file)->ActualSectionToInstall("DefaultInstall");
  };
  c.install_hinf_section = [](const std::string& text) { platform::InstallHinfSection(text); };
  c.launch_inf_section_ex = [](const std::string& text) { return platform::LaunchInfSectionEx(text); };
  c.run_setup_command = [](const std::string& inf, const std::string& folder, uint32_t* pid) {
    platform::ProcessId process = 0;
    uint32_t hr = platform::RunSetupCommand(inf, {}, folder,
                                            platform::kRscFlagInf | platform::kRscFlagQuiet, &process);
    *pid = static_cast<uint32_t>(process);
    return hr;
  };
  c.wait_for_process = WaitForProcessId;
  c.run_helper = RunHelper;
  return c;
}

}  // namespace vx

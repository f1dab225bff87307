/*
 * Launches a driver package's setup and blocks until the wait logic of process_wait says the
 * install is done. InstallExeOrMsiDriver runs msiexec for an MSI file, or the file itself for an
 * EXE, first through CreateProcessAndWait and then, unless the user forced the wait to stop,
 * through ShellExecuteAndWait. Both launchers turn WOW64 redirection off only around the launch
 * call itself. They then hand the handle and id to WaitForProcess, which sets main_process_closed.
 * CompanionProcessFor and SetupParameters supply the extra process to follow and the command-line
 * switches.
 */
#include "install/installer_launch.h"

#include <fstream>
#include <sstream>

#include "base/text.h"
#include "common/logger.h"
#include "install/install_wait_state.h"
#include "install/process_wait.h"
#include "platform/platform.h"
#include "platform/process_create.h"
#include "platform/system_control.h"

namespace vx {

namespace fs = std::filesystem;

namespace {

std::string WindowsText(const fs::path& path) { return platform::Sys().WindowsPath(path); }

// Builds the log suffix "<system text> (<code>) for <path>"; the shell path passes 0 when it has
// no error code to show.
std::string FailureTail(uint32_t code, const fs::path& path) {
  return SystemErrorText(code) + " (" + std::to_string(code) + ") for " + WindowsText(path);
}

// On 64-bit Windows a program of the Windows folder is started with WOW64
// redirection off, so the 32-bit program reaches the real system folder.
class RedirectionOffFor {
 public:
  // Redirection is turned off only when both hold: 64-bit Windows, and the lower-cased program
  // path lies in the Windows folder. active_ records whether disabling succeeded, so the
  // destructor reverts only a change that was really made.
  explicit RedirectionOffFor(const fs::path& program) {
    if (platform::Sys().IsWindows64() && LiesInWindowsFolder(LowerCase(WindowsText(program))))
      active_ = platform::DisableFsRedirection(state_) == kErrorSuccess;
  }
  ~RedirectionOffFor() {
    if (active_) platform::RevertFsRedirection(state_);
  }
  // Copying is deleted because a copy would revert the same saved state a second time.
  RedirectionOffFor(const RedirectionOffFor&) = delete;
  RedirectionOffFor& operator=(const RedirectionOffFor&) = delete;

 private:
  platform::FsRedirectionState state_;
  bool active_ = false;
};

// A file name compared as Windows compares names.
fs::path FindInFolder(const fs::path& folder, std::string_view name) {
  // An error while opening or advancing the iterator quietly ends the scan, and the empty path
  // that results reads as not found.
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    if (SameText(PathUtf8(it->path().filename()), name)) return it->path();
  return {};
}

}  // namespace

bool CreateProcessAndWait(const fs::path& path, const std::string& parameters, bool check_visible,
                          const std::string& companion, const fs::path& package_folder,
                          bool track_children, bool& main_process_closed) {
  const std::string windows_path = WindowsText(path);
  LogMessage("CreateProcessAndWait: begin: Path=" + windows_path + ", Param=" + parameters);
  // Always quoted, and the application named: a path with blanks must not
  // be read as a shorter program plus arguments.
  std::string command_line = "\"" + windows_path + "\"";
  if (!parameters.empty()) command_line += " " + parameters;
  // Starts as a generic failure so the result outlives the inner scope. The guard's scope ends
  // right after the launch, so the wait itself runs with redirection restored.
  Result<platform::LaunchedProcess> launched = Result<platform::LaunchedProcess>::Fail(kErrorGenFailure);
  {
    RedirectionOffFor redirection(path);
    // High priority and detached; the working folder is the program's own folder.
    launched = platform::CreateProcessWaitable(path, command_line, path.parent_path(),
                                               platform::kSwShow,
                                               platform::kHighPriorityClass | platform::kDetachedProcess);
  }
  if (!launched) {
    LogError("CreateProcessAndWait",
             "CreateProcessAndWait: CreateProcess fail: " + FailureTail(launched.error(), path), {},
             launched.error());
    return false;
  }
  // True is returned whatever the wait found; the caller learns how it ended only through
  // main_process_closed.
  WaitForProcess(launched->handle, launched->pid, check_visible, companion, package_folder,
                 track_children, main_process_closed);
  return true;
}

bool ShellExecuteAndWait(const fs::path& path, const std::string& parameters, bool check_visible,
                         const std::string& companion, const fs::path& package_folder,
                         bool track_children, bool& main_process_closed) {
  LogMessage("ShellExecuteAndWait: begin: Path=" + WindowsText(path) + ", Param=" + parameters);
  Result<platform::LaunchedProcess> launched = Result<platform::LaunchedProcess>::Fail(kErrorGenFailure);
  {
    RedirectionOffFor redirection(path);
    launched = platform::ShellOpenWaitable(path, parameters, path.parent_path(), platform::kSwShowNormal);
  }
  if (!launched) {
    LogError("ShellExecuteAndWait",
             "ShellExecuteAndWait: ShellExecuteEx fail: " + FailureTail(launched.error(), path), {},
             launched.error());
    return false;
  }
  // The shell can succeed without handing back a process handle. This counts as a launch, but
  // nothing can be waited on, and main_process_closed keeps the value the caller set.
  if (!launched->handle) {
    LogError("ShellExecuteAndWait",
             "ShellExecuteAndWait: lpExecInfo.hProcess = 0: " + FailureTail(0, path));
    return true;
  }
  // If the id cannot be read, the wait still runs with pid 0; WaitForProcess then logs it and
  // follows no children.
  platform::ProcessId pid = 0;
  if (auto id = platform::ProcessIdOf(launched->handle)) {
    pid = *id;
  } else {
    LogError("ShellExecuteAndWait",
             "ShellExecuteAndWait: GetProcessId fail: " + FailureTail(id.error(), path), {},
             id.error());
  }
  WaitForProcess(launched->handle, pid, check_visible, companion, package_folder, track_children,
                 main_process_closed);
  return true;
}

std::string CompanionProcessFor(const InstallerTarget& device) {
  // Vendor matching ignores case. A name such as "XYZ Radeon HD" matches because " Radeon " has a
  // blank on each side, while a name that starts with "Radeon" does not.
  const bool amd = SameText(device.vendor, "AMD") || SameText(device.vendor, "ATI");
  const bool radeon = device.name.find(" Radeon ") != std::string::npos ||
                      device.file_description.find(" Radeon ") != std::string::npos;
  return amd || radeon ? "installmanagerapp.exe" : std::string();
}

std::string SetupParameters(const fs::path& setup) {
  if (SameText(PathUtf8(setup.filename()), "autorun.exe")) return {};
  fs::path readme = FindInFolder(setup.parent_path(), "readme.txt");
  if (readme.empty()) return {};
  // The whole readme is read in binary mode, and "-OVERWRITE" is searched with matching case.
  std::ifstream in(readme, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str().find("-OVERWRITE") != std::string::npos ? "-overall -overwrite" : std::string();
}

bool InstallExeOrMsiDriver(const fs::path& file, const fs::path& package_folder,
                           const InstallerTarget& device, bool& main_process_closed,
                           int& elapsed_ms) {
  LogMessage("InstallExeOrMsiDriver: begin: FName=" + WindowsText(file));
  std::error_code ec;
  // A missing path or a folder is refused before timing starts, and elapsed_ms is left untouched.
  if (!fs::is_regular_file(file, ec)) {
    LogError("InstallExeOrMsiDriver", "InstallExeOrMsiDriver: File not found: " + WindowsText(file));
    return false;
  }
  const uint32_t started = platform::Sys().TickCount();
  // Preset to true: a failed creation, or a shell launch that returns no handle, leaves it as it
  // is, so only a real wait can turn it false.
  main_process_closed = true;
  const bool msi = LowerCase(PathUtf8(file.extension())) == ".msi";
  bool launched = false;
  std::string shell_parameters;
  std::string companion;
  if (msi) {
    // In this branch shell_parameters and companion stay empty, so a shell fallback opens the .msi
    // with no parameters and no companion.
    const fs::path msiexec = platform::Sys().Folder(platform::KnownFolder::kSystem) / "msiexec.exe";
    launched = CreateProcessAndWait(msiexec, "/i \"" + WindowsText(file) + "\"", true, {},
                                    package_folder, true, main_process_closed);
    // The shell opens a package with msiexec /i itself.
  } else {
    companion = CompanionProcessFor(device);
    shell_parameters = SetupParameters(file);
    launched = CreateProcessAndWait(file, shell_parameters, true, companion, package_folder, true,
                                    main_process_closed);
  }
  // The shell is tried only when process creation failed and no force stop is pending.
  if (!launched && !InstallWait().ForceStopWaiting) {
    LogError("InstallExeOrMsiDriver", "InstallExeOrMsiDriver: CreateProcessAndWait failed");
    main_process_closed = true;
    launched = ShellExecuteAndWait(file, shell_parameters, true, companion, package_folder, true,
                                   main_process_closed);
    if (!launched)
      LogError("InstallExeOrMsiDriver", "InstallExeOrMsiDriver: ShellExecuteAndWait failed");
  }
  // Unsigned tick subtraction stays correct across one counter wrap. The time covers both attempts
  // and all of the waiting.
  elapsed_ms = static_cast<int>(platform::Sys().TickCount() - started);
  return launched;
}

}  // namespace vx

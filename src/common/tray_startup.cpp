/*
 * Builds schtasks command lines for the tray program's logon task and runs the system folder's
 * schtasks.exe hidden, with a bounded wait. Windows versions below 6 use the current user's Run
 * value instead. StartupWindowsMajor supplies the default version, so an unreadable version takes
 * the scheduled-task path.
 */
#include "common/tray_startup.h"

#include "common/logger.h"
#include "common/settings.h"
#include "common/tray.h"
#include "platform/platform.h"
#include "platform/process_create.h"

namespace vx {

namespace fs = std::filesystem;

int StartupWindowsMajor() {
  // Both the detached case and a major version of 0 give 7, which takes the scheduled-task branch.
  if (!platform::IsAttached()) return 7;
  const uint32_t major = platform::Sys().Version().major;
  return major == 0 ? 7 : static_cast<int>(major);
}

bool RunSchtasks(std::string_view parameters, std::chrono::milliseconds limit) {
  const fs::path program = platform::Sys().Folder(platform::KnownFolder::kSystem) / "schtasks.exe";
  // Built by appending: GCC 12 warns falsely (-Wrestrict) on a literal
  // added to a temporary string.
  std::string line = "\"";
  line += platform::Sys().WindowsPath(program);
  line += "\" ";
  line += parameters;
  auto launched =
      platform::CreateProcessWaitable(program, line, program.parent_path(), platform::kSwHide, 0);
  if (!launched) {
    LogError("RunSchtasks", "CreateProcess fail", line, launched.error());
    return false;
  }
  // A negative limit becomes 0. Larger counts are kept below 0xFFFFFFFF, which Windows waits treat
  // as no limit.
  const auto count = limit.count() < 0 ? 0 : limit.count();
  const auto wait = platform::WaitForProcessEnd(
      launched->handle, count > 0xFFFFFFFE ? 0xFFFFFFFE : static_cast<uint32_t>(count));
  // Success means only that the process ended in time; its exit code is not checked.
  if (wait.code == platform::kWaitObject0) return true;
  LogError("RunSchtasks", wait.code == platform::kWaitTimeout ? "Timeout" : "Wait fail", line,
           wait.error);
  return false;
}

std::string TrayTaskCreateParameters(const fs::path& tray_program) {
  const std::string path = platform::Sys().WindowsPath(tray_program);
  // A quote would end the task's command early; Windows paths never hold
  // one, so such a path is not ours to schedule.
  if (path.empty() || path.find('"') != std::string::npos) return {};
  std::string parameters = "/Create /TN \"";
  parameters += kTrayTaskName;
  // The path sits inside escaped quotes, so C:\A B\t.exe becomes /TR "\"C:\A B\t.exe\"" and a path
  // with spaces still runs as one program.
  parameters += "\" /TR \"\\\"";
  parameters += path;
  parameters += "\\\"\" /SC ONLOGON /RL HIGHEST /F";
  return parameters;
}

std::string TrayTaskDeleteParameters() {
  std::string parameters = " /Delete /TN \"";
  parameters += kTrayTaskName;
  parameters += "\" /F";
  return parameters;
}

void SetTrayStartup(bool install, const fs::path& program_dir, int windows_major) {
  const fs::path tray = TrayProgramPath(program_dir);
  if (windows_major >= 6) {
    const std::string parameters =
        install ? TrayTaskCreateParameters(tray) : TrayTaskDeleteParameters();
    // Only the create parameters can be empty; the delete parameters never are.
    if (parameters.empty()) {
      LogError("SetTrayStartup", "Bad path", platform::Sys().WindowsPath(tray));
      return;
    }
    RunSchtasks(parameters);
    return;
  }
  const auto root = platform::RegRoot::kCurrentUser;
  if (install) {
    // An existing Run value is left as it is, whatever it holds, and removal happens only when one
    // is present.
    if (!RegValueExists(root, kRunKey, kRunValueName))
      RegWriteString(root, kRunKey, kRunValueName, platform::Sys().WindowsPath(tray));
  } else if (RegValueExists(root, kRunKey, kRunValueName)) {
    RegRemoveValue(root, kRunKey, kRunValueName);
  }
}

}  // namespace vx

// The driver installation calls on the simulated machine: the INF work of
// driver_store, answered the way newdev and advpack answer.
#include "platform/driver_install.h"

#include "base/text.h"
#include "platform/devices.h"
#include "platform/sim/driver_store.h"
#include "platform/sim/process_table.h"

namespace vx::platform {

namespace {

// Trims, then drops one pair of surrounding double quotes only when the text both starts and ends
// with one; an inner quote or a lone quote stays.
std::string Unquoted(std::string_view text) {
  std::string t = Trim(text);
  if (t.size() >= 2 && t.front() == '"' && t.back() == '"') t = t.substr(1, t.size() - 2);
  return t;
}

}  // namespace

// Any flag bit other than force and the bits of 0x6 is rejected. The INF is then installed on
// present devices carrying the id, and the result is whether a restart is needed.
Result<bool> UpdateDriverForPlugAndPlayDevices(std::string_view hardware_id,
                                               std::string_view inf_path, uint32_t flags) {
  if (flags & ~kInstallFlagForce & ~0x6u) return Result<bool>::Fail(kErrorInvalidParameter);
  auto r = sim::InstallInfForHardwareId(hardware_id, inf_path);
  if (!r) return Result<bool>::Fail(r.error());
  return r->reboot_required;
}

// Flags are not read; each present device that a model of the INF fits gets installed.
Result<bool> DiInstallDriver(std::string_view inf_path, uint32_t /*flags*/) {
  auto r = sim::StageAndInstallInf(inf_path);
  if (!r) return Result<bool>::Fail(r.error());
  return r->reboot_required;
}

Status InstallHinfSection(std::string_view command_text) {
  // "SECTION MODE PATH": the path is the rest after the second word.
  const auto words = sim::SplitCommandLine(command_text);
  if (words.size() < 3) return kErrorInvalidParameter;
  std::string path = words[2];
  // Words after the third are rejoined with single spaces to rebuild a path that holds spaces.
  for (size_t i = 3; i < words.size(); ++i) path += " " + words[i];
  auto r = sim::RunInfSection(path, words[0]);
  return r ? kErrorSuccess : r.error();
}

// Takes path,section and falls back on DefaultInstall when the section is missing or empty. Later
// fields are not read, and every failure reports kEFail.
uint32_t LaunchInfSectionEx(std::string_view command_text) {
  const auto parts = Split(command_text, ',');
  if (parts.empty()) return kEInvalidArg;
  const std::string path = Unquoted(parts[0]);
  std::string section = parts.size() > 1 ? Unquoted(parts[1]) : "";
  if (section.empty()) section = "DefaultInstall";
  auto r = sim::RunInfSection(path, section);
  return r ? kSOk : kEFail;
}

uint32_t RunSetupCommand(std::string_view command, std::string_view section,
                         std::string_view folder, uint32_t flags, ProcessId* process) {
  if (process) *process = 0;
  // Programs are started through the process interface; here only INFs.
  if (!(flags & kRscFlagInf)) return kEInvalidArg;
  std::string path = Unquoted(command);
  const bool relative = path.find('\\') == std::string::npos && path.find('/') == std::string::npos;
  if (relative && !folder.empty()) path = std::string(folder) + (folder.front() == '/' ? "/" : "\\") + path;
  auto r = sim::RunInfSection(path, section.empty() ? "DefaultInstall" : section);
  if (!r) return HresultFromWin32(r.error());
  // Success with a restart need is kErrorSuccessRebootRequired; failures become HRESULTs of their
  // Win32 codes.
  return r->reboot_required ? uint32_t{kErrorSuccessRebootRequired} : uint32_t{kSOk};
}

}  // namespace vx::platform

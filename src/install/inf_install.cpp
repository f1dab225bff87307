/*
 * Tries up to five ways of installing an INF driver, in a fixed order, and stops at the first one
 * after which the caller's any_device_updated check reports a changed device. Every system call
 * goes through the InfInstallCalls table, so the same chain runs against the real system or
 * against fakes. On 64-bit Windows the UpdateDriver and DiInstall steps start the helper program.
 * The helper writes its error code, restart flag and message into a shared memory record that
 * RunHelper reads; on 32-bit Windows these steps call the table directly. reboot_required is reset
 * at the start and each method may set it; errors are logged, not returned.
 */
#include "install/inf_install.h"

#include <cstring>
#include <memory>
#include <optional>

#include "base/text.h"
#include "common/logger.h"
#include "installhelper/helper_command.h"
#include "installhelper/helper_result.h"
#include "platform/shared_memory.h"

namespace vx {

namespace {

constexpr std::string_view kTag = "InstallInfDriver";

constexpr uint32_t kErrorLineNotFound = 0xE0000102;
constexpr uint32_t kErrorNoCatalogForOemInf = 0xE000022F;
constexpr uint32_t kErrorInWow64 = 0xE0000235;
constexpr uint32_t kErrorIncompatibleLogo = 0xE0000244;  // ERROR_AUTHENTICODE_TRUST_NOT_ESTABLISHED
constexpr uint32_t kRebootRequiredCode = 3010;
constexpr uint32_t kSAsynchronous = 0x000401E8;
constexpr uint32_t kEInvalidArg = 0x80070057;
constexpr uint32_t kEOldWinVersion = 0x8007047E;  // HRESULT of ERROR_OLD_WIN_VERSION (1150)
constexpr uint32_t kEUnexpected = 0x8000FFFF;

// Only the severity bit is checked, so success codes such as kSAsynchronous also count as not
// failed.
bool Failed(uint32_t hr) { return (hr & 0x80000000u) != 0; }
std::string Bit(bool b) { return b ? "1" : "0"; }

// The Win32 code inside an HRESULT of that facility; other codes as they are.
uint32_t Win32CodeOf(uint32_t hr) { return (hr & 0xFFFF0000u) == 0x80070000u ? hr & 0xFFFF : hr; }

// The record's text is the low bytes of UTF-16 units: Latin-1.
std::string Latin1ToUtf8(std::string_view bytes) {
  // Each byte becomes one UTF-16 unit of the same value, so bytes 0x80 to 0xFF map to the matching
  // Latin-1 characters before the conversion to UTF-8.
  std::u16string units;
  for (unsigned char c : bytes) units += static_cast<char16_t>(c);
  return Utf16ToUtf8(units);
}

// What RunHelper reads back. Both fields stay zero or false when the helper did not start, did not
// end, or no shared block exists.
struct HelperOutcome {
  uint32_t error_code = 0;
  bool restart = false;
};

// parameters is empty when the INF path cannot be put on a command line; RunHelper then logs
// fail_message and runs nothing.
struct HelperCommand {
  std::optional<std::string> parameters;
  std::string_view fail_message;    // "UpdateDriverForPlugAndPlayDevices x64 fail"
  std::string_view message_prefix;  // "UpdateDriverForPlugAndPlayDevices x64 message: "
};

// One run of Tolmark64: the block exists before it starts and is read only
// once it has ended, so the record is never read half-written.
HelperOutcome RunHelper(const HelperCommand& command, const std::string& inf_path,
                        const InfInstallCalls& calls) {
  HelperOutcome outcome;
  if (!command.parameters) {
    LogError(kTag, command.fail_message, "A double quote cannot pass the command line: " + inf_path);
    return outcome;
  }
  // The block is not required: if it cannot be created the helper still runs, but its result
  // cannot be read.
  std::unique_ptr<platform::SharedMemory> block;
  auto created = platform::CreateSharedMemory(kHelperBlockName, kHelperBlockSize);
  if (!created)
    LogError(kTag, "CreateFileMapping fail", {}, created.error());
  else
    block = std::move(*created);
  HelperResult* record = block ? static_cast<HelperResult*>(block->Data()) : nullptr;
  // A block still held open by an earlier helper keeps its old text.
  if (record) std::memset(record, 0, sizeof *record);

  auto run = calls.run_helper(calls.program_dir / kHelperProgramFile, *command.parameters);
  if (!run.started) {
    LogError(kTag, command.fail_message, inf_path, 0);
    return outcome;
  }
  if (!run.exited) {
    LogError(kTag, command.fail_message, "Tolmark64 still running: " + inf_path, 0);
    return outcome;
  }
  // Without a block the outcome stays zeroed, so the caller sees neither an error code nor a
  // restart request.
  if (!record) return outcome;
  outcome.error_code = record->ErrorCode;
  // Only the exact value 1 in that byte counts as a restart request.
  outcome.restart = record->Reserved[kHelperRestartByte] == 1;
  if (record->ErrorCode != 0)
    LogError(kTag, command.fail_message, "Tolmark64 error", record->ErrorCode);
  std::string text = HelperMessageText(*record);
  if (!text.empty()) LogMessage(std::string(command.message_prefix) + Latin1ToUtf8(text));
  return outcome;
}

// Windows folder of a Windows path, without the trailing backslash.
std::string FolderOf(const std::string& path) {
  // Both separators count, and a path with none yields an empty folder; for example C:\drv\a.inf
  // gives C:\drv.
  size_t slash = path.find_last_of("\\/");
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

bool MethodUpdateDriver(const std::string& hardware_id, const std::string& inf_path,
                        bool& reboot_required, const InfInstallCalls& calls) {
  if (calls.windows64) {
    LogMessage("Trying UpdateDriverForPlugAndPlayDevices x64");
    auto helper = RunHelper({HelperInstallParameters(hardware_id, inf_path),
                             "UpdateDriverForPlugAndPlayDevices x64 fail",
                             "UpdateDriverForPlugAndPlayDevices x64 message: "},
                            inf_path, calls);
    // The helper's error code is not used here. Success is judged only by the device check below,
    // and the helper can raise reboot_required but never clear it.
    if (helper.restart) reboot_required = true;
  } else {
    LogMessage("Trying UpdateDriverForPlugAndPlayDevices x86");
    auto r = calls.update_driver(hardware_id, inf_path);
    if (r) {
      // On 32-bit Windows the system's reboot output replaces the flag.
      reboot_required = *r;
      LogMessage("UpdateDriverForPlugAndPlayDevices x86 success");
    } else {
      LogError(kTag, "UpdateDriverForPlugAndPlayDevices fail",
               SetupErrorText(r.error()) + " for " + inf_path, r.error());
    }
  }
  // This check runs whatever the call returned, so a failed call that still changed a device ends
  // the chain as a success.
  if (calls.any_device_updated()) {
    LogMessage("UpdateDriverForPlugAndPlayDevices success, RebootRequired=" + Bit(reboot_required));
    return true;
  }
  LogMessage("UpdateDriverForPlugAndPlayDevices nothing changed");
  return false;
}

bool MethodDefaultInstall(const std::string& inf_path, const InfInstallCalls& calls) {
  bool opened = true;
  uint32_t error_line = 0;
  // opened starts true so that only the callback's explicit report of a failed open selects the
  // SetupOpenInfFile message.
  auto section = calls.default_install_section(inf_path, opened, error_line);
  if (!section) {
    if (!opened)
      LogError(kTag, "SetupOpenInfFile fail", inf_path + " ErrCode=" + std::to_string(error_line),
               section.error());
    else if (section.error() != kErrorLineNotFound)  // no DefaultInstall: nothing to say
      LogError(kTag, "SetupDiGetActualSectionToInstall fail", inf_path, section.error());
    return false;
  }
  // The result of the section call is not observed; only the device check decides.
  calls.install_hinf_section("DefaultInstall 128 \"" + inf_path + "\"");
  if (calls.any_device_updated()) {
    LogMessage("InstallHinfSection success");
    return true;
  }
  LogMessage("InstallHinfSection nothing changed");
  return false;
}

bool MethodDiInstall(const std::string& inf_path, bool& reboot_required, bool& incompatible_logo,
                     const InfInstallCalls& calls) {
  if (calls.windows64) {
    LogMessage("Trying DiInstallDriver x64");
    auto helper = RunHelper({HelperDiInstallParameters(inf_path), "DiInstallDriver x64 fail",
                             "DiInstallDriver x64 message: "},
                            inf_path, calls);
    // This is overwritten on every 64-bit run; InstallInfDriver logs it only when every later
    // method also fails.
    incompatible_logo = helper.error_code == kErrorIncompatibleLogo;
    if (helper.restart) reboot_required = true;
  } else {
    LogMessage("InstallInfDriver: Trying DiInstallDriver x86");
    auto r = calls.di_install(inf_path);
    if (r) {
      reboot_required = *r;
      LogMessage("DiInstallDriver x86 success");
    } else {
      LogError(kTag, "DiInstallDriver fail", inf_path, r.error());
      incompatible_logo = r.error() == kErrorIncompatibleLogo;
    }
  }
  if (calls.any_device_updated()) {
    LogMessage("DiInstallDriver success, RebootRequired=" + Bit(reboot_required));
    return true;
  }
  LogMessage("DiInstallDriver nothing changed");
  return false;
}

bool MethodLaunchInfSection(const std::string& inf_path, const InfInstallCalls& calls) {
  LogMessage("InstallInfDriver: Trying LaunchINFSectionEx");
  uint32_t hr = calls.launch_inf_section_ex("\"" + inf_path + "\",,,16");
  // Any failure code, not only E_FAIL, means the section did not run.
  if (Failed(hr)) {
    LogError(kTag, "LaunchINFSectionEx fail", inf_path, hr);
    return false;
  }
  if (calls.any_device_updated()) {
    LogMessage("InstallInfDriver: LaunchINFSectionEx success, for " + inf_path);
    return true;
  }
  LogMessage("InstallInfDriver: LaunchINFSectionEx success but nothing changed, for " + inf_path);
  return false;
}

bool MethodRunSetupCommand(const std::string& inf_path, bool& reboot_required,
                           const InfInstallCalls& calls) {
  LogMessage("InstallInfDriver: Trying RunSetupCommand");
  uint32_t process_id = 0;
  // The INF's folder is passed as the working folder, and it is empty when the path has no
  // separator.
  uint32_t hr = calls.run_setup_command(inf_path, FolderOf(inf_path), &process_id);
  // For example, kEInvalidArg (0x80070057) gives code 0x57 for the log texts, while a code outside
  // that facility, such as 3010, stays as it is.
  uint32_t code = Win32CodeOf(hr);
  bool ran = false;
  auto fail = [&](std::string_view message) {
    LogError(kTag, message, SetupErrorText(code) + " for " + inf_path, code);
  };
  // The switch tests the raw hr, not code, so each case constant must match the value exactly as
  // the call returns it.
  switch (hr) {
    case 0:
      LogMessage("InstallInfDriver: RunSetupCommand success, RebootRequired=0");
      ran = true;
      break;
    case kRebootRequiredCode:
      LogMessage("InstallInfDriver: RunSetupCommand success, RebootRequired=1");
      // The INF asked for a restart: the pipeline must not judge it failed.
      reboot_required = true;
      ran = true;
      break;
    // An asynchronous start counts as ran even when the process id is missing or the wait fails.
    // Both are only logged, and the device check then decides.
    case kSAsynchronous:
      LogMessage("InstallInfDriver: RunSetupCommand success, S_ASYNCHRONOUS");
      if (process_id == 0)
        LogError(kTag, "RunSetupCommand GetProcessId fail",
                 "0 " + SetupErrorText(kErrorInvalidHandle) + " for " + inf_path, kErrorInvalidHandle);
      else if (!calls.wait_for_process(process_id))
        LogError(kTag, "InstallInfDriver: RunSetupCommand WaitForProcess fail");
      ran = true;
      break;
    case kEInvalidArg:
      fail("RunSetupCommand E_INVALIDARG fail");
      break;
    case kEOldWinVersion:
      fail("RunSetupCommand ERROR_OLD_WIN_VERSION fail");
      break;
    case kEUnexpected:
      fail("RunSetupCommand E_UNEXPECTED fail");
      break;
    default: {
      // The code is logged both as an HRESULT and as a plain Win32 code; for example, code 5
      // becomes 0x80070005.
      uint32_t as_hresult = HresultOf(code);
      LogError(kTag, "RunSetupCommand UNKNOWN fail",
               SetupErrorText(as_hresult) + " (" + std::to_string(as_hresult) + ") " +
                   SystemErrorText(code) + " (" + std::to_string(code) + ") for " + inf_path,
               code);
    }
  }
  if (!ran) return false;
  if (calls.any_device_updated()) {
    LogMessage("RunSetupCommand success, for " + inf_path);
    return true;
  }
  // Unlike the earlier methods, a run that changed nothing is logged as an error here.
  LogError(kTag, "RunSetupCommand success but nothing changed, for " + inf_path);
  return false;
}

}  // namespace

// Three setup codes get fixed names; every other code falls back to the system's message text.
std::string SetupErrorText(uint32_t code) {
  switch (code) {
    case kErrorNoCatalogForOemInf: return "ERROR_NO_CATALOG_FOR_OEM_INF driver unsigned";
    case kErrorInWow64: return "ERROR_IN_WOW64";
    case kErrorFileNotFound: return "ERROR_FILE_NOT_FOUND";
    default: return SystemErrorText(code);
  }
}

void InstallInfDriver(const std::string& hardware_id, const std::string& inf_path,
                      bool& reboot_required, const InfInstallCalls& calls) {
  try {
    LogMessage("InstallInfDriver: begin: FName=" + inf_path + ", HardwareId=" + hardware_id);
    // The flag is reset first, so an early return for a missing file reports no restart.
    reboot_required = false;
    bool incompatible_logo = false;
    if (!calls.file_exists(inf_path)) {
      LogError(kTag, "InstallInfDriver: File not found: " + inf_path);
      return;
    }
    // UpdateDriver needs a hardware id; with an empty one the chain starts at DefaultInstall.
    if (!hardware_id.empty() && MethodUpdateDriver(hardware_id, inf_path, reboot_required, calls))
      return;
    if (MethodDefaultInstall(inf_path, calls)) return;
    // DiInstall runs only above Windows version 5 and for an INF with a [Manufacturer] section;
    // otherwise it is skipped rather than failed.
    if (calls.windows_version > 5 && calls.has_manufacturer(inf_path) &&
        MethodDiInstall(inf_path, reboot_required, incompatible_logo, calls))
      return;
    if (MethodLaunchInfSection(inf_path, calls)) return;
    if (MethodRunSetupCommand(inf_path, reboot_required, calls)) return;
    // This is reached only when no method changed a device, and the logo error from the DiInstall
    // step is then the only reason reported.
    if (incompatible_logo) LogMessage("IncompatibleWindowsLogoError");
  } catch (const std::exception& e) {
    // Any std::exception from a call ends the chain with a log entry, and reboot_required keeps
    // whatever the earlier methods set.
    LogError(kTag, "Common error", e.what());
  }
}

}  // namespace vx

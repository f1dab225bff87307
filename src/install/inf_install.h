// Installing a driver package that comes as an INF file: up to five
// methods in a fixed order, each followed by the check whether a target
// device really changed; the first that changes one ends the chain. On
// 64-bit Windows the two newdev calls run in Tolmark64, which reports
// through the shared result record.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace vx {

// What the method chain asks of the system. SystemInfInstallCalls() binds
// the real calls; tests bind fakes.
struct InfInstallCalls {
  bool windows64 = false;
  int windows_version = 10;
  std::filesystem::path program_dir;  // Tolmark64.exe lives here

  std::function<bool(const std::string& inf_path)> file_exists;
  // The INF, read as an INI file, has a [Manufacturer] section.
  std::function<bool(const std::string& inf_path)> has_manufacturer;
  // newdev, called directly on 32-bit Windows; the value is the reboot output.
  std::function<Result<bool>(const std::string& hardware_id, const std::string& inf_path)>
      update_driver;
  std::function<Result<bool>(const std::string& inf_path)> di_install;
  // SetupOpenInfFile + SetupDiGetActualSectionToInstall("DefaultInstall").
  // A failed open sets opened to false and error_line to the bad line.
  std::function<Result<std::string>(const std::string& inf_path, bool& opened,
                                    uint32_t& error_line)>
      default_install_section;
  std::function<void(const std::string& command_text)> install_hinf_section;
  std::function<uint32_t(const std::string& command_text)> launch_inf_section_ex;  // HRESULT
  // RunSetupCommand for an INF in folder; an asynchronous answer names the
  // process in *process_id.
  std::function<uint32_t(const std::string& inf_path, const std::string& folder,
                         uint32_t* process_id)>
      run_setup_command;
  // Waits for a process the way installers are waited for (no window
  // check, no children); false when the wait failed.
  std::function<bool(uint32_t process_id)> wait_for_process;

  struct HelperRun {
    bool started = false;
    bool exited = false;  // false: the wait ended while the helper still runs
  };
  // Starts the helper program with the parameters and waits for its end.
  std::function<HelperRun(const std::filesystem::path& program, const std::string& parameters)>
      run_helper;
  // The update check after each method.
  std::function<bool()> any_device_updated;
};

inline constexpr std::string_view kHelperProgramFile = "Tolmark64.exe";

// The calls of the running system (any_device_updated is the caller's).
InfInstallCalls SystemInfInstallCalls();

// Installs the INF (full path in the unpacked package) for the hardware id
// (may be empty). The outcome is what the devices show afterwards; this
// only reports whether the system asked for a restart.
void InstallInfDriver(const std::string& hardware_id, const std::string& inf_path,
                      bool& reboot_required, const InfInstallCalls& calls);

// Names for the setup error codes the install log shows.
std::string SetupErrorText(uint32_t code);

// HRESULT_FROM_WIN32.
inline uint32_t HresultOf(uint32_t code) { return code == 0 ? 0 : (code & 0xFFFF) | 0x80070000; }

}  // namespace vx

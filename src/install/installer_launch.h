// Starting a driver package's setup program (an EXE, or an MSI through
// msiexec) and waiting until the installation has really finished; also
// the plain start-and-wait that runs the 64-bit helper.
#pragma once

#include <filesystem>
#include <string>

namespace vx {

// Starts the program by process creation (application named, command line
// quoted) and waits for it (see WaitForProcess). True when the process was
// created; whether it ended is in main_process_closed.
bool CreateProcessAndWait(const std::filesystem::path& path, const std::string& parameters,
                          bool check_visible, const std::string& companion,
                          const std::filesystem::path& package_folder, bool track_children,
                          bool& main_process_closed);

// The same through the shell's open verb. True when the shell launched it.
bool ShellExecuteAndWait(const std::filesystem::path& path, const std::string& parameters,
                         bool check_visible, const std::string& companion,
                         const std::filesystem::path& package_folder, bool track_children,
                         bool& main_process_closed);

// What the companion rule reads of the package's first target device.
struct InstallerTarget {
  std::string vendor;
  std::string name;
  std::string file_description;
};

// "installmanagerapp.exe" for AMD and ATI graphics, followed even when a
// service starts it; empty for other devices.
std::string CompanionProcessFor(const InstallerTarget& device);

// The parameters a setup EXE runs with: "-overall -overwrite" when its
// folder's readme.txt asks for "-OVERWRITE" (an autorun.exe never).
std::string SetupParameters(const std::filesystem::path& setup);

// Runs an EXE or MSI package file and waits for its installation; falls
// back to the shell when process creation fails. True when a launch
// succeeded; elapsed_ms is the time it all took.
bool InstallExeOrMsiDriver(const std::filesystem::path& file,
                           const std::filesystem::path& package_folder,
                           const InstallerTarget& device, bool& main_process_closed,
                           int& elapsed_ms);

}  // namespace vx

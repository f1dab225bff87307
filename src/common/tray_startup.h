// The tray program's start-up entry: a scheduled task at logon with the
// highest privileges on Windows 6 and later, the current user's Run value
// on older Windows. Also the one way this program runs "schtasks".
#pragma once

#include <chrono>
#include <filesystem>
#include <string_view>

namespace vx {

// The Windows major version the start-up decisions use; 7 when the version
// cannot be read.
int StartupWindowsMajor();

// Runs the system's schtasks.exe by its full path (never a "schtasks"
// found first in some other folder), hidden, and waits for it at most
// limit. parameters follow the program's name on its command line. True
// when it started and ended within the limit; a hang is logged and left
// running rather than holding the caller.
bool RunSchtasks(std::string_view parameters,
                 std::chrono::milliseconds limit = std::chrono::milliseconds(30000));

// The schtasks parameters that create and delete the logon task of the
// tray program; empty for a path that cannot be quoted.
std::string TrayTaskCreateParameters(const std::filesystem::path& tray_program);
std::string TrayTaskDeleteParameters();

// Installs (install true) or removes the start-up entry of the tray
// program in program_dir. windows_major < 6 uses the Run value, which is
// written only when absent.
void SetTrayStartup(bool install, const std::filesystem::path& program_dir,
                    int windows_major = StartupWindowsMajor());

}  // namespace vx

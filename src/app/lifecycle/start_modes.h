// The program's start: the first command-line parameter picks a service
// mode of the product's installer and uninstaller ("/uninstall",
// "/CHECKINSTALL", "/INSTALL", exactly as typed) or the normal start with
// the main window, which keeps a single copy per session.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "app/lifecycle/single_instance.h"
#include "app/lifecycle/uninstall_cleanup.h"

namespace vx {

enum class StartMode { kUninstall, kCheckInstall, kInstall, kNormal };

// args as main() has them (the program first).
StartMode StartModeOf(const std::vector<std::string>& args);
// The first parameter, trimmed and in upper case ("" without one).
std::string StartParameterOf(const std::vector<std::string>& args);

// "/INSTALL": gives the product's web shortcut "HomePage.url" in
// program_dir the program's icon (only a shortcut of at most two lines; the
// new text goes to a new file that then replaces the old, so a failure
// never leaves a shortcut half written), then builds the database indexes.
void RunInstallMode(const std::filesystem::path& program_file);
// "/CHECKINSTALL": starts and stops the engine, which settles installs
// waiting for a restart and their reports.
void RunCheckInstallMode(const std::filesystem::path& program_file);

// The shortcut fix of "/INSTALL" alone; true when the file was rewritten.
bool AddIconToHomePageShortcut(const std::filesystem::path& shortcut,
                               const std::filesystem::path& program_file);

struct StartHooks {
  // The main window and its message loop for the normal start; its exit
  // code is the program's.
  std::function<int(const std::string& start_parameter)> run_main_window;
  UninstallHooks uninstall;
  UninstallTiming uninstall_timing;
  HandOverTiming hand_over;
  std::filesystem::path program_file;  // the running program
  // Other products told at a first start ("VXInstalled").
  std::vector<std::string_view> other_products;
};

// Runs the mode the command line asks for; the process's exit code.
int RunStart(const std::vector<std::string>& args, const StartHooks& hooks);

}  // namespace vx

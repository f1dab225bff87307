/*
 * Decides what a start of the program does from its first command-line parameter. One path runs
 * the installer's service modes, which are the uninstall cleanup, the engine start and stop check,
 * and the shortcut icon plus index build. The other path is the normal start, which claims the
 * single instance and runs the main window only in the first copy. The install and check modes
 * wrap engine setup in try/catch and always call CoreDone afterwards.
 */
#include "app/lifecycle/start_modes.h"

#include <exception>
#include <fstream>
#include <sstream>

#include "base/text.h"
#include "common/logger.h"
#include "common/params.h"
#include "engine/driver_database.h"
#include "install/core.h"
#include "platform/platform.h"

namespace vx {

namespace fs = std::filesystem;

StartMode StartModeOf(const std::vector<std::string>& args) {
  // args[0] is the program, so an empty command line is a normal start. The match is
  // case-sensitive: "/install" in lower case also starts normally.
  if (args.size() < 2) return StartMode::kNormal;
  const std::string& first = args[1];
  if (first == "/uninstall") return StartMode::kUninstall;
  if (first == "/CHECKINSTALL") return StartMode::kCheckInstall;
  if (first == "/INSTALL") return StartMode::kInstall;
  return StartMode::kNormal;
}

std::string StartParameterOf(const std::vector<std::string>& args) {
  // For example, " /start " becomes "/START"; a missing parameter gives "".
  return args.size() < 2 ? std::string() : AsciiUpper(Trim(args[1]));
}

bool AddIconToHomePageShortcut(const fs::path& shortcut, const fs::path& program_file) {
  std::error_code ec;
  if (!fs::is_regular_file(shortcut, ec)) return false;
  // The whole file is read first. A read that fails before end of file leaves the shortcut
  // untouched.
  std::ifstream in(shortcut, std::ios::binary);
  std::stringstream whole;
  whole << in.rdbuf();
  if (!in && !in.eof()) return false;
  in.close();
  std::vector<std::string> lines;
  std::string text = whole.str(), line;
  std::istringstream split(text);
  while (std::getline(split, line)) {
    // A trailing CR is stripped so CRLF and LF files split the same way. Every line is written
    // back with CRLF.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  // A longer shortcut has been given its icon already (or is not ours).
  if (lines.size() > 2) return false;
  // A two-line shortcut becomes four lines, so a later run sees more than two and leaves it alone.
  lines.push_back("IconIndex=0");
  lines.push_back("IconFile=" + platform::Sys().WindowsPath(program_file));
  // The new text goes to "HomePage.url.new" next to the shortcut.
  fs::path fresh = shortcut;
  fresh += ".new";
  {
    std::ofstream out(fresh, std::ios::binary | std::ios::trunc);
    for (const auto& l : lines) out << l << "\r\n";
    out.flush();
    // On a failed write, the temporary file is removed and the original shortcut is unchanged.
    if (!out) {
      out.close();
      fs::remove(fresh, ec);
      LogError("Start with /INSTALL", "Write fail", PathUtf8(fresh));
      return false;
    }
  }
  // The rename replaces the old shortcut in one step. If it fails, only the temporary file is
  // cleaned up.
  fs::rename(fresh, shortcut, ec);
  if (ec) {
    fs::remove(fresh, ec);
    LogError("Start with /INSTALL", "Rename fail", PathUtf8(shortcut));
    return false;
  }
  return true;
}

// The shortcut's result is ignored, so index building runs even when no icon was added. An
// exception from any step is logged, and CoreDone still runs.
void RunInstallMode(const fs::path& program_file) {
  try {
    const StartupFolders folders = ComputeStartupFolders(kProductFolderName);
    AddIconToHomePageShortcut(folders.program_dir / "HomePage.url", program_file);
    CoreInit(kProductFolderName, folders.data_dir, folders.default_download_dir, false,
             program_file);
    DatabaseEnv env;
    env.base_dir = Params().base_dir;
    env.windows64 = platform::Sys().IsWindows64();
    env.windows_code = Params().windows_version;
    // install_mode is set only here, so CreateBaseIndexes knows it runs for the installer.
    env.install_mode = true;
    CreateBaseIndexes(env);
  } catch (const std::exception& e) {
    LogError("Start with /INSTALL", "CreateBaseIndexes fail", e.what());
  }
  CoreDone();
}

void RunCheckInstallMode(const fs::path& program_file) {
  try {
    const StartupFolders folders = ComputeStartupFolders(kProductFolderName);
    CoreInit(kProductFolderName, folders.data_dir, folders.default_download_dir, false,
             program_file);
  } catch (const std::exception& e) {
    LogError("Start with /CHECKINSTALL", "Fail", e.what());
  }
  CoreDone();
}

// The three service modes return 0 without touching the single-instance mutex. Only the normal
// start claims it, and only a first copy announces itself and opens the window.
int RunStart(const std::vector<std::string>& args, const StartHooks& hooks) {
  switch (StartModeOf(args)) {
    case StartMode::kUninstall:
      RunUninstallCleanup(hooks.uninstall, hooks.uninstall_timing);
      return 0;
    case StartMode::kCheckInstall:
      RunCheckInstallMode(hooks.program_file);
      return 0;
    case StartMode::kInstall:
      RunInstallMode(hooks.program_file);
      return 0;
    case StartMode::kNormal:
      break;
  }
  const std::string parameter = StartParameterOf(args);
  InstanceClaim claim = ClaimSingleInstance(parameter, hooks.hand_over);
  // A copy that handed over, or whose other copy never showed a window, ends with 0.
  if (claim.outcome != InstanceOutcome::kFirst) return 0;
  BroadcastProductStart();
  NotifyOtherProducts(hooks.other_products);
  // Without a main-window hook, the first copy ends with 0 straight after its announcements.
  return hooks.run_main_window ? hooks.run_main_window(parameter) : 0;
}

}  // namespace vx

/*
 * Turns the command line into program options and command arguments, and brings the engine up for
 * a command. ParseGlobalOptions splits argv into the program's own options, the command name and
 * the rest, and a command then runs ParseCommandArgs on that rest with its own option sets.
 * ResolveMachineDir picks the machine folder. StartEngine must run before any command reads
 * Params(), since it initialises them.
 */
#include "app/console/console_options.h"

#include <cstdlib>

#include "common/logger.h"
#include "common/params.h"
#include "common/settings.h"
#include "common/startup.h"
#include "base/text.h"
#include "platform/platform.h"
#include "updates/core_updater.h"

namespace vx::console {

bool ParseGlobalOptions(const std::vector<std::string>& argv, GlobalOptions& options,
                        std::string& error) {
  // argv[0] is the program itself.
  for (size_t i = 1; i < argv.size(); ++i) {
    // --machine, --json and --help are recognised anywhere, even after the command, and are kept
    // out of its arguments; every other argument after the command passes through. Before the
    // command, any argument starting with a dash is an error. Example: "vantrix backup list --json
    // -v" gives command backup, json set and args {list, -v}.
    const std::string& a = argv[i];
    if (a == "--machine") {
      if (i + 1 >= argv.size() || argv[i + 1].empty()) {
        error = "--machine needs a folder";
        return false;
      }
      options.machine = argv[++i];
    } else if (a.rfind("--machine=", 0) == 0) {
      // Ten characters are skipped, the length of "--machine=". An empty value is refused, as for
      // the spaced form.
      options.machine = a.substr(10);
      if (options.machine.empty()) {
        error = "--machine needs a folder";
        return false;
      }
    } else if (a == "--json") {
      options.json = true;
    } else if (a == "--help" || a == "-h") {
      options.help = true;
    } else if (options.command.empty() && !a.empty() && a[0] != '-') {
      options.command = a;
    } else if (options.command.empty()) {
      error = "unknown option " + a;
      return false;
    } else {
      options.args.push_back(a);
    }
  }
  return true;
}

bool ParseCommandArgs(const std::vector<std::string>& args,
                      const std::set<std::string>& value_options,
                      const std::set<std::string>& switch_options, CommandArgs& parsed,
                      std::string& error) {
  for (size_t i = 0; i < args.size(); ++i) {
    std::string a = args[i];
    // Anything not starting with two dashes, and a bare "--", is positional, so single-dash
    // arguments such as -y reach the command as positional text.
    if (a.rfind("--", 0) != 0 || a == "--") {
      parsed.positional.push_back(a);
      continue;
    }
    std::string value;
    bool has_value = false;
    // --opt=value is split at the first equals sign. A switch given a value falls through to the
    // unknown-option error.
    if (const size_t eq = a.find('='); eq != std::string::npos) {
      value = a.substr(eq + 1);
      a = a.substr(0, eq);
      has_value = true;
    }
    if (value_options.count(a)) {
      if (!has_value) {
        if (i + 1 >= args.size()) {
          error = a + " needs a value";
          return false;
        }
        value = args[++i];
      }
      // A value option given twice keeps the last value.
      parsed.values[a] = value;
    } else if (switch_options.count(a) && !has_value) {
      parsed.switches.insert(a);
    } else {
      // The error quotes the argument as typed, including its =value if it had one.
      error = "unknown option " + args[i];
      return false;
    }
  }
  return true;
}

std::string ResolveMachineDir(const std::string& option) {
  // The --machine option wins over VANTRIX_MACHINE. With neither, the result is an empty string.
  if (!option.empty()) return option;
  if (const char* env = std::getenv("VANTRIX_MACHINE")) return env;
  return {};
}

bool StartEngine(const ConsoleContext& context, std::string& error) {
  std::string attach_error;
  // On a failed attach the message names the folder if one was given and adds the attach error.
  // With no folder it also suggests how to supply one.
  if (!platform::Attach(context.machine_dir, attach_error)) {
    error = "cannot use the machine";
    if (!context.machine_dir.empty()) error += " " + PathUtf8(context.machine_dir);
    error += ": " + attach_error;
    if (context.machine_dir.empty())
      error += " (give --machine DIR or set VANTRIX_MACHINE; make one with: vxsim create DIR SAMPLE)";
    return false;
  }
  // The user's own download folder, as the main window hands it to the engine.
  const std::string download = RegReadString(RegRoot::kCurrentUser, kSettingsKey, "DownloadPath");
  // InitParams must come before Params() is read below. The download folder comes from the current
  // user's settings, and an empty value passes an empty path.
  InitParams(kProductFolderName, {}, download.empty() ? std::filesystem::path() : U8Path(download),
             false);
  InstallCommonServices();
  StartLog(Params().base_dir);
  // An update that a kill or a crash interrupted is settled before any
  // command looks at the database.
  DatabaseEnv env;
  // env carries the base folder, bitness and Windows version that the interrupted-update check and
  // recovery use.
  env.base_dir = Params().base_dir;
  env.windows64 = platform::Sys().IsWindows64();
  env.windows_code = Params().windows_version;
  if (DatabaseUpdateInterrupted(env)) RecoverDatabaseUpdate(env);
  return true;
}

}  // namespace vx::console

// The simulated machine's Task Scheduler as its "schtasks.exe" shows it:
// /Create, /Delete and /Query of tasks by name. Tasks are kept in the
// machine's registry under the task cache key (one sub-key per task), and
// every command line schtasks was run with is appended to "schtasks.log" in
// the machine folder, so tests see both what was asked and what resulted.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vx::sim {

class Machine;

inline constexpr std::string_view kTaskCacheKey =
    "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Schedule\\TaskCache\\Tree";

struct ScheduledTask {
  std::string name;
  std::string command;    // what /TR named
  std::string trigger;    // /SC, upper case ("ONLOGON")
  std::string run_level;  // /RL, upper case ("HIGHEST"; "LIMITED" by default)
};

// Windows' own splitting of a command line (CommandLineToArgvW rules:
// backslashes escape a quote only when they precede one).
std::vector<std::string> SplitWindowsArgs(std::string_view command_line);

// Runs schtasks with the arguments after the program's name; the message
// for standard output or error goes to out. Exit codes as schtasks: 0
// success, 1 failure (unknown task, access denied, bad syntax).
int RunSchtasks(Machine& m, const std::vector<std::string>& args, std::string_view command_line,
                std::string& out);

std::vector<ScheduledTask> ScheduledTasks(Machine& m);
// The command lines schtasks was run with, oldest first.
std::vector<std::string> SchtasksCalls(Machine& m);

}  // namespace vx::sim

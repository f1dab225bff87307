// Script verbs that make processes and windows: what a setup program does
// that the installer wait watches.
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdint>
#include <thread>

#include "platform/process_create.h"
#include "platform/sim/desktop.h"
#include "platform/sim/machine.h"
#include "platform/sim/process_table.h"
#include "script_args.h"
#include "script_verbs.h"

namespace vx::script {

namespace {

// The Windows-style creator recorded for programs a service starts: not
// the script, so the program is nobody's child in the process tree.
constexpr int64_t kServiceCreator = 1;

// Stores the reason in the context and returns false, so a verb can fail in a single expression.
bool Fail(ScriptContext& c, std::string why) {
  c.error = std::move(why);
  return false;
}

// words[0] names the program, resolved through ProgramPath, and the remaining words become its
// arguments; creator is recorded as what started it, which decides where the program sits in the
// process tree.
Result<platform::LaunchedProcess> Start(ScriptContext& c, const std::vector<std::string>& words,
                                        int64_t creator) {
  std::vector<std::string> args(words.begin() + 1, words.end());
  return sim::LaunchProgram(c.machine, ProgramPath(c, words[0]), args, c.folder, creator);
}

bool StartVerb(ScriptContext& c, const std::vector<std::string>& words) {
  // Passing the script's own pid as creator makes the program a child of the script.
  auto started = Start(c, words, getpid());
  return started ? true : Fail(c, "cannot start " + words[0] + ": error " + std::to_string(started.error()));
}

bool StartServiceVerb(ScriptContext& c, const std::vector<std::string>& words) {
  auto started = Start(c, words, kServiceCreator);
  return started ? true : Fail(c, "cannot start " + words[0] + ": error " + std::to_string(started.error()));
}

bool RunVerb(ScriptContext& c, const std::vector<std::string>& words) {
  auto started = Start(c, words, getpid());
  if (!started) return Fail(c, "cannot start " + words[0] + ": error " + std::to_string(started.error()));
  // Waits in one-second slices until the wait stops timing out, so run holds the script until the
  // program ends.
  while (platform::WaitForProcessEnd(started->handle, 1000).code == platform::kWaitTimeout) {
  }
  return true;
}

bool WindowVerb(ScriptContext& c, const std::vector<std::string>& words) {
  WindowArgs args;
  if (!ParseWindowArgs(words, args, c.error)) return false;
  sim::WindowLook look;
  look.visible = args.visible;
  look.ex_style = args.ex_style;
  look.rect = {args.left, args.top, args.right, args.bottom};
  // The window is owned by the script's pid. Its id is kept under NAME so close-window can find
  // it, and reusing a NAME replaces the stored id.
  auto id = sim::Desktop(c.machine).OpenWindow("VxSetupWindow", args.title, getpid(), look);
  if (!id) return Fail(c, "the desktop refused the window");
  c.windows[args.name] = *id;
  return true;
}

bool CloseWindowVerb(ScriptContext& c, const std::vector<std::string>& words) {
  auto it = c.windows.find(words[0]);
  if (it == c.windows.end()) return Fail(c, "no window named " + words[0]);
  // The entry is erased after closing, so the NAME can be opened again and a second close of it
  // fails.
  sim::Desktop(c.machine).CloseWindow(it->second);
  c.windows.erase(it);
  return true;
}

bool SleepVerb(ScriptContext& c, const std::vector<std::string>& words) {
  long long ms = 0;
  if (!ParseSleepArgs(words, ms, c.error)) return false;
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  return true;
}

// wait-file PATH [MS]: until the file exists (tests use it to end a
// process when they choose); at most MS, 600000 by default.
bool WaitFileVerb(ScriptContext& c, const std::vector<std::string>& words) {
  long long limit = 0;
  if (!ParseWaitFileArgs(words, limit, c.error)) return false;
  const auto file = ProgramPath(c, words[0]);
  // The deadline comes from steady_clock, so changes to the wall clock cannot stretch or cut the
  // wait.
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit);
  std::error_code ec;
  // Polls every 5 ms; the error_code overload keeps exists from throwing, and an error counts as
  // the file not existing. The verb returns true whether the file appeared or the limit passed.
  while (!std::filesystem::exists(file, ec) && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  return true;
}

bool ExitVerb(ScriptContext& c, const std::vector<std::string>& words) {
  if (!ParseExitArgs(words, c.exit_code, c.error)) return false;
  c.stop = true;
  return true;
}

// The Check functions run the same parsers into throwaway values, so a script's arguments can be
// validated without the side effects of running the verb.
bool CheckWindow(const std::vector<std::string>& words, std::string& error) {
  WindowArgs args;
  return ParseWindowArgs(words, args, error);
}
bool CheckSleep(const std::vector<std::string>& words, std::string& error) {
  long long ms = 0;
  return ParseSleepArgs(words, ms, error);
}
bool CheckWaitFile(const std::vector<std::string>& words, std::string& error) {
  long long ms = 0;
  return ParseWaitFileArgs(words, ms, error);
}
bool CheckExit(const std::vector<std::string>& words, std::string& error) {
  int code = 0;
  return ParseExitArgs(words, code, error);
}

// Each entry pairs a verb with its least and most word counts after the verb, matching its usage
// text (wait-file takes 1 or 2 words, start any number), then a handler and, for verbs whose
// arguments need more than a count, a checker. The start verbs have no checker because they accept
// any program words.
constexpr ScriptVerb kProcessVerbs[] = {
    {"start", 1, SIZE_MAX, "start PROGRAM [ARGS...]", StartVerb},
    {"start-service", 1, SIZE_MAX, "start-service PROGRAM [ARGS...]", StartServiceVerb},
    {"run", 1, SIZE_MAX, "run PROGRAM [ARGS...]", RunVerb},
    {"window", 3, 10,
     "window NAME WIDTH HEIGHT [TITLE] [--at LEFT TOP] [--hidden] [--topmost] [--transparent]",
     WindowVerb, CheckWindow},
    {"close-window", 1, 1, "close-window NAME", CloseWindowVerb},
    {"sleep", 1, 1, "sleep MILLISECONDS", SleepVerb, CheckSleep},
    {"wait-file", 1, 2, "wait-file PATH [MILLISECONDS]", WaitFileVerb, CheckWaitFile},
    {"exit", 0, 1, "exit [CODE]", ExitVerb, CheckExit},
};

}  // namespace

std::span<const ScriptVerb> ProcessVerbs() { return kProcessVerbs; }

}  // namespace vx::script

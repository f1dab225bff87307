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
#include "script_verbs.h"

namespace vx::script {

namespace {

// The Windows-style creator recorded for programs a service starts: not
// the script, so the program is nobody's child in the process tree.
constexpr int64_t kServiceCreator = 1;

bool ToNumber(const std::string& text, long long& out) {
  char* end = nullptr;
  out = std::strtoll(text.c_str(), &end, 10);
  return !text.empty() && end && *end == '\0';
}

bool Fail(ScriptContext& c, std::string why) {
  c.error = std::move(why);
  return false;
}

Result<platform::LaunchedProcess> Start(ScriptContext& c, const std::vector<std::string>& words,
                                        int64_t creator) {
  std::vector<std::string> args(words.begin() + 1, words.end());
  return sim::LaunchProgram(c.machine, ProgramPath(c, words[0]), args, c.folder, creator);
}

bool StartVerb(ScriptContext& c, const std::vector<std::string>& words) {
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
  while (platform::WaitForProcessEnd(started->handle, 1000).code == platform::kWaitTimeout) {
  }
  return true;
}

// window NAME WIDTH HEIGHT [TITLE] [--at LEFT TOP] [--hidden] [--topmost] [--transparent]
bool WindowVerb(ScriptContext& c, const std::vector<std::string>& words) {
  long long width = 0, height = 0, left = 100, top = 100;
  if (!ToNumber(words[1], width) || !ToNumber(words[2], height) || width < 0 || height < 0)
    return Fail(c, "window sizes must be numbers");
  sim::WindowLook look;
  std::string title = words[0];
  for (size_t i = 3; i < words.size(); ++i) {
    const std::string& w = words[i];
    if (w == "--at" && i + 2 < words.size()) {
      if (!ToNumber(words[i + 1], left) || !ToNumber(words[i + 2], top))
        return Fail(c, "--at needs LEFT TOP");
      i += 2;
    } else if (w == "--hidden") {
      look.visible = false;
    } else if (w == "--topmost") {
      look.ex_style |= platform::kWsExTopMost;
    } else if (w == "--transparent") {
      look.ex_style |= platform::kWsExTransparent;
    } else if (w.rfind("--", 0) == 0) {
      return Fail(c, "unknown window option " + w);
    } else {
      title = w;
    }
  }
  look.rect = {static_cast<int32_t>(left), static_cast<int32_t>(top),
               static_cast<int32_t>(left + width), static_cast<int32_t>(top + height)};
  auto id = sim::Desktop(c.machine).OpenWindow("VxSetupWindow", title, getpid(), look);
  if (!id) return Fail(c, "the desktop refused the window");
  c.windows[words[0]] = *id;
  return true;
}

bool CloseWindowVerb(ScriptContext& c, const std::vector<std::string>& words) {
  auto it = c.windows.find(words[0]);
  if (it == c.windows.end()) return Fail(c, "no window named " + words[0]);
  sim::Desktop(c.machine).CloseWindow(it->second);
  c.windows.erase(it);
  return true;
}

bool SleepVerb(ScriptContext& c, const std::vector<std::string>& words) {
  long long ms = 0;
  if (!ToNumber(words[0], ms) || ms < 0) return Fail(c, "sleep needs milliseconds");
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  return true;
}

// wait-file PATH [MS]: until the file exists (tests use it to end a
// process when they choose); at most MS, 600000 by default.
bool WaitFileVerb(ScriptContext& c, const std::vector<std::string>& words) {
  long long limit = 600000;
  if (words.size() > 1 && (!ToNumber(words[1], limit) || limit < 0))
    return Fail(c, "wait-file needs milliseconds");
  const auto file = ProgramPath(c, words[0]);
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit);
  std::error_code ec;
  while (!std::filesystem::exists(file, ec) && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  return true;
}

bool ExitVerb(ScriptContext& c, const std::vector<std::string>& words) {
  long long code = 0;
  if (!words.empty() && !ToNumber(words[0], code)) return Fail(c, "exit needs a number");
  c.exit_code = static_cast<int>(code);
  c.stop = true;
  return true;
}

constexpr ScriptVerb kProcessVerbs[] = {
    {"start", 1, SIZE_MAX, "start PROGRAM [ARGS...]", StartVerb},
    {"start-service", 1, SIZE_MAX, "start-service PROGRAM [ARGS...]", StartServiceVerb},
    {"run", 1, SIZE_MAX, "run PROGRAM [ARGS...]", RunVerb},
    {"window", 3, 10,
     "window NAME WIDTH HEIGHT [TITLE] [--at LEFT TOP] [--hidden] [--topmost] [--transparent]",
     WindowVerb},
    {"close-window", 1, 1, "close-window NAME", CloseWindowVerb},
    {"sleep", 1, 1, "sleep MILLISECONDS", SleepVerb},
    {"wait-file", 1, 2, "wait-file PATH [MILLISECONDS]", WaitFileVerb},
    {"exit", 0, 1, "exit [CODE]", ExitVerb},
};

}  // namespace

std::span<const ScriptVerb> ProcessVerbs() { return kProcessVerbs; }

}  // namespace vx::script

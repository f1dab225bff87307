/*
 * Simulates the schtasks command on the machine. Each call line is appended to a log in the
 * machine folder, and switches pick one action. Tasks live as subkeys of kTaskCacheKey under the
 * local machine root, with Command, Trigger and RunLevel string values. ScheduledTasks reads them
 * back and SchtasksCalls returns the logged lines.
 */
#include "platform/sim/scheduled_tasks.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <fstream>

#include "base/text.h"
#include "platform/registry.h"
#include "platform/sim/machine.h"

namespace vx::sim {

namespace {

constexpr const char* kCallLog = "schtasks.log";
using platform::RegRoot;

// Task names become one registry key: a "\" would make a path of it.
bool UsableTaskName(std::string_view name) {
  return !name.empty() && name.size() <= 200 && name.find('\\') == std::string_view::npos;
}

std::string TaskKey(std::string_view name) {
  return std::string(kTaskCacheKey) + "\\" + std::string(name);
}

void LogCall(Machine& m, std::string_view command_line) {
  const std::string line = std::string(command_line) + "\n";
  // Appends of whole lines from several processes: O_APPEND keeps each
  // write in one piece.
  int fd = ::open((m.dir() / kCallLog).c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  // Open or write failures are ignored, so logging never stops a command.
  if (fd < 0) return;
  ssize_t written = ::write(fd, line.data(), line.size());
  (void)written;
  ::close(fd);
}

// The value after a switch ("/TN NAME"), matched without regard to case.
bool Option(const std::vector<std::string>& args, std::string_view name, std::string& value) {
  // The i + 1 bound means a switch given last, with no value after it, is not found; the first
  // occurrence wins.
  for (size_t i = 0; i + 1 < args.size(); ++i)
    if (SameText(args[i], name)) {
      value = args[i + 1];
      return true;
    }
  return false;
}

bool Has(const std::vector<std::string>& args, std::string_view name) {
  for (const auto& a : args)
    if (SameText(a, name)) return true;
  return false;
}

int Fail(std::string& out, std::string_view why) {
  out = "ERROR: " + std::string(why);
  return 1;
}

}  // namespace

// Quotes toggle a quoted part and are dropped, and only space and tab separate arguments:
// "C:\Program Files\x" in quotes gives one argument without the quotes.
std::vector<std::string> SplitWindowsArgs(std::string_view text) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    if (i >= text.size()) break;
    std::string cur;
    bool quoted = false;
    while (i < text.size()) {
      const char c = text[i];
      if (c == '\\') {
        size_t n = 0;
        while (i < text.size() && text[i] == '\\') ++n, ++i;
        if (i < text.size() && text[i] == '"') {
          // Backslashes before a quote are halved: three and a quote give one backslash and a
          // literal quote, while four give two backslashes and the quote toggles.
          cur.append(n / 2, '\\');
          // An odd count escapes the quote; an even one leaves it to open
          // or close a quoted part.
          if (n % 2) {
            cur += '"';
            ++i;
          }
        } else {
          cur.append(n, '\\');
        }
        continue;
      }
      if (c == '"') {
        quoted = !quoted;
        ++i;
        continue;
      }
      if ((c == ' ' || c == '\t') && !quoted) break;
      cur += c;
      ++i;
    }
    // A lone "" still yields an empty argument, while trailing blanks yield none.
    out.push_back(cur);
  }
  return out;
}

int RunSchtasks(Machine& m, const std::vector<std::string>& args, std::string_view command_line,
                std::string& out) {
  // Logged before any check, so rejected calls are recorded too.
  LogCall(m, command_line);
  std::string name;
  if (!Option(args, "/TN", name) || !UsableTaskName(name))
    return Fail(out, "Invalid syntax. Mandatory option '/TN' is missing.");
  auto& reg = m.Reg();
  // Looked up once before the action is chosen; /Create is tried first, then /Delete, then /Query,
  // so only the first one present acts.
  const bool exists = reg.OpenKey(RegRoot::kLocalMachine, TaskKey(name), false).ok();
  if (Has(args, "/Create")) {
    ScheduledTask t;
    if (!Option(args, "/TR", t.command) || !Option(args, "/SC", t.trigger))
      return Fail(out, "Invalid syntax. Mandatory option '/TR' or '/SC' is missing.");
    // Values are upper-cased, so "/RL highest" counts as HIGHEST; without /RL the level is
    // LIMITED.
    t.trigger = AsciiUpper(t.trigger);
    t.run_level = "LIMITED";
    if (Option(args, "/RL", t.run_level)) t.run_level = AsciiUpper(t.run_level);
    // Highest privileges are an administrator's to give.
    if (t.run_level == "HIGHEST" && !m.facts().is_admin) return Fail(out, "Access is denied.");
    // The admin test runs first, so a non-admin asking for HIGHEST is denied even when the task
    // exists and /F is missing.
    if (exists && !Has(args, "/F"))
      return Fail(out, "Cannot create a file when that file already exists.");
    const std::string key = TaskKey(name);
    // Writes stop at the first one that reports failure, leaving values already written in place.
    if (platform::WriteRegString(reg, RegRoot::kLocalMachine, key, "Command", t.command) ||
        platform::WriteRegString(reg, RegRoot::kLocalMachine, key, "Trigger", t.trigger) ||
        platform::WriteRegString(reg, RegRoot::kLocalMachine, key, "RunLevel", t.run_level))
      return Fail(out, "The task could not be stored.");
    out = "SUCCESS: The scheduled task \"" + name + "\" has successfully been created.";
    return 0;
  }
  if (Has(args, "/Delete")) {
    if (!exists) return Fail(out, "The system cannot find the file specified.");
    if (reg.DeleteTree(RegRoot::kLocalMachine, TaskKey(name)))
      return Fail(out, "The task could not be deleted.");
    out = "SUCCESS: The scheduled task \"" + name + "\" was successfully deleted.";
    return 0;
  }
  if (Has(args, "/Query")) {
    if (!exists) return Fail(out, "The system cannot find the file specified.");
    out = name;
    return 0;
  }
  return Fail(out, "Invalid syntax.");
}

std::vector<ScheduledTask> ScheduledTasks(Machine& m) {
  std::vector<ScheduledTask> out;
  auto key = m.Reg().OpenKey(RegRoot::kLocalMachine, kTaskCacheKey, false);
  // A missing or unlistable task-cache key gives an empty list; a value that cannot be read
  // becomes an empty field.
  if (!key) return out;
  auto names = (*key)->SubKeyNames();
  if (!names) return out;
  for (const auto& n : *names) {
    ScheduledTask t;
    t.name = n;
    const std::string k = TaskKey(n);
    auto read = [&](const char* value) {
      auto v = platform::ReadRegString(m.Reg(), RegRoot::kLocalMachine, k, value);
      return v ? *v : std::string();
    };
    t.command = read("Command");
    t.trigger = read("Trigger");
    t.run_level = read("RunLevel");
    out.push_back(t);
  }
  return out;
}

std::vector<std::string> SchtasksCalls(Machine& m) {
  std::vector<std::string> out;
  // A missing log reads as no calls; each line comes back without its newline.
  std::ifstream in(m.dir() / kCallLog, std::ios::binary);
  std::string line;
  while (std::getline(in, line)) out.push_back(line);
  return out;
}

}  // namespace vx::sim

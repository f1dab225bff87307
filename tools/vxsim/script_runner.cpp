/*
 * Runs installer scripts in this process. RunScriptFile reads the file and skips blank and comment
 * lines through ScriptWords. It checks each remaining line with CheckScriptLine and only then runs
 * the line's verb against one ScriptContext shared by all lines. RunMsiexec picks the package
 * named after "/i" and either hands it to RunScriptFile or, for a shell-script package, runs it
 * under /bin/sh and waits for its exit status. The first failing line ends the run with 1 and a
 * message naming the file and the line.
 */
#include "script_runner.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "base/text.h"
#include "platform/sim/machine.h"
#include "platform/sim/process_table.h"
#include "script_args.h"
#include "script_verbs.h"

extern char** environ;

namespace vx::script {

namespace fs = std::filesystem;

std::vector<std::string> ScriptWords(const std::string& line) {
  // Trimming comes first, so "#" and ";" mark a comment even after leading blanks.
  std::string trimmed = Trim(line);
  if (trimmed.empty() || trimmed[0] == '#' || trimmed[0] == ';') return {};
  return sim::SplitCommandLine(trimmed);
}

int RunScriptFile(sim::Machine& machine, const fs::path& script_path,
                  const std::vector<std::string>& args) {
  std::error_code ec;
  // The folder below is taken from this absolute path, so relative program names resolve from the
  // script's own folder even when the script is named relative to the working directory.
  const fs::path script = fs::absolute(script_path, ec);
  std::string text;
  if (!sim::ReadWholeFile(script, text)) {
    std::fprintf(stderr, "vxsim: cannot read script %s\n", script.c_str());
    return 1;
  }
  // The fields follow ScriptContext's order: no windows yet, not stopped, exit code 0, no error.
  ScriptContext context{machine, script, script.parent_path(), args, {}, false, 0, {}};
  int number = 0;
  for (const std::string& line : ScriptFileLines(text)) {
    // stop is checked before each line, so a verb that sets it still finishes its own line and no
    // later line runs.
    if (context.stop) break;
    // Every line is counted before blanks are skipped, so the numbers in messages are the file's
    // own line numbers.
    ++number;
    auto words = ScriptWords(line);
    if (words.empty()) continue;
    std::string problem = CheckScriptLine(words);
    if (problem.empty()) {
      const ScriptVerb* verb = FindVerb(words[0]);
      // A verb receives only the words after its name, the same words its check saw.
      words.erase(words.begin());
      if (!verb->run(context, words)) problem = context.error.empty() ? "failed" : context.error;
    }
    if (!problem.empty()) {
      std::fprintf(stderr, "vxsim: %s:%d: %s\n", script.c_str(), number, problem.c_str());
      return 1;
    }
  }
  return context.exit_code;
}

namespace {

// A package written as a shell script over vxsim's verbs: run it and answer
// its exit code, as msiexec answers the package's.
int RunShellPackage(const fs::path& package, const std::vector<std::string>& args) {
  std::error_code ec;
  // Tells the shell package where the running vxsim is, so the package can call its verbs. A value
  // already in the environment is kept.
  if (!std::getenv("VANTRIX_VXSIM"))
    setenv("VANTRIX_VXSIM", fs::read_symlink("/proc/self/exe", ec).c_str(), 1);
  std::vector<std::string> text{"/bin/sh", package.string()};
  text.insert(text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : text) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  // The child inherits this process's environment, VANTRIX_VXSIM included. A failed spawn answers
  // 1619, as for a package that cannot be opened.
  if (posix_spawn(&pid, "/bin/sh", nullptr, nullptr, argv.data(), environ) != 0) return 1619;
  int status = 0;
  // waitpid is retried whenever a signal interrupts it.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A shell ended by a signal has no exit status, and the answer is then 1603.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1603;
}

}  // namespace

int RunMsiexec(sim::Machine& machine, const std::vector<std::string>& args) {
  // Only the first "/i" that has a word after it counts. The words after the package go to the
  // package as its arguments.
  for (size_t i = 0; i + 1 < args.size(); ++i) {
    if (!SameText(args[i], "/i")) continue;
    fs::path package = machine.HostPath(args[i + 1]);
    std::vector<std::string> rest(args.begin() + static_cast<std::ptrdiff_t>(i) + 2, args.end());
    // Shell packages are recognised first. Anything else must begin with kScriptMark; a file
    // shorter than the mark fails the read and is refused in the same way.
    if (sim::StartsWith(package, sim::kShellScriptMark)) return RunShellPackage(package, rest);
    std::ifstream in(package, std::ios::binary);
    std::string head(sim::kScriptMark.size(), '\0');
    if (!in.read(head.data(), static_cast<std::streamsize>(head.size())) ||
        head != sim::kScriptMark) {
      std::fprintf(stderr, "vxsim: msiexec: cannot open package %s\n", args[i + 1].c_str());
      return 1619;
    }
    return RunScriptFile(machine, package, rest);
  }
  std::fprintf(stderr, "vxsim: msiexec: no /i PACKAGE on the command line\n");
  return 1639;
}

}  // namespace vx::script

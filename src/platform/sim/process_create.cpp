// Starting programs of the simulated machine as real host processes, with
// a process file descriptor standing for the Windows process handle.
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <thread>

#include "base/text.h"
#include "platform/process_create.h"
#include "platform/program_entry.h"
#include "platform/sim/machine.h"
#include "platform/sim/process_table.h"

// Runs programs of the simulated machine as host processes and lets callers wait on them through a
// process file descriptor. CreateProcessWaitable and ShellOpenWaitable split their argument text
// and pass it to LaunchProgram. LaunchProgram chooses how to run the file, builds argv and an
// environment naming the machine, announces the process to the Desktop before spawning, and
// completes the record with the pid and host start ticks. It then reaps the child on a detached
// thread. ProcessIdOf reads the pid back from the descriptor's fdinfo, and WaitForProcessEnd polls
// the descriptor until it becomes readable or the timeout passes.
extern char** environ;

namespace vx::sim {

namespace fs = std::filesystem;

namespace {

// The interpreter of installer scripts: VXSIM_EXE when set, else the vxsim
// this build made, else a vxsim beside the running program.
fs::path Interpreter() {
  // An empty VXSIM_EXE counts as unset.
  if (const char* env = std::getenv("VXSIM_EXE"); env && *env) return env;
#ifdef VX_VXSIM_EXE
  std::error_code exists_ec;
  if (fs::exists(VX_VXSIM_EXE, exists_ec)) return VX_VXSIM_EXE;
#endif
  std::error_code self_ec;
  // If /proc/self/exe cannot be read, read_symlink yields an empty path, so the result is the bare
  // relative name "vxsim".
  return fs::read_symlink("/proc/self/exe", self_ec).parent_path() / "vxsim";
}

}  // namespace

// Returns false when the file cannot be opened or is shorter than the mark, because the read then
// fails.
bool StartsWith(const fs::path& file, std::string_view mark) {
  std::ifstream in(file, std::ios::binary);
  std::string head(mark.size(), '\0');
  return in.read(head.data(), static_cast<std::streamsize>(head.size())) && head == mark;
}

namespace {

bool IsScript(const fs::path& file) { return StartsWith(file, kScriptMark); }

// The folder matches if it is the same host directory or if both give the same Windows path
// ignoring case, so a system folder missing on the host still matches by name.
bool IsBuiltInMsiexec(Machine& m, const fs::path& program) {
  if (!SameText(PathUtf8(program.filename()), "msiexec.exe")) return false;
  std::error_code ec;
  return fs::equivalent(program.parent_path(), m.Sys().Folder(platform::KnownFolder::kSystem), ec) ||
         SameText(m.WindowsPath(program.parent_path()), m.WindowsPath(m.Sys().Folder(platform::KnownFolder::kSystem)));
}

bool InFolder(Machine& m, const fs::path& program, platform::KnownFolder folder) {
  std::error_code ec;
  const fs::path dir = m.Sys().Folder(folder);
  return fs::equivalent(program.parent_path(), dir, ec) ||
         SameText(m.WindowsPath(program.parent_path()), m.WindowsPath(dir));
}

// The system programs every Windows has that the program runs: regedit.exe
// in the Windows folder, regsvr32.exe and schtasks.exe in the system
// folder. "" for anything else.
std::string_view BuiltInRegistryProgram(Machine& m, const fs::path& program) {
  const std::string name = PathUtf8(program.filename());
  if (SameText(name, "regedit.exe") && InFolder(m, program, platform::KnownFolder::kWindows))
    return "regedit";
  if (SameText(name, "regsvr32.exe") && InFolder(m, program, platform::KnownFolder::kSystem))
    return "regsvr32";
  if (SameText(name, "schtasks.exe") && InFolder(m, program, platform::KnownFolder::kSystem))
    return "schtasks";
  return {};
}

// Returns -1 when pidfd_open is not available or fails.
int OpenPidFd(pid_t pid) {
#ifdef SYS_pidfd_open
  int fd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  // Descriptor 0 would read as "no handle"; move it up.
  if (fd == 0) {
    // F_DUPFD_CLOEXEC with a minimum of 1 gives the lowest free descriptor at 1 or above.
    int moved = fcntl(fd, F_DUPFD_CLOEXEC, 1);
    close(fd);
    fd = moved;
  }
  // Marks the descriptor close-on-exec so later spawns do not inherit it.
  if (fd > 0) fcntl(fd, F_SETFD, FD_CLOEXEC);
  return fd;
#else
  return -1;
#endif
}

}  // namespace

int64_t UnixNowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// Example: a "b c" "" splits into a, b c and an empty string, because a pair of quotes alone still
// sets any. Backslashes are ordinary characters, and quotes inside a word only toggle grouping, so
// ab"c d"e gives abc de.
std::vector<std::string> SplitCommandLine(std::string_view text) {
  std::vector<std::string> out;
  std::string cur;
  bool quoted = false, any = false;
  for (char c : text) {
    if (c == '"') {
      quoted = !quoted;
      any = true;
    } else if ((c == ' ' || c == '\t') && !quoted) {
      if (any) out.push_back(cur);
      cur.clear();
      any = false;
    } else {
      cur += c;
      any = true;
    }
  }
  if (any) out.push_back(cur);
  return out;
}

Result<platform::LaunchedProcess> LaunchProgram(Machine& m, const fs::path& program_path,
                                                const std::vector<std::string>& args,
                                                const fs::path& current_dir, int64_t creator,
                                                std::string_view command_line) {
  using R = Result<platform::LaunchedProcess>;
  std::error_code ec;
  // The new process starts in another folder: relative names would miss.
  const fs::path program = fs::absolute(program_path, ec);
  std::vector<std::string> argv_text;
  std::string image = m.WindowsPath(program);
  // The built-ins are tested before is_regular_file because they need no file on the host.
  if (IsBuiltInMsiexec(m, program)) {
    argv_text = {Interpreter().string(), "msiexec", m.dir().string()};
  } else if (auto verb = BuiltInRegistryProgram(m, program); !verb.empty()) {
    argv_text = {Interpreter().string(), std::string(verb), m.dir().string()};
  } else if (!fs::is_regular_file(program, ec)) {
    return R::Fail(kErrorFileNotFound);
  } else if (IsScript(program)) {
    argv_text = {Interpreter().string(), "run", m.dir().string(), program.string()};
  } else if (StartsWith(program, kShellScriptMark)) {
    argv_text = {"/bin/sh", program.string()};
  } else if (access(program.c_str(), X_OK) == 0) {
    argv_text = {program.string()};
  } else {
    return R::Fail(platform::kErrorBadExeFormat);
  }
  // Caller arguments follow the interpreter verb and machine folder, or the script path.
  for (const auto& a : args) argv_text.push_back(a);
  std::vector<char*> argv;
  for (auto& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);

  std::string shown_args;
  // Only arguments containing a space are quoted; tabs are not. Example: /i and C:\a b.msi give:
  // /i "C:\a b.msi".
  for (const auto& a : args) {
    if (!shown_args.empty()) shown_args += ' ';
    shown_args += a.find(' ') != std::string::npos ? '"' + a + '"' : a;
  }
  std::string machine_var = "VANTRIX_MACHINE=" + m.dir().string();
  const std::string line_prefix = std::string(kSimCommandLineVariable) + "=";
  std::string line_var = line_prefix;
  // The default text is the quoted Windows image path, followed by the shown arguments when there
  // are any.
  if (command_line.empty())
    line_var += '"' + image + '"' + (shown_args.empty() ? "" : " " + shown_args);
  else
    line_var += command_line;
  std::vector<char*> envp;
  // Inherited machine and command-line variables are dropped so the child sees exactly one of
  // each, set for this launch.
  for (char** e = environ; e && *e; ++e) {
    std::string_view var(*e);
    if (var.rfind("VANTRIX_MACHINE=", 0) != 0 && var.rfind(line_prefix, 0) != 0)
      envp.push_back(*e);
  }
  envp.push_back(machine_var.data());
  envp.push_back(line_var.data());
  std::string vxsim_var = "VANTRIX_VXSIM=" + Interpreter().string();
  // An inherited VANTRIX_VXSIM is kept as it is and not replaced.
  if (!std::getenv("VANTRIX_VXSIM")) envp.push_back(vxsim_var.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child changes folder only when current_dir exists as a directory; otherwise it keeps this
  // process's folder.
  if (!current_dir.empty() && fs::is_directory(current_dir, ec))
    posix_spawn_file_actions_addchdir_np(&actions, current_dir.c_str());
  Desktop desktop(m);
  const int64_t start_ms = UnixNowMs();
  // The record is announced with pid -1 before the spawn, so a snapshot that already lists the new
  // pid waits for the record instead of showing the host image.
  auto announced = desktop.AnnounceProcess({-1, image, creator, start_ms, 0});
  if (!announced) {
    posix_spawn_file_actions_destroy(&actions);
    return R::Fail(announced.error());
  }
  pid_t pid = 0;
  // posix_spawn takes argv[0] as a path without a PATH search and returns an error number rather
  // than setting errno.
  int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    // Dropping the announcement keeps a failed spawn from leaving a pending record that snapshots
    // would wait on.
    desktop.DropProcess(*announced);
    return R::Fail(rc == ENOENT ? kErrorFileNotFound : kErrorAccessDenied);
  }

  platform::LaunchedProcess out;
  out.pid = static_cast<platform::ProcessId>(pid);
  // If OpenPidFd returns -1, no waitable descriptor is obtained.
  out.handle.reset(OpenPidFd(pid));
  // Read before the reaper may take the process away.
  desktop.CompleteProcess(*announced, pid, HostStartTicks(pid));
  // Nobody else waits for the process; reap it so it leaves no zombie.
  std::thread([pid] {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  // RecordStart gets the arguments as shown, not the full command line.
  desktop.RecordStart(image, shown_args, pid);
  return out;
}

}  // namespace vx::sim

namespace vx::platform {

// The handle value is the pidfd from OpenPidFd.
void ProcessHandleTraits::Close(Type h) { close(static_cast<int>(h)); }

Result<LaunchedProcess> CreateProcessWaitable(const std::filesystem::path& application,
                                              std::string_view command_line,
                                              const std::filesystem::path& current_dir, int show,
                                              uint32_t creation_flags) {
  auto* m = sim::CurrentMachine();
  if (!m) return Result<LaunchedProcess>::Fail(kErrorInvalidParameter);
  auto args = sim::SplitCommandLine(command_line);
  // The first token is dropped because the program comes from application, even if that token
  // names something else.
  if (!args.empty()) args.erase(args.begin());  // the program's own name
  // The calling host process is recorded as the creator.
  return sim::LaunchProgram(*m, application, args, current_dir, getpid(), command_line);
}

Result<LaunchedProcess> ShellOpenWaitable(const std::filesystem::path& file,
                                          std::string_view parameters,
                                          const std::filesystem::path& directory, int show) {
  auto* m = sim::CurrentMachine();
  if (!m) return Result<LaunchedProcess>::Fail(kErrorInvalidParameter);
  auto args = sim::SplitCommandLine(parameters);
  // The shell opens a Windows Installer package with msiexec.
  if (SameText(PathUtf8(file.extension()), ".msi")) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec)) return Result<LaunchedProcess>::Fail(kErrorFileNotFound);
    // Example: setup.msi with parameters /qn becomes msiexec /i C:\...\setup.msi /qn.
    args.insert(args.begin(), {"/i", m->WindowsPath(file)});
    // Routing through msiexec.exe in the system folder makes IsBuiltInMsiexec send it to vxsim's
    // msiexec verb.
    return sim::LaunchProgram(*m, m->Sys().Folder(KnownFolder::kSystem) / "msiexec.exe", args,
                              directory, getpid());
  }
  return sim::LaunchProgram(*m, file, args, directory, getpid());
}

Result<ProcessId> ProcessIdOf(const ProcessHandle& process) {
  if (!process) return Result<ProcessId>::Fail(kErrorInvalidHandle);
  std::string info;
  // A pidfd's fdinfo holds a "Pid:" line naming the process it refers to.
  if (!sim::ReadWholeFile("/proc/self/fdinfo/" + std::to_string(process.get()), info))
    return Result<ProcessId>::Fail(kErrorInvalidHandle);
  auto at = info.find("Pid:");
  if (at == std::string::npos) return Result<ProcessId>::Fail(kErrorInvalidHandle);
  long pid = std::strtol(info.c_str() + at + 4, nullptr, 10);
  // A pid of zero or below is rejected as an invalid parameter.
  if (pid <= 0) return Result<ProcessId>::Fail(kErrorInvalidParameter);
  return static_cast<ProcessId>(pid);
}

WaitResult WaitForProcessEnd(const ProcessHandle& process, uint32_t timeout_ms) {
  if (!process) return {kWaitFailed, kErrorInvalidHandle};
  // A pidfd becomes readable once its process ends.
  pollfd p{static_cast<int>(process.get()), POLLIN, 0};
  // The deadline is fixed once, so each retry after EINTR polls only for the remaining time.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now()).count();
    int rc = poll(&p, 1, static_cast<int>(left < 0 ? 0 : left));
    if (rc > 0) {
      // POLLNVAL means the descriptor is not open.
      if (p.revents & POLLNVAL) return {kWaitFailed, kErrorInvalidHandle};
      return {kWaitObject0, 0};
    }
    if (rc == 0) return {kWaitTimeout, 0};
    // Only EINTR loops back; any other poll error reports an invalid handle.
    if (errno != EINTR) return {kWaitFailed, kErrorInvalidHandle};
  }
}

}  // namespace vx::platform

// Processes of the simulated machine are the host's own processes, read
// from /proc. Programs inside the machine's drive C appear under their
// Windows paths; others keep their host paths. A program started through
// the machine appears as its recorded image, creator and start time.
#include "platform/processes.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <mutex>
#include <thread>
#include <optional>
#include <sstream>
#include <unordered_map>
#include <system_error>

#include "base/text.h"
#include "platform/sim/desktop.h"
#include "platform/sim/machine.h"
#include "platform/sim/process_table.h"

namespace vx::platform {

namespace fs = std::filesystem;

namespace {

// 100 ns steps between 1601-01-01 and 1970-01-01.
constexpr uint64_t kUnixEpochFileTime = 116444736000000000ull;

fs::path ProcDir(int64_t pid) { return fs::path("/proc") / std::to_string(pid); }

// The fields of /proc/PID/stat after the command name, which may itself
// hold blanks and parentheses.
bool StatFields(int64_t pid, std::vector<std::string>& fields) {
  std::string text;
  if (!sim::ReadWholeFile(ProcDir(pid) / "stat", text)) return false;
  auto close = text.rfind(')');
  if (close == std::string::npos) return false;
  // Read several times a second by the installer waits: split by hand.
  fields.clear();
  size_t i = close + 1;
  while (i < text.size() && fields.size() <= 20) {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\n')) ++i;
    size_t end = i;
    while (end < text.size() && text[end] != ' ' && text[end] != '\n') ++end;
    if (end > i) fields.emplace_back(text, i, end - i);
    i = end;
  }
  return fields.size() > 20;
}

Result<fs::path> ExePath(ProcessId pid) {
  std::error_code ec;
  if (!fs::exists(ProcDir(pid), ec)) return Result<fs::path>::Fail(kErrorInvalidParameter);
  fs::path exe = fs::read_symlink(ProcDir(pid) / "exe", ec);
  // Kernel threads have no image, like the system processes of Windows,
  // which refuse to be opened.
  if (ec) return Result<fs::path>::Fail(kErrorAccessDenied);
  return exe;
}

// Windows quoting: arguments with blanks (or empty ones) in double quotes.
std::string JoinArguments(const std::string& raw) {
  std::string out;
  size_t start = 0;
  while (start < raw.size()) {
    size_t end = raw.find('\0', start);
    if (end == std::string::npos) end = raw.size();
    std::string arg = raw.substr(start, end - start);
    if (!out.empty()) out += ' ';
    if (arg.empty() || arg.find_first_of(" \t") != std::string::npos)
      out += '"' + arg + '"';
    else
      out += arg;
    start = end + 1;
  }
  return out;
}

// The executable name of a host process, kept per process id and start
// stamp: the installer waits list the processes several times a second.
std::string HostExeName(ProcessId pid, const std::string& ticks) {
  static std::mutex mu;
  static std::unordered_map<ProcessId, std::pair<std::string, std::string>> known;
  {
    std::lock_guard lock(mu);
    if (auto it = known.find(pid); it != known.end() && it->second.first == ticks)
      return it->second.second;
  }
  std::string name;
  std::error_code ec;
  fs::path exe = fs::read_symlink(ProcDir(pid) / "exe", ec);
  if (!ec) {
    name = PathUtf8(exe.filename());
  } else {
    sim::ReadWholeFile(ProcDir(pid) / "comm", name);
    name = Trim(name);
  }
  std::lock_guard lock(mu);
  if (known.size() > 8192) known.clear();
  known[pid] = {ticks, name};
  return name;
}

// An ended process waiting to be reaped is no process for Windows.
bool IsZombie(const std::vector<std::string>& fields) { return !fields.empty() && fields[0] == "Z"; }

uint64_t BootTimeSeconds() {
  std::ifstream in("/proc/stat");
  for (std::string line; std::getline(in, line);)
    if (line.rfind("btime ", 0) == 0) return std::stoull(line.substr(6));
  return 0;
}

}  // namespace

ProcessId CurrentProcessId() { return static_cast<ProcessId>(getpid()); }

Result<std::vector<ProcessEntry>> ProcessSnapshot() {
  std::vector<ProcessId> pids;
  std::error_code ec;
  for (fs::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    pids.push_back(static_cast<ProcessId>(std::stoul(name)));
  }
  if (ec) return Result<std::vector<ProcessEntry>>::Fail(kErrorAccessDenied);
  // Records are read after the listing: a start listed above was announced
  // before its spawn, so its record is complete or will be waited for.
  auto* m = sim::CurrentMachine();
  std::unordered_map<int64_t, sim::ProcessRecord> records;
  if (m) records = sim::LiveProcessRecords(*m);
  std::vector<ProcessEntry> out;
  for (ProcessId pid : pids) {
    ProcessEntry e;
    e.pid = pid;
    std::vector<std::string> fields;
    if (!StatFields(e.pid, fields) || IsZombie(fields)) continue;  // ended meanwhile
    e.parent_pid = static_cast<ProcessId>(std::stoul(fields[1]));
    if (auto r = records.find(e.pid); r != records.end() && std::to_string(r->second.ticks) == fields[19]) {
      e.parent_pid = static_cast<ProcessId>(r->second.creator);
      auto slash = r->second.program.find_last_of('\\');
      e.exe_name = slash == std::string::npos ? r->second.program : r->second.program.substr(slash + 1);
    } else {
      e.exe_name = HostExeName(e.pid, fields[19]);
    }
    out.push_back(std::move(e));
  }
  return out;
}

Status OpenProcessStatus(ProcessId pid) {
  auto exe = ExePath(pid);
  return exe ? kErrorSuccess : exe.error();
}

Result<std::string> ProcessCommandLine(ProcessId pid) {
  if (Status s = OpenProcessStatus(pid)) return Result<std::string>::Fail(s);
  std::string raw;
  if (!sim::ReadWholeFile(ProcDir(pid) / "cmdline", raw)) return Result<std::string>::Fail(kErrorAccessDenied);
  while (!raw.empty() && raw.back() == '\0') raw.pop_back();
  return JoinArguments(raw);
}

Result<bool> ProcessUnderWow64(ProcessId pid) {
  auto exe = ExePath(pid);
  if (!exe) return Result<bool>::Fail(exe.error());
  auto* m = sim::CurrentMachine();
  if (!m || !m->facts().is64) return false;  // no WOW64 on 32-bit Windows
  // A 32-bit ELF image stands for a 32-bit program.
  std::ifstream in(ProcDir(pid) / "exe", std::ios::binary);
  char head[5] = {};
  if (!in.read(head, 5)) return Result<bool>::Fail(kErrorAccessDenied);
  return head[4] == 1;
}

// The recorded image of a program started through the machine.
static std::optional<std::string> RecordedImage(ProcessId pid) {
  auto* m = sim::CurrentMachine();
  if (!m) return std::nullopt;
  auto r = sim::LiveProcessRecord(*m, pid);
  if (!r) return std::nullopt;
  return r->program;
}

Result<std::string> ProcessImageFileName(ProcessId pid) {
  auto exe = ExePath(pid);
  if (!exe) return Result<std::string>::Fail(exe.error());
  auto* m = sim::CurrentMachine();
  if (!m) return Result<std::string>::Fail(kErrorInvalidParameter);
  std::string windows = RecordedImage(pid).value_or(m->WindowsPath(*exe));
  // Only files on the machine's drives have an NT device path.
  if (windows.size() < 3 || windows[1] != ':' || windows[2] != '\\')
    return Result<std::string>::Fail(kErrorNotSupported);
  auto device = m->Sys().DosDeviceName(windows.substr(0, 2));
  if (!device) return Result<std::string>::Fail(device.error());
  return *device + windows.substr(2);
}

Result<std::string> ProcessModuleFileName(ProcessId pid) {
  auto exe = ExePath(pid);
  if (!exe) return Result<std::string>::Fail(exe.error());
  if (auto image = RecordedImage(pid)) return *image;
  auto* m = sim::CurrentMachine();
  return m ? m->WindowsPath(*exe) : PathUtf8(*exe);
}

Result<uint64_t> ProcessCreationTime(ProcessId pid) {
  if (Status s = OpenProcessStatus(pid)) return Result<uint64_t>::Fail(s);
  // A recorded start is exact to the millisecond on the machine's clock;
  // /proc only knows the boot time to the second.
  if (auto* m = sim::CurrentMachine())
    if (auto r = sim::LiveProcessRecord(*m, pid))
      return kUnixEpochFileTime + static_cast<uint64_t>(r->start_ms) * 10000;
  std::vector<std::string> fields;
  if (!StatFields(pid, fields)) return Result<uint64_t>::Fail(kErrorInvalidParameter);
  // Field 22 of stat (index 19 after the name): clock ticks since boot.
  uint64_t ticks = std::stoull(fields[19]);
  uint64_t hz = static_cast<uint64_t>(sysconf(_SC_CLK_TCK));
  uint64_t ms = BootTimeSeconds() * 1000 + ticks * 1000 / (hz ? hz : 100);
  return kUnixEpochFileTime + ms * 10000;
}

}  // namespace vx::platform

namespace vx::sim {

int64_t HostStartTicks(int64_t pid) {
  std::vector<std::string> fields;
  if (pid <= 0 || !platform::StatFields(pid, fields) || platform::IsZombie(fields)) return 0;
  return std::stoll(fields[19]);
}

std::unordered_map<int64_t, ProcessRecord> LiveProcessRecords(Machine& m) {
  // A start announced but not yet completed may already be in the caller's
  // /proc listing; wait (briefly) until its creator has written its id.
  std::vector<ProcessRecord> all;
  const int64_t give_up = UnixNowMs() + 500;
  for (;;) {
    all = Desktop(m).Processes();
    bool pending = false;
    for (const auto& r : all)
      pending = pending || (r.pid == -1 && r.start_ms > UnixNowMs() - 5000 &&
                            kill(static_cast<pid_t>(r.ticks), 0) == 0);
    if (!pending || UnixNowMs() > give_up) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  std::unordered_map<int64_t, ProcessRecord> out;
  for (auto& r : all)
    if (r.pid > 0) out[r.pid] = std::move(r);  // the latest start wins
  return out;
}

std::optional<ProcessRecord> LiveProcessRecord(Machine& m, int64_t pid) {
  std::optional<ProcessRecord> found;
  for (auto& r : Desktop(m).Processes())
    if (r.pid == pid) found = std::move(r);
  if (!found || found->ticks == 0 || HostStartTicks(pid) != found->ticks) return std::nullopt;
  return found;
}

}  // namespace vx::sim

namespace vx::platform {

bool ProcessHasVisibleWindow(ProcessId pid) {
  auto* m = sim::CurrentMachine();
  return m && sim::Desktop(*m).HasWindowOf(pid);
}

}  // namespace vx::platform

// Processes of the simulated machine are the host's own processes, read
// from /proc. Programs inside the machine's drive C appear under their
// Windows paths; others keep their host paths. A program started through
// the machine appears as its recorded image, creator and start time.
#include "platform/processes.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <system_error>
#include <thread>
#include <unordered_map>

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

// What the snapshot needs of /proc/PID/stat: the state, the parent and the
// start stamp (clock ticks since boot). Read several times a second by the
// installer waits, for every process of the host: one open and read into a
// buffer, parsed in place.
struct StatInfo {
  char state = 0;
  int64_t parent = 0;
  int64_t start_ticks = 0;
};

bool ParseNumberField(std::string_view text, int64_t& out) {
  if (text.empty() || text.size() > 19) return false;
  int64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  out = v;
  return true;
}

int OpenStat(int64_t pid) {
  char path[32];
  std::snprintf(path, sizeof path, "/proc/%lld/stat", static_cast<long long>(pid));
  return ::open(path, O_RDONLY | O_CLOEXEC);
}

// The text of an open stat file, read from its start (the kernel writes it
// anew for every read); 0 or less when the process is gone.
ssize_t ReadStatText(int fd, char (&buf)[1024]) {
  ssize_t n;
  do {
    n = ::pread(fd, buf, sizeof buf, 0);
  } while (n < 0 && errno == EINTR);
  return n;
}

bool ParseStat(std::string_view text, StatInfo& info) {
  // The command name may itself hold blanks and parentheses.
  const size_t close = text.rfind(')');
  if (close == std::string_view::npos) return false;
  // Fields after the name: 0 state, 1 parent, 19 start time; the line
  // has more than 20 of them.
  size_t i = close + 1, field = 0;
  std::string_view state, parent, start;
  while (i < text.size() && field <= 20) {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\n')) ++i;
    size_t end = i;
    while (end < text.size() && text[end] != ' ' && text[end] != '\n') ++end;
    if (end > i) {
      const std::string_view f = text.substr(i, end - i);
      if (field == 0) state = f;
      if (field == 1) parent = f;
      if (field == 19) start = f;
      ++field;
    }
    i = end;
  }
  if (field <= 20 || state.empty()) return false;
  info.state = state[0];
  return ParseNumberField(parent, info.parent) && ParseNumberField(start, info.start_ticks);
}

bool ReadStat(int64_t pid, StatInfo& info) {
  const int fd = OpenStat(pid);
  if (fd < 0) return false;
  // The command name is at most 64 bytes; the whole line stays well
  // below this even with every later field at its widest.
  char buf[1024];
  const ssize_t n = ReadStatText(fd, buf);
  ::close(fd);
  return n > 0 && ParseStat(std::string_view(buf, static_cast<size_t>(n)), info);
}

// The stat files of the processes the last snapshot listed, kept open:
// the snapshot reads every process of the host several times a second,
// and the path look-up, open and close cost more than the read. An open
// file stays bound to its process, so once that process is gone it reads
// nothing (never a later process of the same id) and is opened anew.
// Bounded, so a host with very many processes cannot use up the
// program's file handles; the rest are opened per read.
class StatFiles {
 public:
  ~StatFiles() {
    for (const auto& [pid, fd] : fds_) ::close(fd);
  }
  bool Read(ProcessId pid, StatInfo& info) {
    char buf[1024];
    auto it = fds_.find(pid);
    if (it != fds_.end()) {
      const ssize_t n = ReadStatText(it->second, buf);
      if (n > 0) return ParseStat(std::string_view(buf, static_cast<size_t>(n)), info);
      ::close(it->second);
      fds_.erase(it);
    }
    const int fd = OpenStat(pid);
    if (fd < 0) return false;
    const ssize_t n = ReadStatText(fd, buf);
    if (n > 0 && fds_.size() < kMaxOpen)
      fds_.emplace(pid, fd);
    else
      ::close(fd);
    return n > 0 && ParseStat(std::string_view(buf, static_cast<size_t>(n)), info);
  }
  // Closes the files of processes no longer listed (pids sorted).
  void KeepOnly(const std::vector<ProcessId>& sorted_pids) {
    for (auto it = fds_.begin(); it != fds_.end();) {
      if (std::binary_search(sorted_pids.begin(), sorted_pids.end(), it->first)) {
        ++it;
      } else {
        ::close(it->second);
        it = fds_.erase(it);
      }
    }
  }

 private:
  static constexpr size_t kMaxOpen = 256;
  std::unordered_map<ProcessId, int> fds_;
};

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
std::string HostExeName(ProcessId pid, int64_t ticks) {
  static std::mutex mu;
  static std::unordered_map<ProcessId, std::pair<int64_t, std::string>> known;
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
bool IsZombie(const StatInfo& info) { return info.state == 'Z'; }

// The host's boot time does not change while it runs: read once.
uint64_t BootTimeSeconds() {
  static const uint64_t seconds = [] {
    std::ifstream in("/proc/stat");
    for (std::string line; std::getline(in, line);)
      if (line.rfind("btime ", 0) == 0) return std::strtoull(line.c_str() + 6, nullptr, 10);
    return 0ull;
  }();
  return seconds;
}

// The host's process ids, from one read of /proc.
bool ListProcessIds(std::vector<ProcessId>& pids) {
  DIR* dir = ::opendir("/proc");
  if (!dir) return false;
  while (const dirent* d = ::readdir(dir)) {
    int64_t pid = 0;
    if (ParseNumberField(d->d_name, pid) && pid <= UINT32_MAX)
      pids.push_back(static_cast<ProcessId>(pid));
  }
  ::closedir(dir);
  return true;
}

}  // namespace

ProcessId CurrentProcessId() { return static_cast<ProcessId>(getpid()); }

Result<std::vector<ProcessEntry>> ProcessSnapshot() {
  std::vector<ProcessId> pids;
  pids.reserve(512);
  if (!ListProcessIds(pids)) return Result<std::vector<ProcessEntry>>::Fail(kErrorAccessDenied);
  // Records are read after the listing: a start listed above was announced
  // before its spawn, so its record is complete or will be waited for.
  auto* m = sim::CurrentMachine();
  const sim::Desktop::ProcessTable none;
  const sim::Desktop::ProcessTable& table = m ? sim::LiveProcessTable(*m) : none;
  std::vector<ProcessEntry> out;
  out.reserve(pids.size());
  static std::mutex files_mu;
  static StatFiles files;
  std::lock_guard files_lock(files_mu);
  std::vector<ProcessId> sorted = pids;
  std::sort(sorted.begin(), sorted.end());
  files.KeepOnly(sorted);
  for (ProcessId pid : pids) {
    StatInfo stat;
    if (!files.Read(pid, stat) || IsZombie(stat)) continue;  // ended meanwhile
    ProcessEntry e;
    e.pid = pid;
    e.parent_pid = static_cast<ProcessId>(stat.parent);
    const auto r = table.latest.find(e.pid);
    if (r != table.latest.end() && table.records[r->second].ticks == stat.start_ticks) {
      const sim::ProcessRecord& record = table.records[r->second];
      e.parent_pid = static_cast<ProcessId>(record.creator);
      const std::string& program = record.program;
      auto slash = program.find_last_of('\\');
      e.exe_name = slash == std::string::npos ? program : program.substr(slash + 1);
    } else {
      e.exe_name = HostExeName(e.pid, stat.start_ticks);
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
  StatInfo stat;
  if (!ReadStat(pid, stat)) return Result<uint64_t>::Fail(kErrorInvalidParameter);
  // Field 22 of stat: clock ticks since boot.
  const uint64_t ticks = static_cast<uint64_t>(stat.start_ticks);
  uint64_t hz = static_cast<uint64_t>(sysconf(_SC_CLK_TCK));
  uint64_t ms = BootTimeSeconds() * 1000 + ticks * 1000 / (hz ? hz : 100);
  return kUnixEpochFileTime + ms * 10000;
}

}  // namespace vx::platform

namespace vx::sim {

int64_t HostStartTicks(int64_t pid) {
  platform::StatInfo stat;
  if (pid <= 0 || !platform::ReadStat(pid, stat) || platform::IsZombie(stat)) return 0;
  return stat.start_ticks;
}

const Desktop::ProcessTable& LiveProcessTable(Machine& m) {
  // A start announced but not yet completed may already be in the caller's
  // /proc listing; wait (briefly) until its creator has written its id.
  const int64_t give_up = UnixNowMs() + 500;
  for (;;) {
    const Desktop::ProcessTable& all = Desktop(m).ProcessesCached();
    bool pending = false;
    for (const auto& r : all.records)
      pending = pending || (r.pid == -1 && r.start_ms > UnixNowMs() - 5000 &&
                            kill(static_cast<pid_t>(r.ticks), 0) == 0);
    if (!pending || UnixNowMs() > give_up) return all;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

std::unordered_map<int64_t, ProcessRecord> LiveProcessRecords(Machine& m) {
  std::unordered_map<int64_t, ProcessRecord> out;
  const Desktop::ProcessTable& table = LiveProcessTable(m);
  for (const auto& [pid, index] : table.latest) out[pid] = table.records[index];
  return out;
}

std::optional<ProcessRecord> LiveProcessRecord(Machine& m, int64_t pid) {
  const Desktop::ProcessTable& table = Desktop(m).ProcessesCached();
  const auto it = table.latest.find(pid);
  if (it == table.latest.end()) return std::nullopt;
  const ProcessRecord& r = table.records[it->second];
  if (r.ticks == 0 || HostStartTicks(pid) != r.ticks) return std::nullopt;
  return r;
}

}  // namespace vx::sim

namespace vx::platform {

bool ProcessHasVisibleWindow(ProcessId pid) {
  auto* m = sim::CurrentMachine();
  return m && sim::Desktop(*m).HasWindowOf(pid);
}

}  // namespace vx::platform

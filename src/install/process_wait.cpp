/*
 * Decides when a launched setup has really finished by watching its main process and the processes
 * it spreads into. WaitForProcess waits on the main handle in cycles, and between cycles
 * CollectChildren adopts new processes into ProcessWaitLists by three rules: a child of a tracked
 * process or the companion, an image under an installer folder, or a system installer host started
 * after the install began. Each adoption stores its start time in InstallWait().ProcessStartTimes,
 * which is used to reject reused ids. After the main process ends, WaitForChildProcessesEx waits
 * for the tracked tree to go quiet.
 */
#include "install/process_wait.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>

#include "base/text.h"
#include "common/date_time.h"
#include "common/locale_format.h"
#include "common/logger.h"
#include "common/params.h"
#include "common/processes.h"
#include "common/window_helpers.h"
#include "install/install_wait_state.h"
#include "install/wait_timing.h"
#include "platform/platform.h"
#include "platform/windows_msg.h"

namespace vx {

using platform::ProcessId;

namespace {

// Opening a web page or a folder at the end of a setup must not keep the
// wait going: these are never adopted as children.
constexpr std::array<std::string_view, 6> kNeverAdopted = {
    "explorer.exe", "firefox.exe", "chrome.exe", "iexplore.exe", "opera.exe", "raptr.exe"};
// The system's installer hosts, adopted when they start during the install
// whoever started them.
constexpr std::array<std::string_view, 4> kSystemInstallers = {"msiexec.exe", "drvinst.exe",
                                                               "rundll32.exe", "setup.exe"};

template <class List, class T>
bool Contains(const List& list, const T& value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

uint32_t Tick() { return platform::Sys().TickCount(); }

// Log form of a date-time with milliseconds appended, e.g. "<locale date and time>.007"; a value
// that cannot be converted gives "0".
std::string Stamp(double date_time) {
  platform::LocalTime t;
  if (!LocalTimeFromDateTime(date_time, t)) return "0";
  char ms[8];
  std::snprintf(ms, sizeof ms, ".%03d", t.millisecond);
  return FormatDateTimeText(t, LocaleOrDefault()) + ms;
}

// Uppercase hex padded to at least eight digits; a wider value prints all of its digits, which the
// 24-byte buffer holds.
std::string Hex8(uint64_t value) {
  char text[24];
  std::snprintf(text, sizeof text, "%08llX", static_cast<unsigned long long>(value));
  return text;
}

// The lower-cased folder of the process image, trailing backslash included, or empty when the path
// has no backslash.
std::string LowerImageFolder(ProcessId pid) { return LowerCase(FolderOfPath(GetPathFromPID(pid))); }

void Adopt(ProcessWaitLists& lists, ProcessId pid) { lists.TrackedProcesses.push_back(pid); }

// A process still being created may show no name yet and a creation time
// that cannot be real; it is looked at again in a later pass rather than
// judged (a browser without its name would pass the never-adopted list).
bool StillStarting(const platform::ProcessEntry& e, double start) {
  // Any of three signs defers the process: no image name, a non-finite start time, or a start
  // later than now plus 1.0 / 1440.
  return e.exe_name.empty() || !std::isfinite(start) || start > NowDateTime() + 1.0 / 1440;
}

// One pass over a fresh snapshot. adopted tells whether a process joined
// the tracked list; the result whether the pass was marked.
bool CollectPass(ProcessWaitLists& lists, ProcessId main_pid, bool& adopted) {
  auto& state = InstallWait();
  const auto& timing = WaitTiming();
  auto snapshot = platform::ProcessSnapshot();
  if (!snapshot) {
    LogError("CollectChildren", "CreateToolhelp32Snapshot fail", {}, snapshot.error());
    return false;
  }
  bool marked = false;
  for (const auto& e : *snapshot) {
    if (state.ForceStopWaiting) {
      LogMessage("CollectChildren", "ForceStopWaiting");
      break;
    }
    // Ids below the configured lowest_pid are never looked at.
    if (e.pid < timing.lowest_pid) continue;
    const std::string name = LowerCase(e.exe_name);
    const std::string who = name + " " + std::to_string(e.pid);
    const bool tracked = Contains(lists.TrackedProcesses, e.pid);

    // Child rule: started by a tracked process, or the companion.
    if (Contains(lists.TrackedProcesses, e.parent_pid) ||
        (!lists.CompanionProcessName.empty() && lists.CompanionProcessName == name)) {
      // Already tracked processes and never-adopted names are skipped here; because of the
      // continue, they also skip the folder rule and the system-installer rule.
      if (tracked || Contains(kNeverAdopted, name)) continue;
      double start = GetProcessStartTime(e.pid, true);
      if (StillStarting(e, start)) continue;
      LogMessage("CollectChildren", "Found " + who + " from " + std::to_string(e.parent_pid));
      // A process that started before the install is never adopted, even when a tracked process is
      // its parent.
      if (state.InstallStartTime > start) {
        LogMessage("CollectChildren", "Ignore because started earlier " + Stamp(start) + " vs " +
                                          Stamp(state.InstallStartTime));
        continue;
      }
      // CheckParent refuses the child when its parent's id now belongs to a different process than
      // the one recorded; otherwise it records the child's start time.
      if (!CheckParent(e, start)) continue;
      Adopt(lists, e.pid);
      marked = adopted = true;
      // Only direct children of the main process add their image folder to InstallerFolders, each
      // folder once and never one inside Windows. This widens the folder rule for the rest of this
      // pass and for later passes.
      if (e.parent_pid == main_pid) {
        std::string folder = LowerImageFolder(e.pid);
        if (!folder.empty() && !Contains(lists.InstallerFolders, folder) &&
            !LiesInWindowsFolder(folder)) {
          lists.InstallerFolders.push_back(folder);
          LogMessage("CollectChildren", "It is a son: " + folder);
        }
      }
      continue;
    }

    // Folder rule: a process running from an installer folder.
    if (!lists.InstallerFolders.empty() && !Contains(lists.InspectedProcesses, e.pid)) {
      if (e.exe_name.empty()) continue;
      lists.InspectedProcesses.push_back(e.pid);
      std::string folder = LowerImageFolder(e.pid);
      if (folder.empty() || LiesInWindowsFolder(folder)) continue;
      for (const auto& installer_folder : lists.InstallerFolders) {
        // Prefix test: the folder "c:\pkg\sub\" lies under the installer folder "c:\pkg\", so it
        // matches.
        if (folder.rfind(installer_folder, 0) != 0) continue;
        // Any folder match marks the pass, even when the process is then ignored or not adopted.
        marked = true;
        LogMessage("CollectChildren", "Ext found " + who + " from " + std::to_string(e.parent_pid));
        double start = GetProcessStartTime(e.pid, true);
        if (StillStarting(e, start)) {
          lists.InspectedProcesses.pop_back();  // judged in a later pass
          break;
        }
        // The loop goes on through the other installer folders; the Contains check stops a second
        // matching folder from adopting the same id twice.
        if (state.InstallStartTime > start) {
          LogMessage("CollectChildren", "Ignore because started earlier " + Stamp(start) + " vs " +
                                            Stamp(state.InstallStartTime));
        } else if (!Contains(lists.TrackedProcesses, e.pid) && CheckParent(e, start)) {
          Adopt(lists, e.pid);
          adopted = true;
        }
      }
      continue;
    }

    // System-installer rule.
    if (Contains(kSystemInstallers, name) && !tracked) {
      // This rule needs no parent link: the start has to fall strictly after the install start and
      // the process must not still be starting.
      double start = GetProcessStartTime(e.pid, false);
      if (start > state.InstallStartTime && !StillStarting(e, start)) {
        LogMessage("CollectChildren", "Found " + who);
        if (CheckParent(e, start)) {
          Adopt(lists, e.pid);
          adopted = true;
        }
      }
    }
  }
  // marked reports folder matches and child-rule adoptions; adoptions under the system-installer
  // rule set only adopted.
  return marked;
}

}  // namespace

// Substring search, so a Windows folder form may occur anywhere in the path. Both forms are
// lower-cased here, but the path must already be lower-case.
bool LiesInWindowsFolder(std::string_view lower_path) {
  for (const std::string& form : {Params().windows_dir_text, Params().windows_device_dir}) {
    // An unknown form must not put every path into the Windows folder.
    if (!form.empty() && lower_path.find(LowerCase(form)) != std::string_view::npos) return true;
  }
  return false;
}

// Keeps everything up to and including the last backslash: "c:\a\b.exe" gives "c:\a\". Forward
// slashes are not separators here.
std::string FolderOfPath(std::string_view path) {
  auto slash = path.find_last_of('\\');
  return slash == std::string_view::npos ? std::string() : std::string(path.substr(0, slash + 1));
}

// Lower-cases the folder and adds a trailing backslash, so the prefix test cannot match "c:\pkg2\"
// against "c:\pkg".
std::string InstallerFolderText(std::string_view windows_folder) {
  std::string folder = LowerCase(windows_folder);
  if (!folder.empty() && folder.back() != '\\') folder += '\\';
  return folder;
}

// Only parents already recorded in ProcessStartTimes are checked; a parent whose start time now
// reads as 0 is not held against the child.
bool CheckParent(const platform::ProcessEntry& entry, double start_time) {
  auto& times = InstallWait().ProcessStartTimes;
  if (auto it = times.find(entry.parent_pid); it != times.end()) {
    double now_held = GetProcessStartTime(entry.parent_pid, false);
    if (now_held != 0 && now_held != it->second) {
      LogError("CheckParent", "Wrong start time", Stamp(it->second) + " - " + Stamp(now_held));
      return false;
    }
  }
  // The child's start time is recorded, replacing any earlier entry for that id, before the caller
  // adopts it.
  times[entry.pid] = start_time;
  return true;
}

bool CollectChildren(ProcessWaitLists& lists, ProcessId main_pid) {
  // Passes instead of recursion: each adoption may reveal children of the
  // adopted process, which the next pass picks up.
  bool marked = false;
  // max_adoption_passes caps the number of passes; the loop also stops after a pass that adopts
  // nothing.
  for (int pass = 0; pass < WaitTiming().max_adoption_passes; ++pass) {
    bool adopted = false;
    // CollectPass is evaluated first, so every pass runs even after marked is already true.
    marked = CollectPass(lists, main_pid, adopted) || marked;
    if (!adopted || InstallWait().ForceStopWaiting) break;
  }
  return marked;
}

// Reports whether the process owns a real, on-screen top-level window. Processes running from the
// Windows folder count as windowless, except msiexec.exe.
bool IsThereVisibleWindows(ProcessId pid) {
  const std::string path = GetPathFromPID(pid);
  const std::string lower = LowerCase(path);
  // The file name is the lower-cased path with its folder cut off.
  const std::string file = lower.substr(FolderOfPath(lower).size());
  if (LiesInWindowsFolder(lower) && file != "msiexec.exe") {
    LogMessage("IsThereVisibleWindows",
               "System process: Path=" + path + ", PID=" + std::to_string(pid));
    return false;
  }
  const std::string pid_text = "PID=" + std::to_string(pid);
  const int32_t min_size = WaitTiming().min_window_size;
  // Top-level windows are checked in Z order, and the first one that passes every filter decides;
  // windows of other processes and hidden windows are skipped.
  for (platform::WindowId window : platform::TopWindowsInZOrder()) {
    if (platform::WindowOwnerProcess(window) != pid || !platform::IsWindowShown(window)) continue;
    const uint32_t ex_style = platform::WindowExStyle(window);
    const bool transparent = (ex_style & platform::kWsExTransparent) != 0;
    // A window that is both transparent and topmost never counts. A window that is only
    // transparent can still count, but it is logged as an error.
    if (transparent && (ex_style & platform::kWsExTopMost)) {
      LogError("IsThereVisibleWindows", "Transparent topmost window",
               pid_text + ", Handle=" + Hex8(window));
      continue;
    }
    platform::WindowRect r;
    if (!GetWindowNormalRect(window, r)) continue;  // logged there, with the error code
    const int32_t width = r.right - r.left, height = r.bottom - r.top;
    const std::string size = " Width=" + std::to_string(width) + " Height=" + std::to_string(height);
    // Either side below min_window_size rejects the window; with a minimum of 50, a 400x30 window
    // is too small.
    if (width < min_size || height < min_size) {
      LogMessage("IsThereVisibleWindows", "Small window: " + pid_text + size);
      continue;
    }
    if (!platform::RectOnAnyMonitor(r)) {
      LogMessage("IsThereVisibleWindows", "No monitor assigned: " + pid_text + " Left=" +
                                              std::to_string(r.left) + " Top=" + std::to_string(r.top));
      continue;
    }
    if (transparent) LogError("IsThereVisibleWindows", "Transparent", "Handle=" + Hex8(window));
    std::string title = platform::WindowTitle(window);
    // The title is clipped to 260 characters for the log.
    if (title.size() > 260) title.resize(260);
    LogMessage("IsThereVisibleWindows", "Found window, Handle=" + Hex8(window) + ", Caption=" +
                                            title + ", " + pid_text + size + ", Left=" +
                                            std::to_string(r.left) + " Top=" + std::to_string(r.top));
    return true;
  }
  return false;
}

// True when a tracked id is still alive as the same process. The scan stops at the first such
// process with a visible window and updates last_visible_tick. A snapshot failure counts as
// nothing running.
bool IsThereAnyRunningProcess(const std::vector<ProcessId>& tracked, uint32_t& last_visible_tick) {
  auto& state = InstallWait();
  auto snapshot = platform::ProcessSnapshot();
  if (!snapshot) {
    LogError("IsThereAnyRunningProcess", "CreateToolhelp32Snapshot fail", {}, snapshot.error());
    return false;
  }
  bool any = false, told_invisible = false;
  for (const auto& e : *snapshot) {
    if (state.ForceStopWaiting) {
      LogMessage("IsThereAnyRunningProcess", "ForceStopWaiting");
      break;
    }
    if (!Contains(tracked, e.pid)) continue;
    // A tracked id that now belongs to a later process is not ours.
    if (auto it = state.ProcessStartTimes.find(e.pid); it != state.ProcessStartTimes.end()) {
      double now_held = GetProcessStartTime(e.pid, false);
      // A current start time of 0 is not treated as a mismatch, so the process still counts.
      if (now_held != 0 && now_held != it->second) continue;
    }
    any = true;
    const std::string who = e.exe_name + " " + std::to_string(e.pid);
    if (IsThereVisibleWindows(e.pid)) {
      last_visible_tick = Tick();
      LogMessage("IsThereAnyRunningProcess", "Still visible working: " + who);
      break;
    }
    // Only the first invisible process in each call is logged.
    if (!told_invisible) {
      LogMessage("IsThereAnyRunningProcess", "Still invisible working: " + who);
      told_invisible = true;
    }
  }
  return any;
}

void WaitForChildProcessesEx(ProcessWaitLists& lists, bool check_visible, ProcessId main_pid) {
  auto& state = InstallWait();
  const auto& timing = WaitTiming();
  const uint32_t wait_start = Tick();
  // last_visible starts at the wait's start, so the no-visible limit counts from here even if no
  // window ever appears.
  uint32_t last_visible = wait_start, quiet_since = 0;
  bool quiet = false;
  while (!state.ForceStopWaiting) {
    if (IsThereAnyRunningProcess(lists.TrackedProcesses, last_visible)) {
      quiet = false;
    } else {
      // Example: with tree_quiet_ms of 2000, a first empty check at tick 10000 sets quiet_since,
      // and the wait returns at the first empty check after tick 12000. Any running process
      // restarts the quiet period.
      if (!quiet) quiet_since = Tick();
      quiet = true;
      if (Tick() - quiet_since > timing.tree_quiet_ms) {
        LogMessage("WaitForChildProcessesEx", "All child processes stopped");
        return;
      }
    }
    // With check_visible set, a tree that has shown no window for longer than no_visible_ms ends
    // the wait even while its processes still run.
    if (check_visible && Tick() - last_visible > timing.no_visible_ms) {
      LogError("WaitForChildProcessesEx", "No visible windows for 30 seconds", "So break waiting");
      return;
    }
    if (ReportInstallingStage()) {
      LogMessage("WaitForChildProcessesEx", "Cancelled");
      return;
    }
    // Only the overall timeout snapshots the process list here; WaitForProcess snapshots again
    // after this returns in every case.
    if (Tick() - wait_start > timing.tree_limit_ms) {
      CreateProcessList(state.ProcessList, false, state.InstallStartTime);
      LogError("WaitForChildProcessesEx", "Timeout");
      return;
    }
    // Every wait also ends when the program closes.
    if (ProgramClosing()) {
      LogMessage("WaitForChildProcessesEx", "Program terminated");
      return;
    }
    // The sleep comes before collection, and processes adopted in this step are checked from the
    // next iteration on.
    std::this_thread::sleep_for(std::chrono::milliseconds(timing.tree_poll_ms));
    CollectChildren(lists, main_pid);
  }
  LogMessage("WaitForChildProcessesEx", "ForceStopWaiting");
}

bool WaitForProcess(const platform::ProcessHandle& process, ProcessId pid, bool check_visible,
                    const std::string& companion, const std::filesystem::path& package_folder,
                    bool track_children, bool& main_process_closed) {
  auto& state = InstallWait();
  const auto& timing = WaitTiming();
  LogMessage("WaitForProcess: begin " + std::to_string(pid));
  if (!process) {
    // Waiting on no handle would spin through every cycle without sleeping.
    LogError("WaitForProcess", "hProcess = 0");
    main_process_closed = false;
    CreateProcessList(state.ProcessList, false, state.InstallStartTime);
    return false;
  }
  // With id 0 nothing is tracked, so child collection does not run and the window check has
  // nothing to look at.
  if (pid == 0) LogError("WaitForProcess", "dwProcessId = 0");

  ProcessWaitLists lists;
  // Lower-cased so it compares with the lower-cased names in the passes.
  lists.CompanionProcessName = LowerCase(companion);
  if (pid != 0) {
    lists.TrackedProcesses.push_back(pid);
    // The main process's id is checked like every adopted one.
    if (double start = GetProcessStartTime(pid, false); start != 0) state.ProcessStartTimes[pid] = start;
  }
  // The package folder becomes the first installer folder, so processes started from it are
  // adopted by the folder rule.
  if (!package_folder.empty())
    lists.InstallerFolders.push_back(InstallerFolderText(platform::Sys().WindowsPath(package_folder)));

  platform::WaitResult last;
  int no_window = 0;
  for (int cycle = 1;; ++cycle) {
    last = platform::WaitForProcessEnd(process, timing.cycle_ms);
    if (last.code == platform::kWaitFailed) break;
    if (state.ForceStopWaiting) {
      LogMessage("WaitForProcess", "ForceStopWaiting");
      break;
    }
    const bool ended = last.code == platform::kWaitObject0;
    // An end in an early cycle does not stop the loop. The handle stays signaled, so the following
    // cycles return at once and run more collection passes until the cycle count passes the
    // threshold, which is higher when children are tracked.
    if (ended && cycle > (track_children ? timing.early_exit_cycles_tracking
                                         : timing.early_exit_cycles_plain)) {
      LogMessage("Closed main process: " + std::to_string(pid));
      FlushLog();
      break;
    }
    if (ReportInstallingStage()) {
      LogMessage("WaitForProcess: Cancelled");
      return false;
    }
    if (track_children && pid != 0) CollectChildren(lists, pid);
    // The window check runs only while the main process is alive and after
    // window_check_after_cycle cycles; visible_tick stays 0 when no tracked process showed a
    // window.
    if (!ended && check_visible && cycle > timing.window_check_after_cycle) {
      FlushLog();
      uint32_t visible_tick = 0;
      IsThereAnyRunningProcess(lists.TrackedProcesses, visible_tick);
      if (!lists.TrackedProcesses.empty()) {
        if (visible_tick == 0) {
          // More than no_window_cycles checks in a row without a window end the loop; a single
          // visible window resets the count.
          if (++no_window > timing.no_window_cycles) {
            LogMessage("WaitForProcess", "No visible windows");
            break;
          }
        } else {
          no_window = 0;
          LogMessage("WaitForProcess", "There are visible windows: " + std::to_string(pid));
        }
      }
    }
    if (state.ForceStopWaiting) {
      LogMessage("WaitForProcess", "ForceStopWaiting");
      break;
    }
    if (ProgramClosing()) {
      LogMessage("WaitForProcess", "Program terminated");
      break;
    }
    // max_cycles caps the loop; hitting the cap leaves the last result a timeout.
    if (cycle >= timing.max_cycles) break;
  }

  // The outcome depends only on the last wait result. If that result was not the process's end,
  // main_process_closed is false and the child wait is skipped, whatever break led here.
  if (last.code != platform::kWaitObject0) {
    if (last.code == platform::kWaitTimeout) {
      // A timeout that follows a force stop is not logged as an error.
      if (!state.ForceStopWaiting) LogError("WaitForProcess", "WaitForSingleObject fail", "WAIT_TIMEOUT");
    } else {
      LogError("WaitForProcess", "WaitForSingleObject fail: " + std::to_string(last.code), {},
               last.error);
    }
    FlushLog();
    main_process_closed = false;
    CreateProcessList(state.ProcessList, false, state.InstallStartTime);
    return false;
  }
  main_process_closed = true;
  // Only a closed main process with child tracking on goes on to the wait for the child tree.
  if (track_children && !lists.TrackedProcesses.empty())
    WaitForChildProcessesEx(lists, check_visible, pid);
  // The process list is snapshot into the shared state for the report.
  CreateProcessList(state.ProcessList, false, state.InstallStartTime);
  return true;
}

}  // namespace vx

// Waiting for a setup program to really finish: the main process, then the
// processes it started (recursively), processes running from the package's
// folder or from the folders of its direct children, a named companion
// process and the system's installer hosts. Every wait polls, is bounded
// by the timing table, and ends on ForceStopWaiting, on cancellation and
// when the program closes. Runs on the install worker thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/process_create.h"
#include "platform/processes.h"

namespace vx {

// The lists of one wait, handed from the main-process wait to the tree
// wait.
struct ProcessWaitLists {
  // The main process and every adopted one, in adoption order.
  std::vector<platform::ProcessId> TrackedProcesses;
  // Processes the folder rule has examined already.
  std::vector<platform::ProcessId> InspectedProcesses;
  // Lower-case Windows folders, each ending in "\", so that a folder never
  // matches another whose name merely begins the same way.
  std::vector<std::string> InstallerFolders;
  std::string CompanionProcessName;  // lower-case file name; may be empty
};

// Waits for the process and, with track_children, for its whole tree. True
// (and main_process_closed true) when the main process ended; false when
// the wait ended otherwise (time-out, no visible window, forced stop,
// program closing). On cancellation returns false at once and leaves
// main_process_closed as the caller set it.
bool WaitForProcess(const platform::ProcessHandle& process, platform::ProcessId pid,
                    bool check_visible, const std::string& companion,
                    const std::filesystem::path& package_folder, bool track_children,
                    bool& main_process_closed);

// After the main process ended: until no tracked process has run for a
// while, no tracked process has shown a window for a while (check_visible),
// the tree wait's limit, cancellation or a forced stop.
void WaitForChildProcessesEx(ProcessWaitLists& lists, bool check_visible,
                             platform::ProcessId main_pid);

// Adopts what belongs to the install, pass after pass over fresh process
// snapshots until a pass adopts nothing. True when a process was adopted
// or matched an installer folder.
bool CollectChildren(ProcessWaitLists& lists, platform::ProcessId main_pid);

// Whether a process may be adopted as a child of its parent: refused when
// the parent's id now belongs to a process that started at another time
// than the one recorded. On agreement records the process's own start.
bool CheckParent(const platform::ProcessEntry& entry, double start_time);

// True when some tracked process still runs (a reused id does not count);
// last_visible_tick becomes the tick count when one shows a window.
bool IsThereAnyRunningProcess(const std::vector<platform::ProcessId>& tracked,
                              uint32_t& last_visible_tick);

// True when the process owns a shown top-level window that counts: at
// least the minimum size, on some monitor, not transparent and top-most at
// once. Programs of the Windows folder other than msiexec.exe never count.
bool IsThereVisibleWindows(platform::ProcessId pid);

// Helpers the rules share, lower-case Windows paths in and out.
bool LiesInWindowsFolder(std::string_view lower_path);
// "c:\x\y\setup.exe" -> "c:\x\y\"; empty without a folder.
std::string FolderOfPath(std::string_view path);
// A folder as the installer-folder list holds it: lower case, ending in "\".
std::string InstallerFolderText(std::string_view windows_folder);

}  // namespace vx

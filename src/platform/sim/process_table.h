// The simulated machine's view of its processes. They are host processes;
// a start through the machine records the Windows image path and the
// creating process, so the snapshot shows "setup.exe" rather than its
// interpreter, and an orphan keeps its creator as Windows keeps it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/process_create.h"
#include "platform/sim/desktop.h"

namespace vx::sim {

class Machine;

// The first line of an installer script of the simulated machine begins
// with this mark; such a file runs through "vxsim run" (see
// tools/vxsim/INSTALLER_SCRIPTS.md).
inline constexpr std::string_view kScriptMark = "#!vxsim";
// Installers of sample packages may also be POSIX shell scripts over vxsim's
// verbs; unpacked from an archive they have no execute bit, so the machine
// runs them through the shell, with VANTRIX_VXSIM naming vxsim.
inline constexpr std::string_view kShellScriptMark = "#!/bin/sh";
bool StartsWith(const std::filesystem::path& file, std::string_view mark);

// The host's start stamp of a live process (clock ticks since boot); 0 for
// a process that is gone or has ended and waits to be reaped.
int64_t HostStartTicks(int64_t pid);

// The records of the processes that still run, by process id.
std::unordered_map<int64_t, ProcessRecord> LiveProcessRecords(Machine& m);
// Every record in start order with the latest of each id, once no start in
// progress is pending; kept by the calling thread while the machine's table
// is unchanged (valid until its next call on this thread).
const Desktop::ProcessTable& LiveProcessTable(Machine& m);
std::optional<ProcessRecord> LiveProcessRecord(Machine& m, int64_t pid);

// Unix milliseconds now: the clock the machine's local time runs on.
int64_t UnixNowMs();

// Starts a program of the machine: an installer script through vxsim, the
// built-in msiexec.exe of the system folder, or a host executable; anything
// else is no program (kErrorBadExeFormat). args follow the program name.
// creator is the Windows-style parent recorded for the new process.
// command_line is the text Windows would hand the process (programs that
// parse it themselves read it); empty: the quoted image path and args.
Result<platform::LaunchedProcess> LaunchProgram(Machine& m, const std::filesystem::path& program,
                                                const std::vector<std::string>& args,
                                                const std::filesystem::path& current_dir,
                                                int64_t creator,
                                                std::string_view command_line = {});

// Windows command-line splitting: blanks separate, double quotes group.
std::vector<std::string> SplitCommandLine(std::string_view text);

}  // namespace vx::sim

// Starting a program and waiting for it: process creation and the shell's
// open verb, each handing back a handle the caller can wait on. The waits
// themselves (how long, what else to follow) are the caller's business.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "platform/handle.h"
#include "platform/processes.h"
#include "platform/result.h"

namespace vx::platform {

// A process the caller may wait for: the process HANDLE on Windows, a
// process file descriptor on the simulated machine. Closing it does not
// end the process.
struct ProcessHandleTraits {
  using Type = intptr_t;
  static Type Invalid() { return 0; }
  static bool IsValid(Type h) { return h != 0 && h != -1; }
  static void Close(Type h);  // each backend closes its own kind
};
using ProcessHandle = UniqueHandle<ProcessHandleTraits>;

struct LaunchedProcess {
  ProcessHandle handle;  // may be empty after a shell launch (see below)
  ProcessId pid = 0;
};

// Show states (SW_*) and creation flags the program uses.
enum : int { kSwHide = 0, kSwShowNormal = 1, kSwShow = 5 };
enum : uint32_t { kDetachedProcess = 0x8, kHighPriorityClass = 0x80 };
inline constexpr uint32_t kErrorBadExeFormat = 193;

// CreateProcessW with the application named and the full command line
// (whose first token is the application, quoted by the caller); handles are
// not inherited and the environment is the caller's.
Result<LaunchedProcess> CreateProcessWaitable(const std::filesystem::path& application,
                                              std::string_view command_line,
                                              const std::filesystem::path& current_dir, int show,
                                              uint32_t creation_flags);

// ShellExecuteExW with the "open" verb and SEE_MASK_NOCLOSEPROCESS. A
// success may come without a handle (the document went to a program that
// was already running); pid is then 0 too.
Result<LaunchedProcess> ShellOpenWaitable(const std::filesystem::path& file,
                                          std::string_view parameters,
                                          const std::filesystem::path& directory, int show);

// GetProcessId of a handle.
Result<ProcessId> ProcessIdOf(const ProcessHandle& process);

// WaitForSingleObject on a process handle: kWaitObject0 when the process
// has ended, kWaitTimeout when it still runs after timeout_ms, kWaitFailed
// (with the system error in error) for an invalid handle.
enum : uint32_t { kWaitObject0 = 0, kWaitTimeout = 258, kWaitFailed = 0xFFFFFFFF };
struct WaitResult {
  uint32_t code = kWaitFailed;
  uint32_t error = 0;
};
WaitResult WaitForProcessEnd(const ProcessHandle& process, uint32_t timeout_ms);

}  // namespace vx::platform

// Starting programs with a handle to wait on: CreateProcessW with the
// application named, and ShellExecuteExW keeping the process handle.
#include <windows.h>
#include <shellapi.h>

#include "platform/process_create.h"
#include "platform/win32/win_handles.h"

namespace vx::platform {

namespace {

// ProcessHandle stores handles as intptr_t; this turns one back into a HANDLE for the API calls.
HANDLE ToHandle(intptr_t h) { return reinterpret_cast<HANDLE>(h); }

// Maps a zero last-error to kErrorGenFailure, so a failing call is never reported with the success
// code 0.
Status LastError() {
  DWORD code = GetLastError();
  return code == 0 ? kErrorGenFailure : code;
}

}  // namespace

void ProcessHandleTraits::Close(Type h) { ::CloseHandle(ToHandle(h)); }

// The command line is copied into a mutable buffer because CreateProcessW may write into it. An
// empty current_dir passes null, so the child starts in the caller's directory. No handles are
// inherited.
Result<LaunchedProcess> CreateProcessWaitable(const std::filesystem::path& application,
                                              std::string_view command_line,
                                              const std::filesystem::path& current_dir, int show,
                                              uint32_t creation_flags) {
  std::wstring app = application.wstring();
  std::wstring line = win32::Wide(command_line);
  std::wstring folder = current_dir.wstring();
  STARTUPINFOW si{};
  si.cb = sizeof(si);
  // Without this flag, wShowWindow is ignored.
  si.dwFlags = STARTF_USESHOWWINDOW;
  si.wShowWindow = static_cast<WORD>(show);
  PROCESS_INFORMATION pi{};
  if (!::CreateProcessW(app.c_str(), line.data(), nullptr, nullptr, FALSE, creation_flags, nullptr,
                        folder.empty() ? nullptr : folder.c_str(), &si, &pi))
    return Result<LaunchedProcess>::Fail(LastError());
  // The thread handle is closed when this goes out of scope; only the process handle is returned.
  win32::UniqueHandleW thread(pi.hThread);
  LaunchedProcess out;
  out.handle.reset(reinterpret_cast<intptr_t>(pi.hProcess));
  out.pid = pi.dwProcessId;
  return out;
}

// SEE_MASK_NOCLOSEPROCESS asks the shell to hand back the process handle. The shell may still
// succeed without starting a process, leaving hProcess null; the result then has no handle and pid
// 0.
Result<LaunchedProcess> ShellOpenWaitable(const std::filesystem::path& file,
                                          std::string_view parameters,
                                          const std::filesystem::path& directory, int show) {
  std::wstring target = file.wstring();
  std::wstring params = win32::Wide(parameters);
  std::wstring folder = directory.wstring();
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof(info);
  info.fMask = SEE_MASK_NOCLOSEPROCESS;
  info.lpVerb = L"open";
  info.lpFile = target.c_str();
  info.lpParameters = params.empty() ? nullptr : params.c_str();
  info.lpDirectory = folder.empty() ? nullptr : folder.c_str();
  info.nShow = show;
  if (!::ShellExecuteExW(&info)) return Result<LaunchedProcess>::Fail(LastError());
  LaunchedProcess out;
  if (info.hProcess) {
    out.handle.reset(reinterpret_cast<intptr_t>(info.hProcess));
    out.pid = ::GetProcessId(info.hProcess);
  }
  return out;
}

// GetProcessId returns 0 on failure, which is turned into an error.
Result<ProcessId> ProcessIdOf(const ProcessHandle& process) {
  DWORD pid = ::GetProcessId(ToHandle(process.get()));
  if (pid == 0) return Result<ProcessId>::Fail(LastError());
  return pid;
}

// WAIT_FAILED becomes kWaitFailed together with the error code. Any other result, such as
// WAIT_OBJECT_0 or WAIT_TIMEOUT, is passed through as its number with error 0.
WaitResult WaitForProcessEnd(const ProcessHandle& process, uint32_t timeout_ms) {
  DWORD r = ::WaitForSingleObject(ToHandle(process.get()), timeout_ms);
  if (r == WAIT_FAILED) return {kWaitFailed, LastError()};
  return {static_cast<uint32_t>(r), 0};
}

}  // namespace vx::platform

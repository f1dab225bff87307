// The driver installation calls on Windows: newdev and advpack bound at run
// time (each loaded by its full System32 path just before its call and freed
// right after: never by bare name, which a planted DLL could answer), and
// InstallHinfSection from setupapi. The wide entries are preferred; the ANSI
// ones, where a system lacks the wide, get the system code page.
#include <windows.h>

#include <string>

#include "platform/driver_install.h"
#include "platform/win32/dll_search.h"
#include "platform/win32/win_handles.h"

namespace vx::platform {

namespace {

using win32::Wide;

// Converts UTF-8 to the system ANSI code page by way of UTF-16. The first WideCharToMultiByte call
// has no buffer and only measures the byte count; the second fills a string of exactly that size.
// Because the length is passed explicitly, no terminator is counted, and std::string supplies its
// own. Empty input, or a failed measurement (n <= 0), yields an empty string.
std::string Ansi(std::string_view utf8) {
  const std::wstring w = Wide(utf8);
  if (w.empty()) return {};
  const int n = WideCharToMultiByte(CP_ACP, 0, w.data(), int(w.size()), nullptr, 0, nullptr, nullptr);
  std::string out(size_t(n > 0 ? n : 0), '\0');
  if (n > 0) WideCharToMultiByte(CP_ACP, 0, w.data(), int(w.size()), out.data(), n, nullptr, nullptr);
  return out;
}

// Owns one module handle from win32::LoadSystemLibrary and frees it when the scope ends. Copying
// is deleted so that only one destructor calls FreeLibrary on the handle. Function pointers taken
// from Get are usable only while this object lives, which here means inside the calling function.
class Library {
 public:
  explicit Library(const wchar_t* name) : h_(win32::LoadSystemLibrary(name)) {}
  ~Library() {
    if (h_) FreeLibrary(h_);
  }
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;
  template <typename F>
  F Get(const char* name) const {
    // A handle that failed to load gives null without looking anything up. A missing export also
    // gives null, so callers can test the pointer to choose between the wide and ANSI entries.
    return h_ ? reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(h_, name))) : nullptr;
  }
  bool ok() const { return h_ != nullptr; }

 private:
  HMODULE h_;
};

}  // namespace

// The result is true when the call reports that a reboot is needed. It fails with the last error
// when newdev cannot be loaded, when neither export is found, or when the call returns FALSE. In
// the fallback, the error comes from the failed lookup of the ANSI name.
Result<bool> UpdateDriverForPlugAndPlayDevices(std::string_view hardware_id,
                                               std::string_view inf_path, uint32_t flags) {
  using FnW = BOOL(WINAPI*)(HWND, LPCWSTR, LPCWSTR, DWORD, PBOOL);
  using FnA = BOOL(WINAPI*)(HWND, LPCSTR, LPCSTR, DWORD, PBOOL);
  Library lib(L"newdev.dll");
  if (!lib.ok()) return Result<bool>::Fail(GetLastError());
  // Starts FALSE so that the answer is "no reboot" if the call leaves it untouched.
  BOOL reboot = FALSE;
  if (auto fn = lib.Get<FnW>("UpdateDriverForPlugAndPlayDevicesW")) {
    const std::wstring id = Wide(hardware_id), inf = Wide(inf_path);
    if (!fn(nullptr, id.c_str(), inf.c_str(), flags, &reboot)) return Result<bool>::Fail(GetLastError());
    return reboot != FALSE;
  }
  // Reached only when the wide export is absent.
  auto fn = lib.Get<FnA>("UpdateDriverForPlugAndPlayDevicesA");
  if (!fn) return Result<bool>::Fail(GetLastError());
  const std::string id = Ansi(hardware_id), inf = Ansi(inf_path);
  if (!fn(nullptr, id.c_str(), inf.c_str(), flags, &reboot)) return Result<bool>::Fail(GetLastError());
  return reboot != FALSE;
}

Result<bool> DiInstallDriver(std::string_view inf_path, uint32_t flags) {
  // Bound at run time: Windows XP x64 has no DiInstallDriver, and a program
  // importing it would not start there at all.
  using FnW = BOOL(WINAPI*)(HWND, LPCWSTR, DWORD, PBOOL);
  using FnA = BOOL(WINAPI*)(HWND, LPCSTR, DWORD, PBOOL);
  // Follows the same load, wide-then-ANSI and reboot pattern as UpdateDriverForPlugAndPlayDevices
  // above.
  Library lib(L"newdev.dll");
  if (!lib.ok()) return Result<bool>::Fail(GetLastError());
  BOOL reboot = FALSE;
  if (auto fn = lib.Get<FnW>("DiInstallDriverW")) {
    const std::wstring inf = Wide(inf_path);
    if (!fn(nullptr, inf.c_str(), flags, &reboot)) return Result<bool>::Fail(GetLastError());
    return reboot != FALSE;
  }
  auto fn = lib.Get<FnA>("DiInstallDriverA");
  if (!fn) return Result<bool>::Fail(GetLastError());
  const std::string inf = Ansi(inf_path);
  if (!fn(nullptr, inf.c_str(), flags, &reboot)) return Result<bool>::Fail(GetLastError());
  return reboot != FALSE;
}

// The setupapi entry returns nothing, so success here means only that the export was found and
// called, not that the section installed. A failed load is not checked separately: Get then
// returns null and the load's error is reported.
Status InstallHinfSection(std::string_view command_text) {
  using Fn = VOID(WINAPI*)(HWND, HINSTANCE, PCWSTR, INT);
  Library lib(L"setupapi.dll");
  auto fn = lib.Get<Fn>("InstallHinfSectionW");
  if (!fn) return GetLastError();
  const std::wstring cmd = Wide(command_text);
  fn(nullptr, nullptr, cmd.c_str(), 0);
  return kErrorSuccess;
}

// Returns the call's HRESULT as an unsigned number. When advpack cannot be loaded or neither
// export exists, the Win32 error is converted with HresultFromWin32.
uint32_t LaunchInfSectionEx(std::string_view command_text) {
  using FnW = HRESULT(WINAPI*)(HWND, HINSTANCE, LPWSTR, INT);
  using Fn = HRESULT(WINAPI*)(HWND, HINSTANCE, LPSTR, INT);
  Library lib(L"advpack.dll");
  if (auto fw = lib.Get<FnW>("LaunchINFSectionExW")) {
    // Held in a mutable string and passed through data() because the entry takes a writable
    // pointer.
    std::wstring cmd = Wide(command_text);
    return static_cast<uint32_t>(fw(nullptr, nullptr, cmd.data(), 0));
  }
  auto fn = lib.Get<Fn>("LaunchINFSectionExA");
  if (!fn) return HresultFromWin32(GetLastError());
  std::string cmd = Ansi(command_text);
  return static_cast<uint32_t>(fn(nullptr, nullptr, cmd.data(), 0));
}

// Only the ANSI export is bound, so every text argument goes through Ansi. An empty section is
// passed as null rather than as an empty string.
uint32_t RunSetupCommand(std::string_view command, std::string_view section,
                         std::string_view folder, uint32_t flags, ProcessId* process) {
  using Fn = HRESULT(WINAPI*)(HWND, LPCSTR, LPCSTR, LPCSTR, LPCSTR, HANDLE*, DWORD, LPVOID);
  // Cleared first so that the caller sees 0 on every early failure.
  if (process) *process = 0;
  Library lib(L"advpack.dll");
  auto fn = lib.Get<Fn>("RunSetupCommandA");
  if (!fn) return HresultFromWin32(GetLastError());
  const std::string cmd = Ansi(command), sec = Ansi(section), dir = Ansi(folder);
  HANDLE h = nullptr;
  const HRESULT hr = fn(nullptr, cmd.c_str(), sec.empty() ? nullptr : sec.c_str(), dir.c_str(),
                        nullptr, &h, flags, nullptr);
  // When the call hands back a process handle, its id is copied out and the handle is closed at
  // once. The caller therefore receives an id but no handle to wait on.
  if (h) {
    if (process) *process = GetProcessId(h);
    CloseHandle(h);
  }
  return static_cast<uint32_t>(hr);
}

}  // namespace vx::platform

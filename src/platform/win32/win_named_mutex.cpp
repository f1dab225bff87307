#include "platform/named_mutex.h"
#include "platform/win32/win_handles.h"

namespace vx::platform {

namespace {

class WinMutex final : public NamedMutex {
 public:
  explicit WinMutex(HANDLE h) : handle_(h) {}

 private:
  win32::UniqueHandleW handle_;
};

}  // namespace

NamedMutexClaim CreateOrOpenNamedMutex(std::string_view name) {
  NamedMutexClaim claim;
  const std::wstring wide = win32::Wide(name);
  SetLastError(0);
  HANDLE h = CreateMutexW(nullptr, FALSE, wide.c_str());
  const DWORD err = GetLastError();
  if (h && err != ERROR_ALREADY_EXISTS) {
    claim.outcome = MutexOpen::kCreated;
    claim.handle = std::make_unique<WinMutex>(h);
    return claim;
  }
  if (h) CloseHandle(h);
  claim.error = err;
  // A mutex made by an elevated copy or another user's refuses us even the
  // open: it exists all the same.
  if (err == ERROR_ALREADY_EXISTS || err == ERROR_ACCESS_DENIED) claim.outcome = MutexOpen::kExists;
  return claim;
}

}  // namespace vx::platform

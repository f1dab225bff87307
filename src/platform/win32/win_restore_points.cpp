// System Restore's client library, loaded at run time from the system
// folder by full path only.
#include <windows.h>
// After windows.h: it relies on its declarations.
#include <srrestoreptapi.h>

#include <algorithm>
#include <cstring>

#include "platform/archive_lib.h"
#include "platform/restore_points.h"

namespace vx::platform {

namespace {

// The request and reply are packed to single bytes; a wrong layout would
// misplace the sequence number that pairs an end with its begin.
static_assert(sizeof(RESTOREPOINTINFOA) == 80);
static_assert(sizeof(STATEMGRSTATUS) == 12);
static_assert(kRestorePointDescriptionSize == MAX_DESC);

using SetRestorePointAFunction = BOOL(WINAPI*)(PRESTOREPOINTINFOA, PSTATEMGRSTATUS);

class WinRestorePointClient final : public RestorePointClient {
 public:
  WinRestorePointClient(std::unique_ptr<LoadedLibrary> library, SetRestorePointAFunction fn)
      : library_(std::move(library)), fn_(fn) {}

  Status SetRestorePoint(const RestorePointRequest& request, RestorePointStatus& status) override {
    RESTOREPOINTINFOA info{};
    info.dwEventType = request.event_type;
    info.dwRestorePtType = request.restore_point_type;
    info.llSequenceNumber = request.sequence;
    // Zero-filled and always terminated, whatever the description's length.
    const size_t n = std::min(request.description.size(), sizeof info.szDescription - 1);
    std::memcpy(info.szDescription, request.description.data(), n);
    STATEMGRSTATUS reply{};
    SetLastError(ERROR_SUCCESS);
    const BOOL ok = fn_(&info, &reply);
    const DWORD last_error = GetLastError();
    status.status = reply.nStatus;
    status.sequence = reply.llSequenceNumber;
    if (ok) return kErrorSuccess;
    if (reply.nStatus != ERROR_SUCCESS) return reply.nStatus;
    return last_error != ERROR_SUCCESS ? static_cast<Status>(last_error) : Status{kErrorGenFailure};
  }

 private:
  std::unique_ptr<LoadedLibrary> library_;
  SetRestorePointAFunction fn_;
};

std::filesystem::path SystemFolder() {
  wchar_t buffer[MAX_PATH + 1] = {};
  const UINT n = GetSystemDirectoryW(buffer, MAX_PATH);
  if (n == 0 || n > MAX_PATH) return {};
  return std::filesystem::path(std::wstring(buffer, n));
}

}  // namespace

Result<std::unique_ptr<RestorePointClient>> LoadRestorePointClient() {
  using R = Result<std::unique_ptr<RestorePointClient>>;
  const std::filesystem::path folder = SystemFolder();
  if (folder.empty()) return R::Fail(GetLastError());
  auto library = LoadLibraryByPath(folder / L"SrClient.dll");
  if (!library) return R::Fail(library.error());
  auto fn = reinterpret_cast<SetRestorePointAFunction>((*library)->Proc("SRSetRestorePointA"));
  if (!fn) return R::Fail(kErrorProcNotFound);
  return R(std::make_unique<WinRestorePointClient>(std::move(*library), fn));
}

}  // namespace vx::platform

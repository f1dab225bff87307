// System Restore as the program asks it for restore points: the client
// library's SRSetRestorePoint (begin and end of a system change) and the
// points that exist, which Windows shows as the WMI class "SystemRestore"
// in "root\default" (see platform/wmi.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/result.h"

namespace vx::platform {

// Event types and restore-point types of a request.
enum : uint32_t {
  kBeginSystemChange = 100,
  kEndSystemChange = 101,
  kApplicationInstall = 0,
  kCancelledOperation = 13,  // an end with this type throws the begun change away
};

// The request's description field holds single-byte characters and its
// terminator in this many bytes; longer descriptions are cut.
inline constexpr size_t kRestorePointDescriptionSize = 64;

struct RestorePointRequest {
  uint32_t event_type = kBeginSystemChange;
  uint32_t restore_point_type = kApplicationInstall;
  int64_t sequence = 0;     // of the begun change, for an end
  std::string description;  // single-byte characters, copied as they are
};

// The reply: System Restore's status code and the sequence number of the
// change, which the end request names.
struct RestorePointStatus {
  uint32_t status = 0;
  int64_t sequence = 0;
};

// The loaded client library. Destroying it frees the library.
class RestorePointClient {
 public:
  virtual ~RestorePointClient() = default;
  RestorePointClient(const RestorePointClient&) = delete;
  RestorePointClient& operator=(const RestorePointClient&) = delete;

  // One SRSetRestorePoint call: 0 when System Restore accepted it, else
  // the error (the reply's status, or the thread's last error when the
  // reply carries none). status is filled either way.
  virtual Status SetRestorePoint(const RestorePointRequest& request,
                                 RestorePointStatus& status) = 0;

 protected:
  RestorePointClient() = default;
};

// Loads "SrClient.dll" by its full path in the system folder (never a bare
// name, which the loader would also look for in the current folder) and
// binds "SRSetRestorePointA". kErrorFileNotFound (or the loader's error)
// when the library is missing, kErrorProcNotFound when it lacks the entry.
Result<std::unique_ptr<RestorePointClient>> LoadRestorePointClient();

}  // namespace vx::platform

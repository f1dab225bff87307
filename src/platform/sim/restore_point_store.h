// The simulated machine's System Restore: its restore points (time, type,
// description, sequence number) in "restore_points.db" of the machine
// folder, shared by every process on the machine, and a switchable state
// that makes System Restore unavailable or failing for tests.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/restore_points.h"
#include "platform/result.h"
#include "platform/wmi.h"

namespace vx::sim {

class Machine;

struct RestorePoint {
  int64_t sequence = 0;
  int64_t created_ms = 0;  // Unix milliseconds, UTC
  uint32_t type = platform::kApplicationInstall;
  uint32_t event_type = platform::kBeginSystemChange;  // kEndSystemChange once closed
  std::string description;
  bool open = false;  // begun, not yet ended
};

enum class RestorePointState {
  kNormal,
  kDisabled,  // System Restore is switched off: every request fails
  kFails,     // every request fails with an internal error
  kFailsEnd,  // a begin works, the end that would complete the point fails
  kMissing,   // the client library is missing
};

// "normal", "disabled", "fails", "fails-end", "missing".
std::string_view RestorePointStateName(RestorePointState state);
bool ParseRestorePointState(std::string_view name, RestorePointState& state);

// The policy value that switches System Restore off (HKLM, REG_DWORD).
inline constexpr std::string_view kSystemRestorePolicyKey =
    "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\SystemRestore";
inline constexpr std::string_view kDisableSrValue = "DisableSR";

class RestorePointStore {
 public:
  explicit RestorePointStore(Machine& machine) : machine_(machine) {}

  // Oldest first.
  Result<std::vector<RestorePoint>> List();
  Result<RestorePointState> State();
  Status SetState(RestorePointState state);
  // A completed point made at created_ms, as if made back then (tests and
  // vxsim age the store this way); returns its sequence number.
  Result<int64_t> Add(int64_t created_ms, uint32_t type, std::string_view description);

  // SRSetRestorePoint on this machine. A begin opens a point; its end
  // completes it, or with kCancelledOperation marks it cancelled (Windows
  // keeps such points with type 13). Fails with kErrorServiceDisabled when
  // the state or the "DisableSR" policy switches System Restore off.
  Status Request(const platform::RestorePointRequest& request,
                 platform::RestorePointStatus& status);

  // The WMI class "SystemRestore": CreationTime, Description, EventType,
  // RestorePointType, SequenceNumber.
  platform::WmiTable SystemRestoreRows();

 private:
  Machine& machine_;
};

// "yyyymmddHHMMSS.mmmmmm+000": a UTC moment as CIM writes date-times.
std::string CimDateTime(int64_t unix_ms);

}  // namespace vx::sim

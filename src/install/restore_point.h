// System restore points: one before driver installs, at most one a day,
// and one on demand from the backup page (or the console). System Restore
// is reached through the platform seam (platform/restore_points.h); the
// newest existing point is read from WMI, else from the program's record.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vx {

// The program's record of the last point it made: HKLM, REG_BINARY 8 bytes
// holding a local date-time.
inline constexpr std::string_view kRestorePointRecordKey =
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\DriverSettings";
inline constexpr std::string_view kLastRestorePointValue = "LastRestorePoint";
// The administrator's switch that turns System Restore off (HKLM, REG_DWORD).
inline constexpr std::string_view kSystemRestorePolicyKey =
    "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\SystemRestore";
inline constexpr std::string_view kDisableSrValue = "DisableSR";

inline constexpr std::string_view kInstallRestorePointDescription = "Restore point";
inline constexpr std::string_view kOnDemandRestorePointDescription = "Vantrix restore point";

// Date-time of the newest restore point in local time; 0 when none is
// found. Cancelled points (type 13) do not count.
double LastRestorePointTime();
// True when the newest restore point is more than a day old, or none is
// known, or it lies in the future (the clock was set back).
bool AllowCreateRestorePoint();
// True when a point was created or none was needed; false when System
// Restore refused. With "c:\debug.pc" present nothing is made and nothing
// is recorded.
bool CreateRestorePoint();
// True when System Restore accepted a begin and its end (or the debug
// marker skipped the request).
bool CreateRestorePointReal();

// The on-demand button, without its window.
enum class OnDemandRestorePoint { kDisabled, kCreated, kNotCreated };
struct OnDemandResult {
  OnDemandRestorePoint outcome = OnDemandRestorePoint::kNotCreated;
  int64_t sequence = 0;  // of the created point
  uint32_t error = 0;    // System Restore's or the loader's code when not created
};
// True when the "DisableSR" policy switches System Restore off.
bool IsSystemRestoreDisabledByPolicy();
// Checks the policy, then asks System Restore for a point described as
// kOnDemandRestorePointDescription. Writes no record.
OnDemandResult CreateRestorePointOnDemand();

// A language-file text: section, key and the English default.
struct LocalizedText {
  std::string_view section;
  std::string_view key;
  std::string_view default_text;
};
inline constexpr LocalizedText kCreatingRestorePointText{"Panel3", "CreatingSRP",
                                                         "Creating system restore point"};
// What the button shows for an outcome.
LocalizedText OnDemandRestorePointMessage(OnDemandRestorePoint outcome);

// --- Pieces, exposed for their tests --------------------------------------

// The request's description field: the low byte of each UTF-16 unit of the
// text, at most 63 of them.
std::string RestorePointDescriptionField(std::string_view utf8);
// A CIM date-time ("yyyymmddHHMMSS.mmmmmm+UUU") as a UTC date-time. Fields
// that are not all digits count as 0; an offset suffix, when present, is
// taken off (Windows writes "+000" for the UTC times of restore points).
enum class CimTimeStatus { kOk, kTooShort, kInvalidDate };
CimTimeStatus CimDateTimeToUtc(std::string_view text, double& utc);

}  // namespace vx

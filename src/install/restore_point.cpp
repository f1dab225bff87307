/*
 * Decides when a restore point is due and asks System Restore to make one. LastRestorePointTime
 * takes the newest point WMI lists and falls back to the program's registry record only when WMI
 * yields 0. AllowCreateRestorePoint compares that time with now. CreateRestorePoint makes the
 * point through SetRestorePointPair and then writes now into the record, which is what holds off
 * the next point for a day. The on-demand path checks the policy switch, runs the same
 * begin-and-end pair without logging and writes no record.
 */
#include "install/restore_point.h"

#include <chrono>
#include <cmath>
#include <cstring>
#include <exception>
#include <filesystem>
#include <vector>

#include "base/civil_date.h"
#include "base/text.h"
#include "common/date_time.h"
#include "common/locale_format.h"
#include "common/logger.h"
#include "common/settings.h"
#include "platform/platform.h"
#include "platform/restore_points.h"
#include "platform/wmi.h"

namespace vx {

namespace {

using platform::RegRoot;

// While this file exists, no restore point is requested and, in CreateRestorePoint, no record is
// written.
constexpr std::string_view kDebugMarker = "c:\\debug.pc";
// Compared as text because every WMI cell arrives as a string; rows of this type are skipped when
// the newest point is picked.
constexpr std::string_view kCancelledType = "13";
// Keeps the copied description one character short of the platform's description size.
constexpr size_t kMaxDescriptionChars = platform::kRestorePointDescriptionSize - 1;

// Texts the log and the button use; the button's are language-file texts.
constexpr LocalizedText kCreatedText{"Panel3", "SRPMessage1",
                                     "System restore point successfully created!"};
constexpr LocalizedText kNotCreatedText{"Panel3", "SRPMessage2",
                                        "System restore point not created!"};
constexpr LocalizedText kDisabledText{"Panel3", "SRPMessage3",
                                      "System restore point function is disabled!"};

std::string DateTimeText(double date_time) {
  platform::LocalTime t;
  // When the conversion fails, the raw number is logged instead of a formatted date.
  if (!LocalTimeFromDateTime(date_time, t)) return std::to_string(date_time);
  return FormatDateTimeText(t, LocaleOrDefault());
}

// Minutes to add to local time to get UTC, as GetTimeZoneInformation's
// Bias plus the bias of the season in force.
int TimeZoneBiasMinutes() { return -platform::Sys().Locale().utc_offset_minutes; }

// The whole field as a number; a field with any other character counts as 0.
int FieldNumber(std::string_view text, size_t pos, size_t len) {
  // "0412" gives 412 and "04x2" gives 0; an empty field also gives 0, which the date checks then
  // reject for year, month and day.
  int value = 0;
  for (char c : text.substr(pos, len)) {
    if (c < '0' || c > '9') return 0;
    value = value * 10 + (c - '0');
  }
  return value;
}

int DaysInMonth(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // Gregorian rule: century years are leap only when divisible by 400, so 1900 is not and 2000 is.
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  // Callers must check month is 1 to 12 first, or the index leaves the table.
  return month == 2 && leap ? 29 : kDays[month - 1];
}

// The newest point WMI lists, in local time; 0 when there is none or WMI
// cannot tell.
double NewestWmiRestorePoint() {
  const platform::WmiTable table =
      platform::WmiQuery("", "root\\default", "SELECT * FROM SystemRestore");
  if (table.error.size() > 1) {
    LogError("LastRestorePointTime", table.error);
    return 0;
  }
  if (table.Instances() == 0) return 0;
  // Row 0 holds the column names and data rows start at 1; the columns are found by name,
  // case-insensitively.
  const std::vector<std::string>& names = table.rows.front();
  int time_col = -1, type_col = -1;
  for (size_t i = 0; i < names.size(); ++i) {
    if (SameText(names[i], "CreationTime")) time_col = static_cast<int>(i);
    if (SameText(names[i], "RestorePointType")) type_col = static_cast<int>(i);
  }
  if (time_col < 0) {
    LogError("LastRestorePointTime", "CreationTime not found");
    return 0;
  }
  const double bias_days = TimeZoneBiasMinutes() / 1440.0;
  double newest = 0;
  for (size_t r = 1; r < table.rows.size(); ++r) {
    const std::vector<std::string>& row = table.rows[r];
    // A short row yields an empty cell, which CimDateTimeToUtc rejects as too short, so that row
    // is skipped.
    auto cell = [&](int col) {
      return col < static_cast<int>(row.size()) ? row[col] : std::string();
    };
    // Without a type column nothing is filtered and every row competes.
    if (type_col >= 0 && cell(type_col) == kCancelledType) continue;
    const std::string created = cell(time_col);
    double utc = 0;
    switch (CimDateTimeToUtc(created, utc)) {
      case CimTimeStatus::kTooShort:
        LogError("LastRestorePointTime", "CreationTime incorrect", created);
        continue;
      case CimTimeStatus::kInvalidDate:
        LogError("LastRestorePointTime", "CreationTime incorrect 2", created);
        continue;
      case CimTimeStatus::kOk:
        break;
    }
    // The bias is the negated UTC offset, so at UTC+2 it is -120 minutes and this adds 120/1440
    // days (two hours).
    const double local = utc - bias_days;
    if (local > newest) newest = local;
  }
  return newest;
}

// The program's own record; 0 when it is missing or unusable.
double RecordedRestorePoint() {
  // Checked first so that a missing key returns 0 without an error in the log.
  if (!RegKeyExists(RegRoot::kLocalMachine, kRestorePointRecordKey)) return 0;
  auto key = platform::Reg().OpenKey(RegRoot::kLocalMachine, kRestorePointRecordKey, false);
  if (!key) {
    LogError("LastRestorePointTime", "OpenKey fail", kRestorePointRecordKey, key.error());
    return 0;
  }
  auto value = (*key)->QueryValue(kLastRestorePointValue);
  if (!value) return 0;
  // Anything but the 8 raw bytes of a date-time is not ours to interpret.
  double recorded = 0;
  // The record must be exactly the 8 bytes CreateRestorePoint writes.
  if (value->type != platform::kRegBinary || value->data.size() != sizeof recorded) {
    LogError(
        "LastRestorePointTime", "LastRestorePoint incorrect",
        "type " + std::to_string(value->type) + ", size " + std::to_string(value->data.size()));
    return 0;
  }
  std::memcpy(&recorded, value->data.data(), sizeof recorded);
  // A NaN or infinite record reads as "no point", so it cannot poison the date comparisons.
  return std::isfinite(recorded) ? recorded : 0;
}

enum class RealOutcome { kCreated, kFailed, kDebugSkipped };

struct PairResult {
  bool ok = false;
  int64_t sequence = 0;
  uint32_t error = 0;
};

platform::RestorePointRequest Request(uint32_t event_type, uint32_t type, int64_t sequence,
                                      std::string_view description) {
  platform::RestorePointRequest r;
  r.event_type = event_type;
  r.restore_point_type = type;
  r.sequence = sequence;
  r.description = RestorePointDescriptionField(description);
  return r;
}

// Begin and end of one system change. An end that fails leaves the change
// begun; it is closed as cancelled, so System Restore is not left waiting
// for an end that never comes. log=false keeps the button's run silent.
PairResult SetRestorePointPair(std::string_view description, bool log) {
  constexpr std::string_view kTag = "CreateRestorePointReal";
  PairResult result;
  auto client = platform::LoadRestorePointClient();
  if (!client) {
    result.error = client.error();
    if (log) LogError(kTag, "SrClient.dll not loaded", {}, result.error);
    return result;
  }
  using Clock = std::chrono::steady_clock;
  auto ms_since = [](Clock::time_point from) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - from).count();
  };
  platform::RestorePointStatus begun;
  const auto begin_start = Clock::now();
  const Status begin = (*client)->SetRestorePoint(
      Request(platform::kBeginSystemChange, platform::kApplicationInstall, 0, description), begun);
  const auto begin_ms = ms_since(begin_start);
  // Nothing was begun, so there is nothing to cancel.
  if (begin != kErrorSuccess) {
    result.error = begin;
    if (log) {
      LogError(kTag, "SRSetRestorePoint 2 fail", {}, begin);
      LogMessage(kTag, "SRSetRestorePoint took " + std::to_string(begin_ms) + " ms");
    }
    return result;
  }
  platform::RestorePointStatus ended;
  const auto end_start = Clock::now();
  const Status end =
      (*client)->SetRestorePoint(Request(platform::kEndSystemChange, platform::kApplicationInstall,
                                         begun.sequence, description),
                                 ended);
  const auto end_ms = ms_since(end_start);
  // Both durations are logged before the end's status is checked, so a failed end still shows its
  // timing.
  if (log) {
    LogMessage(kTag, "SRSetRestorePoint took " + std::to_string(begin_ms) + " ms to begin, " +
                         std::to_string(end_ms) + " ms to end");
  }
  if (end != kErrorSuccess) {
    result.error = end;
    if (log) LogError(kTag, "SRSetRestorePoint 1 fail", {}, end);
    platform::RestorePointStatus cancelled;
    const Status cancel = (*client)->SetRestorePoint(
        Request(platform::kEndSystemChange, platform::kCancelledOperation, begun.sequence,
                description),
        cancelled);
    // A failed cancel is only logged; result.error keeps the end's code.
    if (cancel != kErrorSuccess && log)
      LogError(kTag, "SRSetRestorePoint cancel fail", std::to_string(begun.sequence), cancel);
    return result;
  }
  result.ok = true;
  result.sequence = begun.sequence;
  return result;
}

bool DebugMarkerExists() {
  std::error_code ec;
  // The error_code overload makes a failed check count as "no marker" instead of throwing.
  return std::filesystem::exists(platform::Sys().HostPath(kDebugMarker), ec);
}

RealOutcome CreateRestorePointOutcome() {
  if (DebugMarkerExists()) {
    LogMessage("CreateRestorePointReal", "c:\\debug.pc exists, no restore point is made");
    return RealOutcome::kDebugSkipped;
  }
  return SetRestorePointPair(kInstallRestorePointDescription, true).ok ? RealOutcome::kCreated
                                                                       : RealOutcome::kFailed;
}

}  // namespace

CimTimeStatus CimDateTimeToUtc(std::string_view text, double& utc) {
  utc = 0;
  // Twenty characters cover the date, the time and the dot that follows them.
  if (text.size() < 20) return CimTimeStatus::kTooShort;
  const int year = FieldNumber(text, 0, 4), month = FieldNumber(text, 4, 2),
            day = FieldNumber(text, 6, 2), hour = FieldNumber(text, 8, 2),
            minute = FieldNumber(text, 10, 2), second = FieldNumber(text, 12, 2);
  // Non-digit fields read as 0, which fails the year, month and day checks; hour, minute and
  // second never go below 0, and a non-digit one is taken as 0.
  if (year < 1 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month) ||
      hour > 23 || minute > 59 || second > 59)
    return CimTimeStatus::kInvalidDate;
  // The time of day becomes a fraction of a day: 12:00:00 is 43200/86400 = 0.5.
  utc = static_cast<double>(DaysFromCivil(year, month, day)) + kUnixEpochDays +
        (hour * 3600 + minute * 60 + second) / 86400.0;
  // "+UUU" / "-UUU": minutes the written time is ahead of UTC.
  if (text.size() >= 25 && (text[21] == '+' || text[21] == '-')) {
    const std::string_view digits = text.substr(22, 3);
    bool all_digits = true;
    for (char c : digits) all_digits &= c >= '0' && c <= '9';
    // An offset containing a non-digit is ignored, and the time is taken as already UTC.
    if (all_digits) {
      const int offset = FieldNumber(text, 22, 3) * (text[21] == '-' ? -1 : 1);
      utc -= offset / 1440.0;
    }
  }
  return CimTimeStatus::kOk;
}

std::string RestorePointDescriptionField(std::string_view utf8) {
  const std::u16string wide = Utf8ToUtf16(utf8);
  std::string field;
  for (char16_t unit : wide) {
    // The length is checked before appending, so the field never exceeds kMaxDescriptionChars.
    if (field.size() == kMaxDescriptionChars) break;
    // U+00E9 keeps its byte 0xE9, while U+20AC becomes 0xAC; each half of a surrogate pair becomes
    // its own byte.
    field += static_cast<char>(unit & 0xFF);
  }
  return field;
}

double LastRestorePointTime() {
  try {
    double newest = NewestWmiRestorePoint();
    // The record is consulted only when WMI finds no usable point or fails.
    if (newest == 0) newest = RecordedRestorePoint();
    return newest;
  } catch (const std::exception& e) {
    LogError("LastRestorePointTime", "Common error", e.what());
    return 0;
  }
}

bool AllowCreateRestorePoint() {
  try {
    const double last = LastRestorePointTime();
    const double now = NowDateTime();
    // A point "made" after now means the clock was set back since; keeping
    // to it could block restore points for as long as the clock jumped.
    const bool allow = last == 0 || now - last > 1.0 || last > now;
    LogMessage("AllowCreateRestorePoint", std::string(allow ? "Allow, it was created: "
                                                            : "Forbid, it was created recently: ") +
                                              DateTimeText(last));
    return allow;
  } catch (const std::exception& e) {
    LogError("AllowCreateRestorePoint", "Common error", e.what());
    // When the check itself fails, a point is allowed rather than skipped.
    return true;
  }
}

bool CreateRestorePointReal() {
  try {
    // A debug-marker skip counts as success, as the header promises.
    return CreateRestorePointOutcome() != RealOutcome::kFailed;
  } catch (const std::exception& e) {
    LogError("CreateRestorePointReal", "Common error", e.what());
    return false;
  }
}

bool CreateRestorePoint() {
  try {
    // A recent point means none is needed, which counts as success.
    if (!AllowCreateRestorePoint()) return true;
    const RealOutcome outcome = CreateRestorePointOutcome();
    if (outcome == RealOutcome::kFailed) return false;
    // Nothing was made in debug mode, so nothing may be recorded: the
    // record would hold off real points for a day.
    if (outcome == RealOutcome::kDebugSkipped) return true;
    LogMessage("CreateRestorePoint", "success");
    // NowDateTime's local date-time is stored as its 8 raw bytes, the shape RecordedRestorePoint
    // accepts.
    double now = NowDateTime();
    std::string bytes(sizeof now, '\0');
    std::memcpy(bytes.data(), &now, sizeof now);
    auto key = platform::Reg().CreateKey(RegRoot::kLocalMachine, kRestorePointRecordKey);
    const Status written =
        key ? (*key)->SetValue(kLastRestorePointValue, {platform::kRegBinary, bytes}) : key.error();
    if (written != kErrorSuccess)
      LogError("CreateRestorePoint", "OpenKey fail", kRestorePointRecordKey, written);
    // The point exists even if the record could not be written, so the result stays true.
    return true;
  } catch (const std::exception& e) {
    LogError("CreateRestorePoint", "Common error", e.what());
    return false;
  }
}

bool IsSystemRestoreDisabledByPolicy() {
  return RegReadBool(RegRoot::kLocalMachine, kSystemRestorePolicyKey, kDisableSrValue);
}

OnDemandResult CreateRestorePointOnDemand() {
  OnDemandResult result;
  try {
    // The policy is read before System Restore is loaded, so a disabled system never gets a
    // request.
    if (IsSystemRestoreDisabledByPolicy()) {
      result.outcome = OnDemandRestorePoint::kDisabled;
      return result;
    }
    const PairResult pair = SetRestorePointPair(kOnDemandRestorePointDescription, false);
    result.outcome = pair.ok ? OnDemandRestorePoint::kCreated : OnDemandRestorePoint::kNotCreated;
    result.sequence = pair.sequence;
    result.error = pair.error;
  } catch (...) {
    // Any exception reports "not created"; sequence and error stay as they were when it was
    // thrown.
    result.outcome = OnDemandRestorePoint::kNotCreated;
  }
  return result;
}

LocalizedText OnDemandRestorePointMessage(OnDemandRestorePoint outcome) {
  switch (outcome) {
    case OnDemandRestorePoint::kDisabled:
      return kDisabledText;
    case OnDemandRestorePoint::kCreated:
      return kCreatedText;
    case OnDemandRestorePoint::kNotCreated:
      // Falls through to the not-created text, which also covers any value outside the three
      // listed.
      break;
  }
  return kNotCreatedText;
}

}  // namespace vx

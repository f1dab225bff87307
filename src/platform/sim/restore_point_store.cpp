/*
 * Keeps the simulated machine's restore points and switchable state in an SQLite file in the
 * machine folder. Every public method opens a fresh connection through OpenDb, so calls from
 * several processes meet only in the file and its locks. Request checks the state and the
 * DisableSR policy, then either inserts an open point through Begin or closes one through End. Add
 * inserts an already closed point, and SystemRestoreRows formats List's points as WMI rows.
 */
#include "platform/sim/restore_point_store.h"

#include <sqlite3.h>

#include <array>
#include <chrono>
#include <cstdio>

#include "base/civil_date.h"
#include "platform/registry.h"
#include "platform/sim/machine.h"
#include "platform/sqlite_db.h"

namespace vx::sim {

namespace {

using platform::RestorePointRequest;
using platform::RestorePointStatus;

constexpr const char* kStoreFile = "restore_points.db";

// AUTOINCREMENT keeps sequence numbers rising and never reused, even after rows are deleted; open
// is 1 from a begin until its end. State() and SetState() use only the state row named 'state'.
constexpr const char* kSchema = R"(
CREATE TABLE IF NOT EXISTS points(sequence INTEGER PRIMARY KEY AUTOINCREMENT,
  created_ms INTEGER NOT NULL, type INTEGER NOT NULL, event_type INTEGER NOT NULL,
  description TEXT NOT NULL, open INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS state(name TEXT PRIMARY KEY, value TEXT NOT NULL);
)";

constexpr std::array<std::pair<RestorePointState, std::string_view>, 5> kStateNames{{
    {RestorePointState::kNormal, "normal"},
    {RestorePointState::kDisabled, "disabled"},
    {RestorePointState::kFails, "fails"},
    {RestorePointState::kFailsEnd, "fails-end"},
    {RestorePointState::kMissing, "missing"},
}};

// Every call opens its own connection: several processes share the file.
bool OpenDb(Machine& m, SqliteDb& db) {
  if (db.Open(m.dir() / kStoreFile) != SQLITE_OK) return false;
  // Lets a connection wait for a lock held by another process instead of failing at once with
  // SQLITE_BUSY.
  db.SetBusyTimeout(30000);
  return db.Exec(kSchema) == SQLITE_OK;
}

int64_t NowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// What System Restore keeps of a description: the single-byte characters
// up to the terminator, at most the field's size less the terminator.
std::string FieldText(const std::string& description) {
  // Text after an embedded NUL is dropped, so "Setup\0junk" keeps "Setup"; a result as long as the
  // field or longer is cut to one less than the field size.
  std::string text = description.substr(0, description.find('\0'));
  if (text.size() >= platform::kRestorePointDescriptionSize)
    text.resize(platform::kRestorePointDescriptionSize - 1);
  return text;
}

bool PolicyDisables(Machine& m) {
  auto v = platform::ReadRegDword(m.Reg(), platform::RegRoot::kLocalMachine,
                                  kSystemRestorePolicyKey, kDisableSrValue);
  // A missing value or a failed read counts as not disabled; any nonzero DWORD disables.
  return v.ok() && *v != 0;
}

// The caller wraps this in a transaction; LastInsertId reads this connection's insert, which is
// the new point's sequence number.
Status Begin(SqliteDb& db, const RestorePointRequest& request, RestorePointStatus& status) {
  auto add = db.Prepare(
      "INSERT INTO points(created_ms, type, event_type, description, open) "
      "VALUES(?1, ?2, ?3, ?4, 1)");
  add.Bind(1, NowMs())
      .Bind(2, int64_t{request.restore_point_type})
      .Bind(3, int64_t{platform::kBeginSystemChange})
      .Bind(4, FieldText(request.description));
  if (add.Run() != SQLITE_DONE) return kErrorInternalError;
  status.sequence = db.LastInsertId();
  return kErrorSuccess;
}

Status End(SqliteDb& db, const RestorePointRequest& request, RestorePointState state,
           RestorePointStatus& status) {
  status.sequence = request.sequence;
  auto q = db.Prepare("SELECT open FROM points WHERE sequence = ?1");
  q.Bind(1, request.sequence);
  // An unknown sequence, or a point already ended, fails, so a second end for the same begin
  // returns kErrorInvalidData.
  if (!q.Step() || q.Int(0) == 0) return kErrorInvalidData;  // no such begun change
  const bool cancel = request.restore_point_type == platform::kCancelledOperation;
  // Under kFailsEnd a normal end fails and leaves the point open, while a cancelling end still
  // goes through; a bad sequence is reported before this.
  if (state == RestorePointState::kFailsEnd && !cancel) return kErrorInternalError;
  // ?3 chooses whether type becomes kCancelledOperation; otherwise the type given at the begin
  // stays.
  auto close = db.Prepare(
      "UPDATE points SET open = 0, event_type = ?2, "
      "type = CASE WHEN ?3 THEN ?4 ELSE type END WHERE sequence = ?1");
  close.Bind(1, request.sequence)
      .Bind(2, int64_t{platform::kEndSystemChange})
      .Bind(3, int64_t{cancel ? 1 : 0})
      .Bind(4, int64_t{platform::kCancelledOperation});
  return close.Run() == SQLITE_DONE ? kErrorSuccess : kErrorInternalError;
}

}  // namespace

std::string_view RestorePointStateName(RestorePointState state) {
  for (const auto& [s, name] : kStateNames)
    if (s == state) return name;
  return "normal";
}

bool ParseRestorePointState(std::string_view name, RestorePointState& state) {
  for (const auto& [s, n] : kStateNames) {
    if (n == name) {
      state = s;
      return true;
    }
  }
  return false;
}

Result<std::vector<RestorePoint>> RestorePointStore::List() {
  using R = Result<std::vector<RestorePoint>>;
  SqliteDb db;
  if (!OpenDb(machine_, db)) return R::Fail(kErrorBadDbFormat);
  auto q = db.Prepare(
      "SELECT sequence, created_ms, type, event_type, description, open FROM points "
      "ORDER BY sequence");
  std::vector<RestorePoint> points;
  while (q.Step()) {
    points.push_back({q.Int(0), q.Int(1), static_cast<uint32_t>(q.Int(2)),
                      static_cast<uint32_t>(q.Int(3)), q.Text(4), q.Int(5) != 0});
  }
  return points;
}

Result<RestorePointState> RestorePointStore::State() {
  SqliteDb db;
  if (!OpenDb(machine_, db)) return Result<RestorePointState>::Fail(kErrorBadDbFormat);
  auto q = db.Prepare("SELECT value FROM state WHERE name = 'state'");
  RestorePointState state = RestorePointState::kNormal;
  // No row, or text that is not a known name, both leave kNormal.
  if (q.Step()) ParseRestorePointState(q.Text(0), state);
  return state;
}

Status RestorePointStore::SetState(RestorePointState state) {
  SqliteDb db;
  if (!OpenDb(machine_, db)) return kErrorBadDbFormat;
  auto put = db.Prepare("INSERT OR REPLACE INTO state(name, value) VALUES('state', ?1)");
  put.Bind(1, RestorePointStateName(state));
  return put.Run() == SQLITE_DONE ? kErrorSuccess : kErrorWriteFault;
}

// The row is written with open 0 and an end event, so it lists as a completed point dated
// created_ms rather than now.
Result<int64_t> RestorePointStore::Add(int64_t created_ms, uint32_t type,
                                       std::string_view description) {
  SqliteDb db;
  if (!OpenDb(machine_, db)) return Result<int64_t>::Fail(kErrorBadDbFormat);
  auto add = db.Prepare(
      "INSERT INTO points(created_ms, type, event_type, description, open) "
      "VALUES(?1, ?2, ?3, ?4, 0)");
  add.Bind(1, created_ms)
      .Bind(2, int64_t{type})
      .Bind(3, int64_t{platform::kEndSystemChange})
      .Bind(4, FieldText(std::string(description)));
  if (add.Run() != SQLITE_DONE) return Result<int64_t>::Fail(kErrorWriteFault);
  return db.LastInsertId();
}

Status RestorePointStore::Request(const RestorePointRequest& request, RestorePointStatus& status) {
  // Status is cleared first so a failed request returns zeroed fields; status.status always
  // mirrors the return value.
  status = {};
  Status result = kErrorSuccess;
  SqliteDb db;
  // State() opens its own connection before this one; failure of either is reported as an internal
  // error.
  auto state = State();
  // The disabled checks come before kFails, so a disabled state or policy gives
  // kErrorServiceDisabled; kMissing and kFailsEnd let a begin through.
  if (!state || !OpenDb(machine_, db)) {
    result = kErrorInternalError;
  } else if (*state == RestorePointState::kDisabled || PolicyDisables(machine_)) {
    result = kErrorServiceDisabled;
  } else if (*state == RestorePointState::kFails) {
    result = kErrorInternalError;
  } else if (request.event_type == platform::kBeginSystemChange) {
    // One transaction: the new row and its sequence number belong together
    // when several processes ask at once.
    db.Exec("BEGIN IMMEDIATE");
    result = Begin(db, request, status);
    db.Exec(result == kErrorSuccess ? "COMMIT" : "ROLLBACK");
  } else if (request.event_type == platform::kEndSystemChange) {
    // An end is a single UPDATE and runs without an explicit transaction.
    result = End(db, request, *state, status);
  } else {
    result = kErrorInvalidParameter;
  }
  status.status = result;
  return result;
}

platform::WmiTable RestorePointStore::SystemRestoreRows() {
  platform::WmiTable table;
  auto points = List();
  // An unreadable store gives a table with only the error text and no header row; otherwise the
  // header row comes first.
  if (!points) {
    table.error = "ExecQuery fail: the restore point store cannot be read";
    return table;
  }
  table.rows.push_back(
      {"CreationTime", "Description", "EventType", "RestorePointType", "SequenceNumber"});
  for (const RestorePoint& p : *points) {
    table.rows.push_back({CimDateTime(p.created_ms), p.description, std::to_string(p.event_type),
                          std::to_string(p.type), std::to_string(p.sequence)});
  }
  return table;
}

std::string CimDateTime(int64_t unix_ms) {
  constexpr int64_t kDayMs = 86400000;
  // Floor division puts times before 1970 on the previous day: -1 ms gives days -1 and rest
  // 86399999, which prints as 23:59:59.999.
  int64_t days = unix_ms >= 0 ? unix_ms / kDayMs : -((-unix_ms + kDayMs - 1) / kDayMs);
  int64_t rest = unix_ms - days * kDayMs;
  CivilDay d = CivilFromDays(days);
  char text[40];
  // The fraction field is milliseconds times 1000, so its last three digits are always 000: 1500
  // ms into a day prints the time as 000001.500000.
  std::snprintf(text, sizeof text, "%04d%02d%02d%02d%02d%02d.%06d+000", d.year, d.month, d.day,
                static_cast<int>(rest / 3600000), static_cast<int>(rest / 60000 % 60),
                static_cast<int>(rest / 1000 % 60), static_cast<int>(rest % 1000) * 1000);
  return text;
}

}  // namespace vx::sim

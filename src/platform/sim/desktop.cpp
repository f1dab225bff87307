/*
 * Simulates the Windows desktop of a simulated machine in one SQLite file, desktop.db in the
 * machine's directory, which every process of that machine opens. It holds windows, registered
 * messages, posted messages, started programs, requests, placement, look, process records and
 * named session values. Each Desktop method binds a DbRef to the calling thread's cached
 * connection through OpenDb and then runs its statements. Window reads go through LiveWindow,
 * which deletes the windows row of a window whose process has ended. The vx::platform functions at
 * the end find the current machine and forward to a temporary Desktop, answering 0, false or
 * kErrorInvalidParameter when there is none.
 */
#include "platform/sim/desktop.h"

#include <signal.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <mutex>
#include <optional>
#include <set>

#include "base/text.h"
#include "platform/sim/machine.h"
#include "platform/sqlite_db.h"

namespace vx::sim {

using platform::WindowId;

namespace {

// Joined to the machine's directory by SharedDb, so each machine has its own desktop.
constexpr const char* kDesktopFile = "desktop.db";
// Windows hands out registered message numbers from this range only.
constexpr int64_t kFirstRegistered = 0xC000;
// RegisterMessage answers 0 for a stored id above this, although the row stays in the table.
constexpr int64_t kLastRegistered = 0xFFFF;

// Run on every new connection; IF NOT EXISTS makes it harmless on an existing file. messages.id is
// chosen by RegisterMessage, while AUTOINCREMENT on the other tables keeps SQLite from handing out
// an id again after its row is deleted, so a closed window's id is not reused.
constexpr const char* kSchema = R"(
CREATE TABLE IF NOT EXISTS messages(id INTEGER PRIMARY KEY, name TEXT NOT NULL,
  folded TEXT NOT NULL UNIQUE);
CREATE TABLE IF NOT EXISTS windows(id INTEGER PRIMARY KEY AUTOINCREMENT, class TEXT NOT NULL,
  title TEXT NOT NULL, pid INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS posted(seq INTEGER PRIMARY KEY AUTOINCREMENT, window INTEGER NOT NULL,
  class TEXT NOT NULL, title TEXT NOT NULL, message INTEGER NOT NULL, wparam INTEGER NOT NULL,
  lparam INTEGER NOT NULL, sender INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS started(seq INTEGER PRIMARY KEY AUTOINCREMENT, program TEXT NOT NULL,
  args TEXT NOT NULL, pid INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS requests(seq INTEGER PRIMARY KEY AUTOINCREMENT, kind TEXT NOT NULL,
  detail TEXT NOT NULL, pid INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS placement(window INTEGER PRIMARY KEY, left INTEGER NOT NULL,
  top INTEGER NOT NULL, right INTEGER NOT NULL, bottom INTEGER NOT NULL, show INTEGER NOT NULL,
  topmost INTEGER NOT NULL, z INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS look(window INTEGER PRIMARY KEY, visible INTEGER NOT NULL,
  exstyle INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS processes(seq INTEGER PRIMARY KEY AUTOINCREMENT, pid INTEGER NOT NULL,
  program TEXT NOT NULL, creator INTEGER NOT NULL, start_ms INTEGER NOT NULL,
  ticks INTEGER NOT NULL);
CREATE INDEX IF NOT EXISTS processes_pid ON processes(pid);
CREATE TABLE IF NOT EXISTS session(name TEXT PRIMARY KEY, value INTEGER NOT NULL,
  pid INTEGER NOT NULL);
)";
// Window state lives in its own table rather than in more columns of
// windows, so a desktop.db written before it existed still opens.

// Every call opens its own connection: several processes share the file and
// a call is rare enough that a lasting connection would buy nothing.
// One connection per thread, to the desktop last used: the installer waits
// ask about processes and windows several times a second, and a fresh
// connection per call (open, schema) would cost more than the question.
// SQLite's locking keeps a lasting connection current with the writes of
// other processes. A desktop.db replaced on disk gets a new connection.
struct CachedDesktop {
  // Compared with the current file path, so switching to another machine's desktop opens a new
  // connection.
  std::string path;
  // Detects a desktop.db replaced on disk under the same path.
  ino_t inode = 0;
  SqliteDb db;
  // The process table as last read, and the database's state then: the
  // data version moves with every other connection's commit, the change
  // count with this connection's own writes.
  bool processes_valid = false;
  int64_t processes_data_version = 0;
  int64_t processes_changes = 0;
  Desktop::ProcessTable processes;
};

// Each thread gets its own cache on first use, kept until the thread ends.
CachedDesktop& ThreadDesktop() {
  thread_local CachedDesktop cached;
  return cached;
}

// Reuses the thread's connection only if it is open, the file still exists and both path and inode
// match; otherwise starts over. Answers nullptr when open or schema fails, and each OpenDb caller
// then reports its failure value.
SqliteDb* SharedDb(Machine& m) {
  CachedDesktop& cached = ThreadDesktop();
  const std::filesystem::path file = m.dir() / kDesktopFile;
  struct stat st {};
  if (cached.db.is_open() && ::stat(file.c_str(), &st) == 0 && cached.path == file.string() &&
      cached.inode == st.st_ino)
    return &cached.db;
  // Resetting the whole struct also clears processes_valid, so ProcessesCached rereads after a
  // reconnect.
  cached = CachedDesktop{};
  if (cached.db.Open(file) != SQLITE_OK) return nullptr;
  // Waits up to 30 seconds for another process's lock instead of failing at once with SQLITE_BUSY.
  cached.db.SetBusyTimeout(30000);
  // The stat comes after Open and the schema because the file may not have existed before Open
  // created it.
  if (cached.db.Exec(kSchema) != SQLITE_OK || ::stat(file.c_str(), &st) != 0) {
    cached.db.Close();
    return nullptr;
  }
  cached.path = file.string();
  cached.inode = st.st_ino;
  return &cached.db;
}

// What each call works through: the thread's connection.
class DbRef {
 public:
  // Callers must check this result: the members below dereference db_ without a null test.
  bool Bind(SqliteDb* db) { return (db_ = db) != nullptr; }
  operator SqliteDb&() { return *db_; }  // NOLINT: passed on as the connection
  int Exec(std::string_view sql) { return db_->Exec(sql); }
  SqliteStatement Prepare(std::string_view sql) { return db_->Prepare(sql); }
  // Per connection, and the connection belongs to this thread, so this is the id of this thread's
  // own last insert.
  int64_t LastInsertId() const { return db_->LastInsertId(); }
  int Changes() const { return db_->Changes(); }

 private:
  SqliteDb* db_ = nullptr;
};

bool OpenDb(Machine& m, DbRef& db) { return db.Bind(SharedDb(m)); }

// An ended process that nobody has reaped yet (an orphan of a parent that
// never waits) is gone for Windows, and so are its windows.
bool ProcessAlive(int64_t pid) {
  // Nonpositive pids, such as the -1 of an announced process, are never probed and count as alive.
  if (pid <= 0) return true;
  // Signal 0 only probes for the process; EPERM means it exists under another user, so it counts
  // as alive.
  if (kill(static_cast<pid_t>(pid), 0) != 0 && errno != EPERM) return false;
  std::string stat;
  // An unreadable stat file counts as alive.
  if (!ReadWholeFile("/proc/" + std::to_string(pid) + "/stat", stat)) return true;
  auto close = stat.rfind(')');
  // The state letter follows ") " after the command name, and rfind skips any ')' inside the name:
  // in "7 (a) b) Z 1" the last ')' is followed by " Z", a zombie. Text too short to hold a state
  // counts as alive.
  return close == std::string::npos || close + 2 >= stat.size() || stat[close + 2] != 'Z';
}

struct WindowRow {
  WindowId id = 0;
  std::string window_class;
  std::string title;
};

// The live window with this id; windows of ended processes are removed on
// the way, as Windows destroys them with their process.
Result<WindowRow> LiveWindow(SqliteDb& db, WindowId id) {
  // The pid is read with the row so liveness can be judged without a second query.
  auto q = db.Prepare("SELECT class, title, pid FROM windows WHERE id = ?1");
  q.Bind(1, static_cast<int64_t>(id));
  if (!q.Step()) return Result<WindowRow>::Fail(kErrorInvalidHandle);
  WindowRow row{id, q.Text(0), q.Text(1)};
  if (!ProcessAlive(q.Int(2))) {
    // Only the windows row goes; its placement and look rows stay until CloseWindow is called for
    // that id.
    auto del = db.Prepare("DELETE FROM windows WHERE id = ?1");
    del.Bind(1, static_cast<int64_t>(id)).Run();
    return Result<WindowRow>::Fail(kErrorInvalidHandle);
  }
  return row;
}

// The row every placement change starts from.
void EnsurePlacement(SqliteDb& db, WindowId id) {
  // INSERT OR IGNORE leaves an existing row alone; a new one gets the default rect, show 0, not
  // top-most and z 0.
  const auto& r = Desktop::kDefaultRect;
  auto add = db.Prepare(
      "INSERT OR IGNORE INTO placement(window, left, top, right, bottom, show, topmost, z) "
      "VALUES(?1, ?2, ?3, ?4, ?5, 0, 0, 0)");
  add.Bind(1, static_cast<int64_t>(id)).Bind(2, r.left).Bind(3, r.top).Bind(4, r.right)
      .Bind(5, r.bottom).Run();
}

int64_t NextZ(SqliteDb& db) {
  // One above the highest z of any window in either band, or 1 on an empty table: with z values 3
  // and 7 it returns 8.
  auto q = db.Prepare("SELECT COALESCE(MAX(z), 0) + 1 FROM placement");
  return q.Step() ? q.Int(0) : 1;
}

// Puts the window on top of its band (top-most or not), optionally moving
// it between bands.
Status Raise(SqliteDb& db, WindowId id, int top_most /* -1 keeps the band */) {
  // The row must exist first, or the UPDATE below would match nothing. ZOrder sorts by band before
  // z, so a z above windows of the other band does not move the window across bands.
  EnsurePlacement(db, id);
  int64_t z = NextZ(db);
  auto up = db.Prepare(
      "UPDATE placement SET z = ?2, topmost = CASE WHEN ?3 < 0 THEN topmost ELSE ?3 END "
      "WHERE window = ?1");
  // The CASE keeps the current band when ?3 is negative and otherwise stores 0 or 1.
  up.Bind(1, static_cast<int64_t>(id)).Bind(2, z).Bind(3, static_cast<int64_t>(top_most));
  return up.Run() == SQLITE_DONE ? kErrorSuccess : kErrorGenFailure;
}

struct SessionValue {
  int64_t value = 0;
  int64_t pid = 0;
};

// nullopt when the name has no row; callers then treat the value as unset.
std::optional<SessionValue> ReadSession(SqliteDb& db, const char* name) {
  auto q = db.Prepare("SELECT value, pid FROM session WHERE name = ?1");
  q.Bind(1, std::string(name));
  if (!q.Step()) return std::nullopt;
  return SessionValue{q.Int(0), q.Int(1)};
}

bool WriteSession(SqliteDb& db, const char* name, int64_t value) {
  // name is the primary key, so each name keeps one row, stamped with the pid of its last writer.
  auto put = db.Prepare("INSERT OR REPLACE INTO session(name, value, pid) VALUES(?1, ?2, ?3)");
  put.Bind(1, std::string(name)).Bind(2, value).Bind(3, static_cast<int64_t>(getpid()));
  return put.Run() == SQLITE_DONE;
}

void EraseSession(SqliteDb& db, const char* name) {
  auto del = db.Prepare("DELETE FROM session WHERE name = ?1");
  del.Bind(1, std::string(name)).Run();
}

// Session names: the foreground window, and the window holding the drawing lock.
constexpr const char* kForeground = "foreground";
constexpr const char* kLocked = "locked";

}  // namespace

// Names are folded to upper case and folded is UNIQUE, so "Foo" and "FOO" share one id and the
// first spelling is the one stored. The first name gets 0xC000 from the COALESCE; each new name
// gets the highest id plus one; a repeat is ignored and its existing id is read back.
uint32_t Desktop::RegisterMessage(std::string_view name) {
  DbRef db;
  // An empty name is never registered and answers 0, as does a failed connection.
  if (name.empty() || !OpenDb(machine_, db)) return 0;
  std::string folded = UpperCase(name);
  auto add = db.Prepare(
      "INSERT OR IGNORE INTO messages(id, name, folded) "
      "SELECT COALESCE(MAX(id) + 1, ?3), ?1, ?2 FROM messages");
  add.Bind(1, name).Bind(2, folded).Bind(3, kFirstRegistered).Run();
  auto q = db.Prepare("SELECT id FROM messages WHERE folded = ?1");
  q.Bind(1, folded);
  if (!q.Step()) return 0;
  int64_t id = q.Int(0);
  return id >= kFirstRegistered && id <= kLastRegistered ? static_cast<uint32_t>(id) : 0;
}

// The new window goes on top of the non-top-most band with the default rect; a failed Raise does
// not fail the open.
Result<WindowId> Desktop::OpenWindow(std::string_view window_class, std::string_view title,
                                     int64_t pid) {
  DbRef db;
  if (!OpenDb(machine_, db)) return Result<WindowId>::Fail(kErrorGenFailure);
  auto add = db.Prepare("INSERT INTO windows(class, title, pid) VALUES(?1, ?2, ?3)");
  const std::string class_text(window_class), title_text(title);
  if (add.Bind(1, class_text).Bind(2, title_text).Bind(3, pid).Run() != SQLITE_DONE)
    return Result<WindowId>::Fail(kErrorGenFailure);
  auto id = static_cast<WindowId>(db.LastInsertId());
  Raise(db, id, 0);
  return id;
}

Result<WindowId> Desktop::OpenWindow(std::string_view window_class, std::string_view title,
                                     int64_t pid, const WindowLook& look) {
  // Opens, sets the requested rect as a normal placement, and closes the window again if that
  // fails, so a half-made window is not left behind.
  auto id = OpenWindow(window_class, title, pid);
  if (!id) return id;
  if (Status s = SetPlacement(*id, {platform::WindowShow::kNormal, look.rect})) {
    CloseWindow(*id);
    return Result<WindowId>::Fail(s);
  }
  DbRef db;
  if (!OpenDb(machine_, db)) return Result<WindowId>::Fail(kErrorGenFailure);
  // REPLACE lets a later call overwrite the look; without a look row, Facts and HasWindowOf treat
  // the window as visible with extended style 0.
  auto add = db.Prepare("INSERT OR REPLACE INTO look(window, visible, exstyle) VALUES(?1, ?2, ?3)");
  add.Bind(1, static_cast<int64_t>(*id)).Bind(2, int64_t{look.visible ? 1 : 0})
      .Bind(3, static_cast<int64_t>(look.ex_style)).Run();
  return id;
}

// LiveWindow runs first so a dead process's window is removed and reported as invalid; the second
// query adds pid and look, with defaults for a missing look row.
Result<WindowFacts> Desktop::Facts(WindowId window) {
  DbRef db;
  if (!OpenDb(machine_, db)) return Result<WindowFacts>::Fail(kErrorGenFailure);
  auto row = LiveWindow(db, window);
  if (!row) return Result<WindowFacts>::Fail(kErrorInvalidWindowHandle);
  WindowFacts facts;
  facts.title = row->title;
  auto q = db.Prepare(
      "SELECT w.pid, COALESCE(l.visible, 1), COALESCE(l.exstyle, 0) FROM windows w "
      "LEFT JOIN look l ON l.window = w.id WHERE w.id = ?1");
  q.Bind(1, static_cast<int64_t>(window));
  if (!q.Step()) return Result<WindowFacts>::Fail(kErrorInvalidWindowHandle);
  facts.pid = q.Int(0);
  facts.visible = q.Int(1) != 0;
  facts.ex_style = static_cast<uint32_t>(q.Int(2));
  return facts;
}

// The row starts with pid -1, which ProcessesCached leaves out of its pid index; the returned seq
// is what CompleteProcess or DropProcess later takes.
Result<int64_t> Desktop::AnnounceProcess(const ProcessRecord& r) {
  DbRef db;
  if (!OpenDb(machine_, db)) return Result<int64_t>::Fail(kErrorGenFailure);
  auto add = db.Prepare(
      "INSERT INTO processes(pid, program, creator, start_ms, ticks) VALUES(-1, ?1, ?2, ?3, ?4)");
  // Until completed, ticks holds the announcing process, so readers stop
  // waiting for an announcement whose author died.
  add.Bind(1, r.program).Bind(2, r.creator).Bind(3, r.start_ms).Bind(4, static_cast<int64_t>(getpid()));
  if (add.Run() != SQLITE_DONE) return Result<int64_t>::Fail(kErrorGenFailure);
  return db.LastInsertId();
}

// Fills in the real pid and tick count; an unknown seq updates no row and still answers
// kErrorSuccess.
Status Desktop::CompleteProcess(int64_t seq, int64_t pid, int64_t ticks) {
  DbRef db;
  if (!OpenDb(machine_, db)) return kErrorGenFailure;
  auto up = db.Prepare("UPDATE processes SET pid = ?2, ticks = ?3 WHERE seq = ?1");
  up.Bind(1, seq).Bind(2, pid).Bind(3, ticks);
  return up.Run() == SQLITE_DONE ? kErrorSuccess : kErrorGenFailure;
}

Status Desktop::DropProcess(int64_t seq) {
  DbRef db;
  if (!OpenDb(machine_, db)) return kErrorGenFailure;
  auto del = db.Prepare("DELETE FROM processes WHERE seq = ?1");
  del.Bind(1, seq);
  return del.Run() == SQLITE_DONE ? kErrorSuccess : kErrorGenFailure;
}

namespace {

// Ordered by seq, so records for the same pid appear oldest first.
void ReadProcesses(SqliteDb& db, std::vector<ProcessRecord>& out) {
  out.clear();
  auto q = db.Prepare("SELECT pid, program, creator, start_ms, ticks FROM processes ORDER BY seq");
  while (q.Step()) out.push_back({q.Int(0), q.Text(1), q.Int(2), q.Int(3), q.Int(4)});
}

}  // namespace

// An empty list also stands for a connection failure.
std::vector<ProcessRecord> Desktop::Processes() {
  std::vector<ProcessRecord> out;
  DbRef db;
  if (OpenDb(machine_, db)) ReadProcesses(db, out);
  return out;
}

const Desktop::ProcessTable& Desktop::ProcessesCached() {
  CachedDesktop& cached = ThreadDesktop();
  DbRef db;
  if (!OpenDb(machine_, db)) {
    cached.processes_valid = false;
    cached.processes = {};
    return cached.processes;
  }
  int64_t version = -1;
  {
    auto q = db.Prepare("PRAGMA data_version");
    if (q.Step()) version = q.Int(0);
  }
  // data_version ignores this connection's own commits, so its own total change count is tracked
  // alongside.
  const int64_t changes = sqlite3_total_changes(static_cast<SqliteDb&>(db).raw());
  if (version < 0 || !cached.processes_valid || version != cached.processes_data_version ||
      changes != cached.processes_changes) {
    ReadProcesses(db, cached.processes.records);
    cached.processes.latest.clear();
    // A later record overwrites an earlier one for the same pid: records of pid 42 at indexes 1
    // and 4 leave latest[42] = 4.
    for (size_t i = 0; i < cached.processes.records.size(); ++i)
      if (cached.processes.records[i].pid > 0)
        cached.processes.latest[cached.processes.records[i].pid] = i;
    cached.processes_valid = version >= 0;
    cached.processes_data_version = version;
    cached.processes_changes = changes;
  }
  return cached.processes;
}

// Success depends only on whether a windows row was deleted; placement and look rows are removed
// either way, which also clears those left behind by LiveWindow.
Status Desktop::CloseWindow(WindowId window) {
  DbRef db;
  if (!OpenDb(machine_, db)) return kErrorGenFailure;
  auto del = db.Prepare("DELETE FROM windows WHERE id = ?1");
  del.Bind(1, static_cast<int64_t>(window)).Run();
  bool closed = db.Changes() > 0;
  auto gone = db.Prepare("DELETE FROM placement WHERE window = ?1");
  gone.Bind(1, static_cast<int64_t>(window)).Run();
  auto look = db.Prepare("DELETE FROM look WHERE window = ?1");
  look.Bind(1, static_cast<int64_t>(window)).Run();
  return closed ? kErrorSuccess : kErrorInvalidHandle;
}

// Ids are collected before any liveness check because LiveWindow may delete rows while this query
// is still stepping. An empty class or title matches any window; the lowest live matching id wins.
Result<WindowId> Desktop::Find(std::string_view window_class, std::string_view title) {
  DbRef db;
  if (!OpenDb(machine_, db)) return Result<WindowId>::Fail(kErrorGenFailure);
  std::vector<WindowId> candidates;
  {
    auto q = db.Prepare("SELECT id, class, title FROM windows ORDER BY id");
    while (q.Step()) {
      if (!window_class.empty() && !SameText(q.Text(1), window_class)) continue;
      if (!title.empty() && !SameText(q.Text(2), title)) continue;
      candidates.push_back(static_cast<WindowId>(q.Int(0)));
    }
  }
  for (WindowId id : candidates)
    if (LiveWindow(db, id)) return id;
  return Result<WindowId>::Fail(kErrorFileNotFound);
}

bool Desktop::Exists(WindowId window) {
  DbRef db;
  // Id 0 is never a window.
  return window != 0 && OpenDb(machine_, db) && LiveWindow(db, window).ok();
}

// Class and title are copied into the posted row, so Posted still shows them after the window is
// gone; sender is the posting process.
Status Desktop::Post(WindowId window, uint32_t message, uint64_t wparam, int64_t lparam) {
  DbRef db;
  if (!OpenDb(machine_, db)) return kErrorGenFailure;
  auto row = LiveWindow(db, window);
  if (!row) return row.error();
  auto add = db.Prepare(
      "INSERT INTO posted(window, class, title, message, wparam, lparam, sender) "
      "VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7)");
  add.Bind(1, static_cast<int64_t>(window))
      .Bind(2, row->window_class)
      .Bind(3, row->title)
      .Bind(4, static_cast<int64_t>(message))
      .Bind(5, static_cast<int64_t>(wparam))
      .Bind(6, lparam)
      .Bind(7, static_cast<int64_t>(getpid()));
  return add.Run() == SQLITE_DONE ? kErrorSuccess : kErrorGenFailure;
}

Status Desktop::RecordStart(std::string_view program, std::string_view args, int64_t pid) {
  DbRef db;
  if (!OpenDb(machine_, db)) return kErrorGenFailure;
  auto add = db.Prepare("INSERT INTO started(program, args, pid) VALUES(?1, ?2, ?3)");
  // An empty view may carry no pointer, which SQLite would store as NULL.
  const std::string program_text(program), args_text(args);
  add.Bind(1, program_text).Bind(2, args_text).Bind(3, pid);
  return add.Run() == SQLITE_DONE ? kErrorSuccess : kErrorGenFailure;
}

Status Desktop::RecordRequest(std::string_view kind, std::string_view detail) {
  DbRef db;
  if (!OpenDb(machine_, db)) return kErrorGenFailure;
  auto add = db.Prepare("INSERT INTO requests(kind, detail, pid) VALUES(?1, ?2, ?3)");
  // Copied for the same reason as in RecordStart.
  const std::string kind_text(kind), detail_text(detail);
  add.Bind(1, kind_text).Bind(2, detail_text).Bind(3, static_cast<int64_t>(getpid()));
  return add.Run() == SQLITE_DONE ? kErrorSuccess : kErrorGenFailure;
}

// True only for a live process with a window that is visible or has no look row.
bool Desktop::HasWindowOf(int64_t pid) {
  DbRef db;
  if (pid <= 0 || !ProcessAlive(pid) || !OpenDb(machine_, db)) return false;
  auto q = db.Prepare(
      "SELECT 1 FROM windows w LEFT JOIN look l ON l.window = w.id "
      "WHERE w.pid = ?1 AND COALESCE(l.visible, 1) <> 0 LIMIT 1");
  q.Bind(1, pid);
  return q.Step();
}

// Without a placement row the window reports the default rect, normal show and not top-most.
Result<WindowState> Desktop::State(WindowId window) {
  DbRef db;
  if (!OpenDb(machine_, db)) return Result<WindowState>::Fail(kErrorGenFailure);
  if (!LiveWindow(db, window)) return Result<WindowState>::Fail(kErrorInvalidWindowHandle);
  WindowState state;
  state.placement.normal = kDefaultRect;
  auto q = db.Prepare(
      "SELECT left, top, right, bottom, show, topmost FROM placement WHERE window = ?1");
  q.Bind(1, static_cast<int64_t>(window));
  if (q.Step()) {
    state.placement.normal = {static_cast<int32_t>(q.Int(0)), static_cast<int32_t>(q.Int(1)),
                              static_cast<int32_t>(q.Int(2)), static_cast<int32_t>(q.Int(3))};
    int64_t show = q.Int(4);
    // 1 reads as minimized and 2 as maximized; anything else, including 0 from Restore, is normal.
    // SetPlacement stores the enum's integer, so the two agree only while WindowShow keeps these
    // numbers.
    state.placement.show = show == 1   ? platform::WindowShow::kMinimized
                           : show == 2 ? platform::WindowShow::kMaximized
                                       : platform::WindowShow::kNormal;
    state.top_most = q.Int(5) != 0;
  }
  return state;
}

Status Desktop::SetPlacement(WindowId window, const platform::WindowPlacement& placement) {
  DbRef db;
  if (!OpenDb(machine_, db)) return kErrorGenFailure;
  if (!LiveWindow(db, window)) return kErrorInvalidWindowHandle;
  // Created first because an UPDATE on a missing row would change nothing and still report
  // success.
  EnsurePlacement(db, window);
  auto up = db.Prepare(
      "UPDATE placement SET left = ?2, top = ?3, right = ?4, bottom = ?5, show = ?6 "
      "WHERE window = ?1");
  const auto& r = placement.normal;
  up.Bind(1, static_cast<int64_t>(window)).Bind(2, r.left).Bind(3, r.top).Bind(4, r.right)
      .Bind(5, r.bottom).Bind(6, static_cast<int64_t>(placement.show));
  return up.Run() == SQLITE_DONE ? kErrorSuccess : kErrorGenFailure;
}

Status Desktop::Restore(WindowId window) {
  DbRef db;
  if (!OpenDb(machine_, db)) return kErrorGenFailure;
  if (!LiveWindow(db, window)) return kErrorInvalidWindowHandle;
  EnsurePlacement(db, window);
  auto up = db.Prepare("UPDATE placement SET show = 0 WHERE window = ?1");
  up.Bind(1, static_cast<int64_t>(window));
  return up.Run() == SQLITE_DONE ? kErrorSuccess : kErrorGenFailure;
}

// Moves the window between bands and puts it on top of the one it lands in.
Status Desktop::SetTopMost(WindowId window, bool top_most) {
  DbRef db;
  if (!OpenDb(machine_, db)) return kErrorGenFailure;
  if (!LiveWindow(db, window)) return kErrorInvalidWindowHandle;
  return Raise(db, window, top_most ? 1 : 0);
}

Status Desktop::SetForeground(WindowId window) {
  DbRef db;
  if (!OpenDb(machine_, db)) return kErrorGenFailure;
  if (!LiveWindow(db, window)) return kErrorInvalidWindowHandle;
  // Raised within its current band before being recorded as the foreground.
  if (Status s = Raise(db, window, -1)) return s;
  return WriteSession(db, kForeground, static_cast<int64_t>(window)) ? kErrorSuccess
                                                                     : kErrorGenFailure;
}

// A recorded foreground whose window has since died or closed answers 0.
WindowId Desktop::Foreground() {
  DbRef db;
  if (!OpenDb(machine_, db)) return 0;
  auto fg = ReadSession(db, kForeground);
  if (!fg || !LiveWindow(db, static_cast<WindowId>(fg->value))) return 0;
  return static_cast<WindowId>(fg->value);
}

// Top-most band first, then higher z, with ties such as windows lacking a placement row broken by
// newer id first. Liveness is checked after the query finishes, as in Find.
std::vector<WindowId> Desktop::ZOrder() {
  std::vector<WindowId> all, live;
  DbRef db;
  if (!OpenDb(machine_, db)) return live;
  {
    auto q = db.Prepare(
        "SELECT w.id FROM windows w LEFT JOIN placement p ON p.window = w.id "
        "ORDER BY COALESCE(p.topmost, 0) DESC, COALESCE(p.z, 0) DESC, w.id DESC");
    while (q.Step()) all.push_back(static_cast<WindowId>(q.Int(0)));
  }
  for (WindowId id : all)
    if (LiveWindow(db, id)) live.push_back(id);
  return live;
}

// The lock counts as held only while both its holder process and its window live; otherwise it is
// taken over. A process that already holds a live lock gets kErrorBusy too, since the holder's pid
// is not compared with the caller's.
Status Desktop::LockDrawing(WindowId window) {
  DbRef db;
  if (!OpenDb(machine_, db)) return kErrorGenFailure;
  // Test and set in one transaction: two processes may lock at once.
  if (db.Exec("BEGIN IMMEDIATE") != SQLITE_OK) return kErrorGenFailure;
  Status result = kErrorSuccess;
  if (!LiveWindow(db, window)) {
    result = kErrorInvalidWindowHandle;
  } else {
    auto held = ReadSession(db, kLocked);
    if (held && ProcessAlive(held->pid) && LiveWindow(db, static_cast<WindowId>(held->value)))
      result = kErrorBusy;
    else if (!WriteSession(db, kLocked, static_cast<int64_t>(window)))
      result = kErrorGenFailure;
  }
  db.Exec(result == kErrorSuccess ? "COMMIT" : "ROLLBACK");
  return result;
}

// No lock, or one held by this process or by a dead one, succeeds; a live other holder gets
// kErrorAccessDenied.
Status Desktop::UnlockDrawing() {
  DbRef db;
  if (!OpenDb(machine_, db)) return kErrorGenFailure;
  if (db.Exec("BEGIN IMMEDIATE") != SQLITE_OK) return kErrorGenFailure;
  Status result = kErrorSuccess;
  auto held = ReadSession(db, kLocked);
  // Only the locking process may unlock, unless it is gone.
  if (held && held->pid != getpid() && ProcessAlive(held->pid))
    result = kErrorAccessDenied;
  else if (held)
    EraseSession(db, kLocked);
  db.Exec(result == kErrorSuccess ? "COMMIT" : "ROLLBACK");
  return result;
}

// Uses the same liveness rules as LockDrawing, so a lock left by a dead process or window reads as
// none.
WindowId Desktop::LockedWindow() {
  DbRef db;
  if (!OpenDb(machine_, db)) return 0;
  auto held = ReadSession(db, kLocked);
  if (!held || !ProcessAlive(held->pid) || !LiveWindow(db, static_cast<WindowId>(held->value)))
    return 0;
  return static_cast<WindowId>(held->value);
}

std::vector<SystemRequest> Desktop::Requests() {
  std::vector<SystemRequest> out;
  DbRef db;
  if (!OpenDb(machine_, db)) return out;
  auto q = db.Prepare("SELECT seq, kind, detail, pid FROM requests ORDER BY seq");
  while (q.Step()) out.push_back({q.Int(0), q.Text(1), q.Text(2), q.Int(3)});
  return out;
}

// The LEFT JOIN gives an empty name for message numbers that were never registered.
std::vector<PostedMessage> Desktop::Posted() {
  std::vector<PostedMessage> out;
  DbRef db;
  if (!OpenDb(machine_, db)) return out;
  auto q = db.Prepare(
      "SELECT p.seq, p.window, p.class, p.title, p.message, COALESCE(m.name, ''), p.wparam, "
      "p.lparam FROM posted p LEFT JOIN messages m ON m.id = p.message ORDER BY p.seq");
  while (q.Step()) {
    out.push_back({q.Int(0), static_cast<WindowId>(q.Int(1)), q.Text(2), q.Text(3),
                   static_cast<uint32_t>(q.Int(4)), q.Text(5), static_cast<uint64_t>(q.Int(6)),
                   q.Int(7)});
  }
  return out;
}

std::vector<StartedProgram> Desktop::Started() {
  std::vector<StartedProgram> out;
  DbRef db;
  if (!OpenDb(machine_, db)) return out;
  auto q = db.Prepare("SELECT seq, program, args, pid FROM started ORDER BY seq");
  while (q.Step()) out.push_back({q.Int(0), q.Text(1), q.Text(2), q.Int(3)});
  return out;
}

}  // namespace vx::sim

namespace vx::platform {

// Each call below builds a fresh Desktop on the current machine; all state lives in the database,
// not in that object.
uint32_t RegisterWindowMessageName(std::string_view name) {
  auto* m = sim::CurrentMachine();
  return m ? sim::Desktop(*m).RegisterMessage(name) : 0;
}

Result<WindowId> FindTopWindow(std::string_view class_name, std::string_view title) {
  auto* m = sim::CurrentMachine();
  if (!m) return Result<WindowId>::Fail(kErrorInvalidParameter);
  return sim::Desktop(*m).Find(class_name, title);
}

bool WindowExists(WindowId window) {
  auto* m = sim::CurrentMachine();
  return m && sim::Desktop(*m).Exists(window);
}

Status PostWindowMessage(WindowId window, uint32_t message, uint64_t wparam, int64_t lparam) {
  auto* m = sim::CurrentMachine();
  if (!m) return kErrorInvalidParameter;
  return sim::Desktop(*m).Post(window, message, wparam, lparam);
}

Result<WindowPlacement> GetWindowPlacementOf(WindowId window) {
  auto* m = sim::CurrentMachine();
  if (!m) return Result<WindowPlacement>::Fail(kErrorInvalidParameter);
  auto state = sim::Desktop(*m).State(window);
  if (!state) return Result<WindowPlacement>::Fail(state.error());
  return state->placement;
}

// An unknown or dead window is not minimized.
bool IsWindowMinimized(WindowId window) {
  auto placement = GetWindowPlacementOf(window);
  return placement && placement->show == WindowShow::kMinimized;
}

Status RestoreWindowAsync(WindowId window) {
  auto* m = sim::CurrentMachine();
  return m ? sim::Desktop(*m).Restore(window) : kErrorInvalidParameter;
}

Status SetWindowTopMost(WindowId window, bool top_most) {
  auto* m = sim::CurrentMachine();
  return m ? sim::Desktop(*m).SetTopMost(window, top_most) : kErrorInvalidParameter;
}

bool IsWindowTopMost(WindowId window) {
  auto* m = sim::CurrentMachine();
  if (!m) return false;
  auto state = sim::Desktop(*m).State(window);
  return state && state->top_most;
}

Status SetForegroundWindowTo(WindowId window) {
  auto* m = sim::CurrentMachine();
  return m ? sim::Desktop(*m).SetForeground(window) : kErrorInvalidParameter;
}

WindowId ForegroundWindow() {
  auto* m = sim::CurrentMachine();
  return m ? sim::Desktop(*m).Foreground() : 0;
}

std::vector<WindowId> TopWindowsInZOrder() {
  auto* m = sim::CurrentMachine();
  return m ? sim::Desktop(*m).ZOrder() : std::vector<WindowId>{};
}

Status LockWindowDrawing(WindowId window) {
  auto* m = sim::CurrentMachine();
  return m ? sim::Desktop(*m).LockDrawing(window) : kErrorInvalidParameter;
}

Status UnlockWindowDrawing() {
  auto* m = sim::CurrentMachine();
  return m ? sim::Desktop(*m).UnlockDrawing() : kErrorInvalidParameter;
}

uint32_t WindowOwnerProcess(WindowId window) {
  auto* m = sim::CurrentMachine();
  if (!m) return 0;
  auto facts = sim::Desktop(*m).Facts(window);
  return facts ? static_cast<uint32_t>(facts->pid) : 0;
}

bool IsWindowShown(WindowId window) {
  auto* m = sim::CurrentMachine();
  if (!m) return false;
  auto facts = sim::Desktop(*m).Facts(window);
  return facts && facts->visible;
}

uint32_t WindowExStyle(WindowId window) {
  auto* m = sim::CurrentMachine();
  if (!m) return 0;
  auto facts = sim::Desktop(*m).Facts(window);
  return facts ? facts->ex_style : 0;
}

std::string WindowTitle(WindowId window) {
  auto* m = sim::CurrentMachine();
  if (!m) return {};
  auto facts = sim::Desktop(*m).Facts(window);
  return facts ? facts->title : std::string();
}

// Strict comparisons treat right and bottom as exclusive: a rect starting at x 1920 does not touch
// a monitor spanning 0 to 1920.
bool RectOnAnyMonitor(const WindowRect& r) {
  auto* m = sim::CurrentMachine();
  if (!m) return false;
  for (const auto& mon : m->facts().monitors)
    if (r.left < mon.right && mon.left < r.right && r.top < mon.bottom && mon.top < r.bottom)
      return true;
  return false;
}

// Posted messages are only recorded in the posted table, so there is no queue to pump.
void ProcessPendingMessages() {}

}  // namespace vx::platform

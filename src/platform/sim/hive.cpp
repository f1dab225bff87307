/*
 * Keeps a simulated registry in an SQLite database. reg_keys holds the key tree as rows linked by
 * parent id, with two fixed root rows. reg_values holds each key's values, keyed by key id and
 * folded name, so lookups ignore case while stored names keep theirs. Open sets up the connection
 * and checks the format row. The key calls resolve a path to a row id through Find, and each
 * SimKey keeps only that id and calls back into Query, Set, Unset, Children and Names. Each public
 * call takes the recursive mutex, and ReadBatch and Find wrap reads in one transaction so they see
 * one snapshot.
 */
#include "platform/sim/hive.h"

#include <sqlite3.h>

#include "base/text.h"

namespace vx::sim {

using platform::RegRoot;
using platform::RegValue;

namespace {

// Row ids of the two roots. The schema inserts them as rows 1 and 2 with parent 0, so a root is
// never any key's child, and every path walk starts from one of these ids.
constexpr int64_t kRootLocalMachine = 1;
constexpr int64_t kRootCurrentUser = 2;

// Every statement is idempotent (IF NOT EXISTS, INSERT OR IGNORE), so running it on an existing
// hive keeps its contents. UNIQUE(parent, folded) keeps sibling names distinct regardless of case.
// seq records the order in which values were first set, for Names.
constexpr const char* kSchema = R"(
CREATE TABLE IF NOT EXISTS hive_info(name TEXT PRIMARY KEY, value TEXT);
CREATE TABLE IF NOT EXISTS reg_keys(
  id INTEGER PRIMARY KEY, parent INTEGER NOT NULL, name TEXT NOT NULL, folded TEXT NOT NULL,
  UNIQUE(parent, folded));
CREATE TABLE IF NOT EXISTS reg_values(
  key INTEGER NOT NULL, name TEXT NOT NULL, folded TEXT NOT NULL, type INTEGER NOT NULL,
  data BLOB NOT NULL, seq INTEGER NOT NULL, PRIMARY KEY(key, folded));
INSERT OR IGNORE INTO reg_keys(id, parent, name, folded) VALUES
  (1, 0, 'HKEY_LOCAL_MACHINE', 'HKEY_LOCAL_MACHINE'),
  (2, 0, 'HKEY_CURRENT_USER', 'HKEY_CURRENT_USER');
INSERT OR IGNORE INTO hive_info VALUES('format', 'vantrix-hive-1');
)";

// Splits on backslashes and drops empty pieces, so leading, trailing or doubled separators are
// ignored: "\a\\b\" gives {"a","b"}. An empty path gives no parts, which means the root itself.
std::vector<std::string> PathParts(std::string_view path) {
  std::vector<std::string> parts;
  for (auto& p : Split(path, '\\'))
    if (!p.empty()) parts.push_back(p);
  return parts;
}

// Handle returned by OpenKey and CreateKey. It holds a reference to the hive, so it must not
// outlive it. A key deleted after the handle was made is reported by the hive calls as
// kErrorKeyDeleted. Reads are always allowed; writable only gates setting and deleting values.
class SimKey : public platform::RegKey {
 public:
  SimKey(Hive& hive, int64_t id, bool writable) : hive_(hive), id_(id), writable_(writable) {}

  Result<RegValue> QueryValue(std::string_view name) override { return hive_.Query(id_, name); }
  Status SetValue(std::string_view name, const RegValue& value) override {
    if (!writable_) return kErrorAccessDenied;
    return hive_.Set(id_, name, value);
  }
  Status DeleteValue(std::string_view name) override {
    if (!writable_) return kErrorAccessDenied;
    return hive_.Unset(id_, name);
  }
  Result<std::vector<std::string>> SubKeyNames() override { return hive_.Children(id_); }
  Result<std::vector<std::string>> ValueNames() override { return hive_.Names(id_); }

 private:
  Hive& hive_;
  int64_t id_;
  bool writable_;
};

}  // namespace

// Upper-casing is the only folding. Every insert and lookup passes names through here, so the
// folded columns of existing rows depend on it staying the same.
std::string FoldRegName(std::string_view name) { return UpperCase(name); }

// Without create, a missing file fails before SQLite could make an empty one. The format row is
// checked in both modes, so an SQLite file without this schema is refused.
std::unique_ptr<Hive> Hive::Open(const std::filesystem::path& file, bool create,
                                 std::string& error) {
  std::error_code ec;
  if (!create && !std::filesystem::is_regular_file(file, ec)) {
    error = "registry hive " + file.string() + " is missing";
    return nullptr;
  }
  auto hive = std::make_unique<Hive>(Key{});
  if (int rc = hive->db_.Open(file, false, create); rc != SQLITE_OK) {
    error = "cannot open registry hive " + file.string() + ": " + hive->db_.message();
    return nullptr;
  }
  // Waits up to 30 seconds on another connection's lock before reporting SQLITE_BUSY. WAL lets
  // readers go on while a writer commits.
  hive->db_.SetBusyTimeout(30000);
  hive->db_.Exec("PRAGMA journal_mode=WAL");
  hive->db_.Exec("PRAGMA synchronous=NORMAL");
  if (create) {
    if (hive->db_.Exec(kSchema) != SQLITE_OK) {
      error = "cannot initialise registry hive " + file.string() + ": " + hive->db_.message();
      return nullptr;
    }
  }
  auto check = hive->db_.Prepare("SELECT value FROM hive_info WHERE name='format'");
  if (!check.Step() || check.Text(0) != "vantrix-hive-1") {
    error = "registry hive " + file.string() + " is corrupt or not a hive (" +
            hive->db_.message() + ")";
    return nullptr;
  }
  return hive;
}

// Maps an SQLite result code to a registry status: a full disk, a lock still held after the busy
// wait, and anything else as a general failure.
Status Hive::Busy(int rc) {
  if (rc == SQLITE_FULL) return kErrorDiskFull;
  if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED) return kErrorTimeout;
  return kErrorGenFailure;
}

// Keyed by the pointer, not the text, so each call site must pass the same literal. The map owns
// the statement, so the returned reference stays valid while the hive lives. Callers reset before
// and after use so no kept statement holds a read open.
SqliteStatement& Hive::Cached(const char* sql) {
  SqliteStatement& stmt = cached_[sql];
  if (!stmt.valid()) stmt = db_.Prepare(sql);
  return stmt;
}

// Takes the mutex for the batch's whole life before looking at autocommit, so no other thread's
// statement can join the transaction. If autocommit is already off, an enclosing batch owns the
// transaction and this one only holds the lock.
Hive::ReadBatch::ReadBatch(Hive& hive) : hive_(hive), lock_(hive.mu_) {
  if (sqlite3_get_autocommit(hive_.db_.raw()) == 0) return;  // an outer batch holds one
  SqliteStatement& begin = hive_.Cached("BEGIN");
  begin.Reset();
  own_transaction_ = begin.Run() == SQLITE_DONE;
  begin.Reset();
}

// Only the batch that began the transaction ends it; a nested batch just releases its lock.
Hive::ReadBatch::~ReadBatch() {
  if (!own_transaction_) return;
  SqliteStatement& commit = hive_.Cached("COMMIT");
  commit.Reset();
  const bool committed = commit.Run() == SQLITE_DONE;
  commit.Reset();
  // A transaction left open would swallow the next writes.
  if (!committed) hive_.db_.Exec("ROLLBACK");
}

// Walks from the root row one component at a time, matching parent id and folded name. For
// kCurrentUser and "Software\X" it starts at id 2, finds Software under 2, then X under Software's
// id. The result is the last id found, kErrorFileNotFound for a missing component, or Busy's code
// on an SQLite error. Callers hold mu_.
Result<int64_t> Hive::Find(RegRoot root, std::string_view path) {
  int64_t id = root == RegRoot::kLocalMachine ? kRootLocalMachine : kRootCurrentUser;
  // One read transaction for the whole walk (unless the caller holds one):
  // a path is seen as of one moment, and the WAL read lock is taken once
  // instead of once per path component.
  bool own_transaction = false;
  if (sqlite3_get_autocommit(db_.raw()) != 0) {
    SqliteStatement& begin = Cached("BEGIN");
    begin.Reset();
    own_transaction = begin.Run() == SQLITE_DONE;
    begin.Reset();
  }
  SqliteStatement& stmt = Cached("SELECT id FROM reg_keys WHERE parent=?1 AND folded=?2");
  Result<int64_t> result(id);
  for (const auto& part : PathParts(path)) {
    stmt.Reset();
    stmt.Bind(1, id).Bind(2, FoldRegName(part));
    if (!stmt.Step()) {
      // Step returning false with SQLITE_DONE means no row, so the key is missing; any other code
      // is a real failure.
      result = Result<int64_t>::Fail(stmt.last_code() != SQLITE_DONE ? Busy(stmt.last_code())
                                                                    : kErrorFileNotFound);
      break;
    }
    id = stmt.Int(0);
    result = Result<int64_t>(id);
  }
  stmt.Reset();  // a kept statement must not hold the read transaction open
  if (own_transaction) {
    SqliteStatement& commit = Cached("COMMIT");
    commit.Reset();
    commit.Run();
    commit.Reset();
  }
  return result;
}

// The lock spans the lookup and the handle's creation. Later deletion of the key is caught by the
// KeyExists checks in the value calls.
Result<std::unique_ptr<platform::RegKey>> Hive::OpenKey(RegRoot root, std::string_view path,
                                                        bool writable) {
  using R = Result<std::unique_ptr<platform::RegKey>>;
  std::lock_guard lock(mu_);
  auto id = Find(root, path);
  if (!id) return R::Fail(id.error());
  return R(std::make_unique<SimKey>(*this, *id, writable));
}

// An existing path returns without writing, so a write fault does not stop opening an existing
// key. Otherwise BEGIN IMMEDIATE takes the write lock first and the walk repeats, because another
// process may have created some components since Find. Each missing component is inserted, and its
// new row id becomes the next parent.
Result<std::unique_ptr<platform::RegKey>> Hive::CreateKey(RegRoot root, std::string_view path) {
  using R = Result<std::unique_ptr<platform::RegKey>>;
  std::lock_guard lock(mu_);
  if (auto existing = Find(root, path)) return R(std::make_unique<SimKey>(*this, *existing, true));
  if (write_fault_) return R::Fail(write_fault_);
  if (int rc = db_.Exec("BEGIN IMMEDIATE"); rc != SQLITE_OK) return R::Fail(Busy(rc));
  int64_t id = root == RegRoot::kLocalMachine ? kRootLocalMachine : kRootCurrentUser;
  auto find = db_.Prepare("SELECT id FROM reg_keys WHERE parent=?1 AND folded=?2");
  auto insert = db_.Prepare("INSERT INTO reg_keys(parent, name, folded) VALUES(?1, ?2, ?3)");
  for (const auto& part : PathParts(path)) {
    std::string folded = FoldRegName(part);
    find.Reset();
    find.Bind(1, id).Bind(2, folded);
    if (find.Step()) {
      id = find.Int(0);
      continue;
    }
    insert.Reset();
    insert.Bind(1, id).Bind(2, part).Bind(3, folded);
    // A failed insert rolls back every component inserted so far, so a path is never left half
    // created.
    if (int rc = insert.Run(); rc != SQLITE_DONE) {
      db_.Exec("ROLLBACK");
      return R::Fail(Busy(rc));
    }
    id = db_.LastInsertId();
  }
  if (int rc = db_.Exec("COMMIT"); rc != SQLITE_OK) {
    db_.Exec("ROLLBACK");
    return R::Fail(Busy(rc));
  }
  return R(std::make_unique<SimKey>(*this, id, true));
}

// Refuses the root (empty path) and any key that still has sub-keys, so only leaf keys are removed
// here. The key's values go with it in the same transaction.
Status Hive::DeleteKey(RegRoot root, std::string_view path) {
  std::lock_guard lock(mu_);
  if (PathParts(path).empty()) return kErrorAccessDenied;
  auto id = Find(root, path);
  if (!id) return id.error();
  if (write_fault_) return write_fault_;
  auto kids = db_.Prepare("SELECT 1 FROM reg_keys WHERE parent=?1 LIMIT 1");
  kids.Bind(1, *id);
  if (kids.Step()) return kErrorAccessDenied;
  db_.Exec("BEGIN IMMEDIATE");
  auto del_values = db_.Prepare("DELETE FROM reg_values WHERE key=?1");
  del_values.Bind(1, *id).Run();
  auto del_key = db_.Prepare("DELETE FROM reg_keys WHERE id=?1");
  int rc = del_key.Bind(1, *id).Run();
  if (rc != SQLITE_DONE || db_.Exec("COMMIT") != SQLITE_OK) {
    db_.Exec("ROLLBACK");
    return Busy(rc);
  }
  return kErrorSuccess;
}

// Removes the key and everything below it, values included, in one write transaction; the root
// itself is refused.
Status Hive::DeleteTree(RegRoot root, std::string_view path) {
  std::lock_guard lock(mu_);
  if (PathParts(path).empty()) return kErrorAccessDenied;
  auto id = Find(root, path);
  if (!id) return id.error();
  if (write_fault_) return write_fault_;
  db_.Exec("BEGIN IMMEDIATE");
  // Collect the subtree first; deleting while walking would cut it short.
  auto walk = db_.Prepare(
      "WITH RECURSIVE t(id) AS (SELECT ?1 UNION ALL SELECT k.id FROM reg_keys k JOIN t ON "
      "k.parent=t.id) SELECT id FROM t");
  // The recursive query starts from the key's own id and adds each row whose parent is already
  // collected, so ids ends up with the key and all its descendants.
  walk.Bind(1, *id);
  std::vector<int64_t> ids;
  while (walk.Step()) ids.push_back(walk.Int(0));
  auto del_values = db_.Prepare("DELETE FROM reg_values WHERE key=?1");
  auto del_key = db_.Prepare("DELETE FROM reg_keys WHERE id=?1");
  for (int64_t k : ids) {
    del_values.Reset();
    del_values.Bind(1, k).Run();
    del_key.Reset();
    del_key.Bind(1, k).Run();
  }
  if (int rc = db_.Exec("COMMIT"); rc != SQLITE_OK) {
    db_.Exec("ROLLBACK");
    return Busy(rc);
  }
  return kErrorSuccess;
}

// Resets after the step so the cached statement does not keep a read open between calls.
bool Hive::KeyExists(int64_t id) {
  SqliteStatement& stmt = Cached("SELECT 1 FROM reg_keys WHERE id=?1");
  stmt.Reset();
  stmt.Bind(1, id);
  const bool exists = stmt.Step();
  stmt.Reset();
  return exists;
}

// Tells a missing value (kErrorFileNotFound) from a deleted key (kErrorKeyDeleted) only after the
// lookup finds no row, using a second query on reg_keys.
Result<RegValue> Hive::Query(int64_t key, std::string_view name) {
  std::lock_guard lock(mu_);
  SqliteStatement& stmt = Cached("SELECT type, data FROM reg_values WHERE key=?1 AND folded=?2");
  stmt.Reset();
  stmt.Bind(1, key).Bind(2, FoldRegName(name));
  if (stmt.Step()) {
    RegValue value{static_cast<uint32_t>(stmt.Int(0)), stmt.Blob(1)};
    stmt.Reset();
    return value;
  }
  const int code = stmt.last_code();
  stmt.Reset();
  if (code != SQLITE_DONE) return Result<RegValue>::Fail(Busy(code));
  return Result<RegValue>::Fail(KeyExists(key) ? kErrorFileNotFound : kErrorKeyDeleted);
}

// For a new name, the subquery gives one more than the key's highest seq, or 1 for the first
// value: with values at seq 1 and 3, a new one gets 4. On a conflict only type and data are
// updated.
Status Hive::Set(int64_t key, std::string_view name, const RegValue& value) {
  std::lock_guard lock(mu_);
  if (write_fault_) return write_fault_;
  if (!KeyExists(key)) return kErrorKeyDeleted;
  // A replaced value keeps its name's case and its place in the order, as
  // RegSetValueEx does.
  SqliteStatement& stmt = Cached(
      "INSERT INTO reg_values(key, name, folded, type, data, seq) VALUES(?1, ?2, ?3, ?4, ?5, "
      "(SELECT IFNULL(MAX(seq), 0) + 1 FROM reg_values WHERE key=?1)) "
      "ON CONFLICT(key, folded) DO UPDATE SET type=excluded.type, data=excluded.data");
  stmt.Reset();
  stmt.Bind(1, key).Bind(2, name).Bind(3, FoldRegName(name)).Bind(4, int64_t{value.type});
  stmt.BindBlob(5, value.data);
  int rc = stmt.Run();
  stmt.Reset();
  return rc == SQLITE_DONE ? kErrorSuccess : Busy(rc);
}

Status Hive::Unset(int64_t key, std::string_view name) {
  std::lock_guard lock(mu_);
  if (write_fault_) return write_fault_;
  auto stmt = db_.Prepare("DELETE FROM reg_values WHERE key=?1 AND folded=?2");
  stmt.Bind(1, key).Bind(2, FoldRegName(name));
  int rc = stmt.Run();
  if (rc != SQLITE_DONE) return Busy(rc);
  // Changes() separates a removed row from no match. With no match, the key check decides between
  // a missing value and a deleted key.
  if (db_.Changes() == 0) return KeyExists(key) ? kErrorFileNotFound : kErrorKeyDeleted;
  return kErrorSuccess;
}

// Sorted by folded name, so the order ignores case, while names come back in their stored case.
Result<std::vector<std::string>> Hive::Children(int64_t key) {
  std::lock_guard lock(mu_);
  if (!KeyExists(key)) return Result<std::vector<std::string>>::Fail(kErrorKeyDeleted);
  SqliteStatement& stmt = Cached("SELECT name FROM reg_keys WHERE parent=?1 ORDER BY folded");
  stmt.Reset();
  stmt.Bind(1, key);
  std::vector<std::string> out;
  while (stmt.Step()) out.push_back(stmt.Text(0));
  stmt.Reset();
  return out;
}

Result<std::vector<std::string>> Hive::Names(int64_t key) {
  std::lock_guard lock(mu_);
  if (!KeyExists(key)) return Result<std::vector<std::string>>::Fail(kErrorKeyDeleted);
  // Ordered by seq, which is the order in which the names were first set.
  SqliteStatement& stmt = Cached("SELECT name FROM reg_values WHERE key=?1 ORDER BY seq");
  stmt.Reset();
  stmt.Bind(1, key);
  std::vector<std::string> out;
  while (stmt.Step()) out.push_back(stmt.Text(0));
  stmt.Reset();
  return out;
}

// Builds one join per level. For depth 2 the query reads FROM reg_keys k1 JOIN reg_keys k2 ON
// k2.parent=k1.id WHERE k1.parent=top. It selects k1.name, k2.name, k2.id, two EXISTS flags and
// the value's columns, and orders by k1.folded, k2.folded. The left join keeps keys that lack
// value_name.
Result<std::vector<Hive::KeyBelow>> Hive::KeysBelow(RegRoot root, std::string_view path, int depth,
                                                   std::string_view value_name,
                                                   std::string_view child_name) {
  using R = Result<std::vector<KeyBelow>>;
  // Depth is limited to 1..8, so the generated statement has at most eight joins.
  if (depth < 1 || depth > 8) return R::Fail(kErrorInvalidParameter);
  std::lock_guard lock(mu_);
  auto top = Find(root, path);
  if (!top) return R::Fail(top.error());
  std::string names, joins, order;
  for (int i = 1; i <= depth; ++i) {
    const std::string k = "k" + std::to_string(i);
    names += k + ".name, ";
    joins += i == 1 ? " FROM reg_keys k1" : " JOIN reg_keys " + k + " ON " + k + ".parent=k" + std::to_string(i - 1) + ".id";
    order += (i == 1 ? "" : ", ") + k + ".folded";
  }
  const std::string last = "k" + std::to_string(depth);
  const std::string sql =
      "SELECT " + names + last + ".id, EXISTS(SELECT 1 FROM reg_values v WHERE v.key=" + last +
      ".id), EXISTS(SELECT 1 FROM reg_keys c WHERE c.parent=" + last +
      ".id AND c.folded=?2), g.type, g.data" + joins + " LEFT JOIN reg_values g ON g.key=" + last +
      ".id AND g.folded=?3 WHERE k1.parent=?1 ORDER BY " + order;
  auto stmt = db_.Prepare(sql);
  // Both names are folded like the stored ones, so the child test and the value join match without
  // regard to case.
  stmt.Bind(1, *top).Bind(2, FoldRegName(child_name)).Bind(3, FoldRegName(value_name));
  std::vector<KeyBelow> out;
  // Columns follow the built order: depth names, then the id, the two flags, and the value's type
  // and data. This is why the offsets run from depth to depth+4.
  while (stmt.Step()) {
    KeyBelow k;
    for (int i = 0; i < depth; ++i) {
      if (i) k.relative += '\\';
      k.relative += stmt.Text(i);
    }
    k.id = stmt.Int(depth);
    k.has_values = stmt.Int(depth + 1) != 0;
    k.has_child = stmt.Int(depth + 2) != 0;
    // A null type means the left join found no value named value_name, so value stays empty.
    if (!stmt.IsNull(depth + 3))
      k.value = RegValue{static_cast<uint32_t>(stmt.Int(depth + 3)), stmt.Blob(depth + 4)};
    out.push_back(std::move(k));
  }
  // Any end other than SQLITE_DONE fails the whole call instead of returning a partial list.
  if (stmt.last_code() != SQLITE_DONE) return R::Fail(Busy(stmt.last_code()));
  return out;
}

}  // namespace vx::sim

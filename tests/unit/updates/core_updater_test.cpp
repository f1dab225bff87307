/*
 * Tests the database updater. The parsing of the service's replies and of short date text runs on
 * every platform. On non-Windows builds the whole update flow runs against a local service child
 * process, which serves an archive, an optional signature and per-test reply and fault files from
 * a shared root. The UpdaterTest fixture builds an old and a new driver database once per suite
 * and starts the service. Before each test it gives the test a fresh base directory and resets the
 * service's files. Most cases install the old database, run DatabaseUpdater while a
 * PumpedMainThread is pumped until a final notification code, then check the outcome, the
 * installed database's MD5 or facts, the log lines and the files left behind.
 */
#include "updates/core_updater.h"

#include <gtest/gtest.h>

#include "platform/file_lock.h"
#include "updates/database_signature.h"

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "common/date_time.h"
#include "common/ini_file.h"
#include "common/logger.h"
#include "common/md5.h"
#include "base/text.h"
#include "engine/driver_utils.h"
#include "support/child_process.h"
#include "support/test_files.h"
#include "support/test_machine.h"

#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "dbgen/dbgen_lib.h"
#include "platform/seven_zip.h"
// The standard headers do not declare environ in every configuration; Spawn reads it so the child
// inherits the test's environment.
extern char** environ;
#endif

namespace vx {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// ---- parsing (both platforms) ------------------------------------------------

TEST(UpdaterReplies, DatabaseInfoIsReadBySubstring) {
  // ok says whether the reply must parse as a success; md5, host and path are compared only when
  // it must. The last case is a success without file_hash, so md5 is empty, and its URL ends at
  // the host, so path comes back as "/".
  struct Case {
    std::string reply;
    bool ok;
    std::string md5, host, path;
  } cases[] = {
      {R"({"ok":1,"error":0,"url":"http:\/\/h.invalid:81\/database\/D.7z","file_hash":"abc"})",
       true, "abc", "h.invalid:81", "/database/D.7z"},
      // A blank after a colon is not the success text.
      {R"({"ok": 1,"error":0,"url":"http:\/\/h\/d.7z","file_hash":"abc"})", false, "", "", ""},
      {R"({"ok":0,"error":1})", false, "", "", ""},
      // HTTPS is fetched as such; a scheme that cannot be fetched is refused.
      {R"({"ok":1,"error":0,"url":"https:\/\/h\/x","file_hash":"abc"})", true, "abc", "h", "/x"},
      {R"({"ok":1,"error":0,"url":"ftp:\/\/h\/x","file_hash":"abc"})", false, "", "", ""},
      {R"({"ok":1,"error":0,"url":"http:\/\/h"})", true, "", "h", "/"},
  };
  for (const auto& c : cases) {
    DatabaseInfoReply r = ParseDatabaseInfoReply(c.reply);
    EXPECT_EQ(r.ok, c.ok) << c.reply;
    // Replies expected to fail are not compared field by field, so their empty strings are never
    // checked.
    if (!c.ok) continue;
    EXPECT_EQ(r.md5, c.md5) << c.reply;
    EXPECT_EQ(r.host, c.host) << c.reply;
    EXPECT_EQ(r.path, c.path) << c.reply;
  }
}

// found reports whether the reply carried a date key at all, apart from whether the value parsed:
// a malformed value still sets found but yields no date, and a reply without the key leaves found
// false.
TEST(UpdaterReplies, LastUpdateDateAndShortDates) {
  bool found = false;
  EXPECT_EQ(ParseLastUpdateReply(R"({"ok":1,"date":"2024-05-06"})", &found), DateFromCivil(2024, 5, 6));
  EXPECT_TRUE(found);
  EXPECT_FALSE(ParseLastUpdateReply(R"({"ok":1,"date":"2024-5-6x"})", &found));
  EXPECT_TRUE(found);
  EXPECT_FALSE(ParseLastUpdateReply(R"({"ok":1})", &found));
  EXPECT_FALSE(found);

  // Each picture names the order and width of the day, month and year parts; the two-digit-year
  // case must give the same date as the four-digit ones, while empty text or an impossible month
  // and day give nullopt.
  struct Case {
    const char* text;
    const char* picture;
    std::optional<double> date;
  } cases[] = {
      {"5/6/2024", "M/d/yyyy", DateFromCivil(2024, 5, 6)},
      {"06.05.2024", "dd.MM.yyyy", DateFromCivil(2024, 5, 6)},
      {"2024-05-06", "yyyy-MM-dd", DateFromCivil(2024, 5, 6)},
      {"6/5/24", "d/M/yy", DateFromCivil(2024, 5, 6)},
      {"", "M/d/yyyy", std::nullopt},
      {"13/40/2024", "M/d/yyyy", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseShortDate(c.text, c.picture), c.date) << c.text;
}

#ifndef _WIN32

// ---- against the local service -----------------------------------------------

using test::ReadAll;
using test::WriteAll;

// Starts args[0] by path with posix_spawn (no PATH search), with stdout sent to /dev/null and
// stderr inherited. Returns the child's pid, or -1 if the spawn failed.
pid_t Spawn(const std::vector<std::string>& args, const std::vector<std::string>& extra_env = {}) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  // env_text owns every string, so the pointers in envp stay valid until posix_spawn returns;
  // extra_env entries come before the inherited ones.
  std::vector<std::string> env_text(extra_env);
  for (char** e = environ; *e; ++e) env_text.push_back(*e);
  std::vector<char*> envp;
  for (auto& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  // posix_spawn returns an error number instead of setting errno; any non-zero result is turned
  // into -1 for the caller's ASSERT_GT.
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// The facts that tell the old and new databases apart: the stored date setting and the row count
// of drivers. They stay empty and zero when the file cannot be read, so a comparison fails instead
// of crashing.
struct DbFacts {
  std::string date;
  int64_t rows = 0;
};

DbFacts ReadFacts(const fs::path& db_file) {
  SqliteDb db;
  DbFacts f;
  // A non-zero result from Open means failure; the default facts are returned then.
  if (db.Open(db_file, true, false) != 0) return f;
  f.date = ReadDatabaseSetting(db, "date");
  SqliteStatement s = db.Prepare("SELECT COUNT(*) FROM drivers");
  if (s.valid() && s.Step()) f.rows = s.Int(0);
  return f;
}

// Counts only the three named indexes, so 3 means all of them exist; -1 separates "cannot open or
// query" from "no indexes".
int IndexCount(const fs::path& db_file) {
  SqliteDb db;
  if (db.Open(db_file, true, false) != 0) return -1;
  SqliteStatement s = db.Prepare(
      "SELECT COUNT(*) FROM sqlite_master WHERE type='index' AND name IN "
      "('hardid_index','hardid_full_index','ind_col')");
  return s.valid() && s.Step() ? static_cast<int>(s.Int(0)) : -1;
}

// The service and the databases are made once for the suite.
class UpdaterTest : public test::MachineFixture {
 protected:
  // Both dates and both row counts differ, so ReadFacts can show which of the two databases is
  // installed after an update or a kill.
  static constexpr const char* kOldDate = "2020-01-01";
  static constexpr const char* kNewDate = "2020-02-01";
  static constexpr int64_t kOldRows = 10000;
  static constexpr int64_t kNewRows = 12000;

  // Runs once for the suite. The old database stays a plain file that InstallOld copies in. The
  // new one, built with a different seed, is packed into the archive that the service serves, and
  // its MD5 is kept for hand-written info replies. The service writes its ports to a file once it
  // listens.
  static void SetUpTestSuite() {
    data_ = std::make_unique<test::TempDir>();
    root_ = data_->path() / "root";
    fs::create_directories(root_ / "database");
    std::string error, md5;
    dbgen::DbOptions opt;
    opt.rows = kOldRows;
    opt.date = kOldDate;
    old_db_ = data_->path() / "old.db";
    ASSERT_TRUE(dbgen::WriteDriverDatabase(opt, old_db_, &error)) << error;
    opt.rows = kNewRows;
    opt.date = kNewDate;
    opt.seed = 2;
    fs::path new_db = data_->path() / "new.db";
    ASSERT_TRUE(dbgen::WriteDriverDatabase(opt, new_db, &error)) << error;
    // The archive's name matches the file the service publishes for a 64-bit machine with code 10,
    // which is what Config asks for.
    new_archive_ = data_->path() / "Drivers64-10.7z";
    ASSERT_TRUE(dbgen::WriteDatabaseArchive(new_db, new_archive_, &md5, &error)) << error;
    new_md5_ = md5;
    fs::path ports = data_->path() / "ports";
    service_ = std::make_unique<test::Child>();
    // The tests publish their own signatures (or none).
    ASSERT_TRUE(service_->Start({VX_SERVICE_EXE, "--root", root_.string(), "--port-file",
                                 ports.string(), "--smtp-port", "-1", "--signing-key", "none"}));
    ASSERT_TRUE(test::WaitForFile(ports));
    // host_ uses the "http" entry of the port file, so the service must have written it before
    // this line, which WaitForFile ensures.
    host_ = "127.0.0.1:" + test::ServicePort(ports, "http");
  }
  // The service child is released before the temporary directory it serves from.
  static void TearDownTestSuite() {
    service_.reset();
    data_.reset();
  }

  // Every test gets its own base directory, and the log is written there. The service goes back to
  // a known state: no canned rpc replies, so it makes its own; no faults and no signature; the
  // suite's new archive; and a last-update date equal to kNewDate.
  void SetUp() override {
    test::MachineFixture::SetUp();
    base_ = machine_dir() / "base";
    fs::create_directories(base_);
    StartLog(base_);
    // Each test states what the service holds.
    std::error_code ec;
    fs::remove_all(root_ / "rpc", ec);
    fs::remove(root_ / "faults.txt", ec);
    fs::remove(root_ / "database" / "Drivers64-10.7z.sig", ec);
    ServeArchive(new_archive_);
    WriteAll(root_ / "database" / "lastupdate.txt", "2020-02-01\n");
  }
  void TearDown() override {
    StopLog();
    test::MachineFixture::TearDown();
  }

  // Overwrites the published archive, so each case's archive replaces whatever the previous case
  // served.
  static void ServeArchive(const fs::path& archive) {
    fs::copy_file(archive, root_ / "database" / "Drivers64-10.7z",
                  fs::copy_options::overwrite_existing);
  }

  // windows64 and windows_code 10 select the served archive and the rpc reply file
  // getdatabasecxw-64-10. The 1 ms pauses keep retries quick. now is fixed at half a day past a
  // fixed day, so the age rules give the same answer on every run.
  UpdaterConfig Config(MainThreadPort* main) const {
    UpdaterConfig c;
    c.db.base_dir = base_;
    c.db.windows64 = true;
    c.db.windows_code = 10;
    c.db.index_pause = 1ms;
    c.host = host_;
    c.main = main;
    c.attempt_pause = 1ms;
    c.ini_retry = 1ms;
    c.now = [] { return *DateFromCivil(2020, 3, 1) + 0.5; };
    return c;
  }
  fs::path Db() const { return base_ / "Drivers64.db"; }
  void InstallOld() const { fs::copy_file(old_db_, Db(), fs::copy_options::overwrite_existing); }

  // started is UpdateDriverBases' return value and exists is what it reports. codes lists every
  // notification code in order, and progress lists the (position, total) pairs of the code-0
  // notifications.
  struct Run {
    bool started = false;
    bool exists = false;
    std::vector<int> codes;
    std::vector<std::pair<int32_t, int32_t>> progress;
  };
  // One UpdateDriverBases with a pump until the last code.
  Run Update(DatabaseUpdater& u, PumpedMainThread& main, bool cancel_first = false) {
    Run r;
    // The callback records every call. Cancel is requested only at the very first notification,
    // and only when that notification is code 0 and the caller asked for it.
    r.started = u.UpdateDriverBases(r.exists, [&](int code, int32_t pos, bool* cancel, int32_t total) {
      r.codes.push_back(code);
      if (code == 0) r.progress.emplace_back(pos, total);
      if (code == 0 && r.codes.size() == 1 && cancel_first) *cancel = true;
    });
    // Only a started update is pumped: its notifications reach the callback through the main
    // thread, so PumpUntil must dispatch them. A last code of 2 or more ends a run in these tests.
    // Join then waits for the updater's own thread.
    if (r.started) {
      EXPECT_TRUE(main.PumpUntil([&] { return !u.Running() && !r.codes.empty() && r.codes.back() >= 2; }, 60s));
      u.Join();
    }
    return r;
  }

  // Suite-wide state shared by all tests; base_ alone is per test.
  static inline std::unique_ptr<test::TempDir> data_;
  static inline fs::path root_, old_db_, new_archive_;
  static inline std::string new_md5_, host_;
  static inline std::unique_ptr<test::Child> service_;
  fs::path base_;
};

// A database younger than ten days never leads to asking the service. An older one does, unless
// LastUpdate shows a check within the last four days. An update is reported only when the
// service's date is more than one day newer than the database. In "only one day newer" the
// database is ten days old and the service's date is one day after it, so the result is false but
// the check is still recorded. In the other ten-day cases the service's date is three days after
// the database's, so the result is true.
TEST_F(UpdaterTest, IsThereBaseUpdateFollowsTheTenAndFiveDayRules) {
  const double now = *DateFromCivil(2020, 3, 1) + 0.5;
  // Formatted like the value LastUpdate holds, so the check on recording can compare the text
  // directly.
  const std::string today = FormatShortDate(now);
  struct Case {
    const char* name;
    double age;           // days between the database date and now
    double checked_ago;   // days since "LastUpdate"; < 0: absent
    const char* service;  // the service's date
    bool result;
    bool asked;           // the check was recorded as done today
  } cases[] = {
      {"9 days: never asked", 9, -1, "2020-02-29", false, false},
      {"10 days: asked", 10, -1, "2020-02-23", true, true},
      {"checked 4 days ago", 10, 4, "2020-02-23", false, false},
      {"checked 5 days ago", 10, 5, "2020-02-23", true, true},
      {"only one day newer", 10, -1, "2020-02-21", false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Removed so a LastUpdate written for one case cannot steer the next.
    fs::remove(base_ / "settings.ini");
    if (c.checked_ago >= 0) {
      IniFile ini(base_ / "settings.ini");
      // Records the check as done checked_ago days before now.
      ini.WriteString("general", "LastUpdate", FormatShortDate(now - c.checked_ago));
      ASSERT_TRUE(ini.UpdateFile());
    }
    WriteAll(root_ / "database" / "lastupdate.txt", std::string(c.service) + "\n");
    DatabaseUpdater u(Config(nullptr));
    BeginLogCapture();
    EXPECT_EQ(u.IsThereBaseUpdate(DateOf(now) - c.age), c.result);
    auto lines = EndLogCapture();
    auto has = [&](std::string_view t) {
      for (const auto& l : lines) if (l.find(t) != std::string::npos) return true;
      return false;
    };
    // Only databases old enough to be checked log the check. settings.ini exists if the updater
    // wrote it or the case planted it, and LastUpdate equals today exactly when the check was
    // recorded.
    EXPECT_EQ(has("Old database: checking"), c.age >= 10);
    EXPECT_EQ(fs::exists(base_ / "settings.ini"), c.age >= 10 || c.checked_ago >= 0);
    EXPECT_EQ(IniFile(base_ / "settings.ini").ReadString("general", "LastUpdate") == today, c.asked);
    if (std::string_view(c.name) == "only one day newer") {
      EXPECT_TRUE(has("Up-to-date"));
    }
  }
}

// Each database is five days old, so age alone asks nothing and the quick check decides. With the
// whole database (os 0), 10000 rows pass and 9999 rows do not; a database for os 7 passes only on
// a machine whose code is 7.
TEST_F(UpdaterTest, QuickCheckDecidesWhenTheDatabaseIsRecent) {
  struct Case {
    int64_t rows;
    int os;  // 0: whole database
    int machine_code;
    bool update;
  } cases[] = {{10000, 0, 10, false}, {9999, 0, 10, true}, {10000, 7, 7, false}, {10000, 7, 10, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.rows) + " rows, os " + std::to_string(c.os));
    dbgen::DbOptions opt;
    opt.rows = c.rows;
    opt.os = c.os;
    opt.date = "2020-02-25";  // 5 days before "now": the service is not asked
    std::string error;
    ASSERT_TRUE(dbgen::WriteDriverDatabase(opt, Db(), &error)) << error;
    PumpedMainThread main;
    UpdaterConfig cfg = Config(&main);
    cfg.db.windows_code = c.machine_code;
    fs::remove_all(root_ / "rpc");
    // Every machine code gets the suite's new database.
    WriteAll(root_ / "rpc" / ("getdatabasecxw-64-" + std::to_string(c.machine_code) + ".txt"),
             R"({"ok":1,"error":0,"url":"http:\/\/)" + host_ +
                 R"(\/database\/Drivers64-10.7z","file_hash":")" + new_md5_ + R"("})");
    DatabaseUpdater u(cfg);
    Run r = Update(u, main);
    // Whether an update starts follows only from the quick check's verdict on the installed file.
    EXPECT_EQ(r.started, c.update);
    if (c.update) {
      EXPECT_EQ(u.LastOutcome(), UpdateOutcome::kNewDatabase);
    }
  }
}

TEST_F(UpdaterTest, SuccessfulUpdateReplacesTheDatabaseAndCleansUp) {
  InstallOld();
  // A stray file that a successful update must remove.
  WriteAll(base_ / "Vendors.txt", "x");
  PumpedMainThread main;
  DatabaseUpdater u(Config(&main));
  Run r = Update(u, main);
  ASSERT_TRUE(r.started);
  EXPECT_TRUE(r.exists);
  ASSERT_GE(r.codes.size(), 3u);
  EXPECT_EQ(r.codes.front(), 0);
  // The first progress is (0, 0). The last has a position equal to the archive's size and a total
  // equal to that position, so the whole file was counted.
  EXPECT_EQ(r.progress.front(), std::make_pair(0, 0));
  EXPECT_EQ(r.progress.back().first, static_cast<int32_t>(fs::file_size(new_archive_)));
  EXPECT_EQ(r.progress.back().second, r.progress.back().first);
  // Code 1 appears exactly once, and the run ends with code 4.
  EXPECT_EQ(std::count(r.codes.begin(), r.codes.end(), 1), 1);
  EXPECT_EQ(r.codes.back(), 4);
  EXPECT_EQ(u.LastOutcome(), UpdateOutcome::kNewDatabase);
  EXPECT_EQ(ReadFacts(Db()).rows, kNewRows);
  EXPECT_EQ(IndexCount(Db()), 3);
  // Every temporary name used during the update must be gone, along with the moved-aside previous
  // database.
  for (const char* gone : {"Drivers64.db.prev", "Vendors.txt", "Drivers.7z", "Drivers.7z.tmp",
                           "Drivers.unpack", "Drivers.db"})
    EXPECT_FALSE(fs::exists(base_ / gone)) << gone;
  EXPECT_FALSE(IniFile(base_ / "settings.ini").ReadString("general", "LastUpdate").empty());

  // The second call of the process: the database exists, so no update,
  // even when the service says it is old.
  bool exists = false;
  // In the same updater a second call starts nothing, because the database now exists; an empty
  // callback is enough since none is expected.
  EXPECT_FALSE(u.UpdateDriverBases(exists, {}));
  EXPECT_TRUE(exists);
}

// Because started is false, Update did not pump, so both codes 0 and 2 arrived inside
// UpdateDriverBases itself. The installed file is unchanged byte for byte, and no previous copy
// was made.
TEST_F(UpdaterTest, CancelAtTheFirstNotificationTouchesNothing) {
  InstallOld();
  const std::string before = Md5HexOfFile(Db()).value();
  PumpedMainThread main;
  DatabaseUpdater u(Config(&main));
  Run r = Update(u, main, /*cancel_first=*/true);
  EXPECT_FALSE(r.started);
  EXPECT_EQ(r.codes, (std::vector<int>{0, 2}));
  EXPECT_EQ(Md5HexOfFile(Db()).value(), before);
  EXPECT_FALSE(fs::exists(base_ / "Drivers64.db.prev"));
  EXPECT_FALSE(u.UpdateStarted());
}

// Every failure keeps the previous database and ends with code 4.
TEST_F(UpdaterTest, FailedAttemptsPutThePreviousDatabaseBack) {
  // The reply up to the opening quote of file_hash; each case appends its own hash and closing
  // text.
  const std::string good_info = R"({"ok":1,"error":0,"url":"http:\/\/)" + host_ +
                                R"(\/database\/Drivers64-10.7z","file_hash":")";
  // The right MD5 in upper case. The case expects it to be rejected, so the hash comparison is
  // case-sensitive.
  std::string upper = new_md5_;
  for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  fs::path garbage = data_->path() / "garbage.7z";
  // Not a 7z archive at all; the case expects the service's own reply to give its right MD5, so
  // only extraction can fail.
  WriteAll(garbage, std::string(50000, 'x'));
  fs::path extra = data_->path() / "extra.7z";
  fs::path escape = data_->path() / "escape.7z";
  {
    std::string error;
    using platform::seven_zip::NewEntry;
    // Both archives hold a valid Drivers.db plus one more entry: an ordinary extra file, or a name
    // that climbs out of the target directory with "../". Both must be refused before anything is
    // written outside.
    NewEntry db{"Drivers.db", data_->path() / "old.db", std::nullopt};
    ASSERT_TRUE(platform::seven_zip::Write(extra, platform::seven_zip::Format::kSevenZip,
                                           {db, NewEntry{"extra.txt", {}, "x"}}, 1, error)) << error;
    ASSERT_TRUE(platform::seven_zip::Write(escape, platform::seven_zip::Format::kSevenZip,
                                           {db, NewEntry{"../escape.txt", {}, "x"}}, 1, error)) << error;
  }
  // info, faults and archive each default to the normal behaviour when empty; log is a substring
  // that at least one captured line must contain.
  struct Case {
    const char* name;
    std::string info;     // verbatim info reply; empty = generated
    std::string faults;   // faults.txt
    fs::path archive;     // served archive; empty = the new database
    const char* log;
  } cases[] = {
      {"blank in the reply", R"({"ok": 1,"error":0,"url":"http:\/\/)" + host_ + R"(\/database\/Drivers64-10.7z"})", "", {}, "Invalid result"},
      {"md5 in upper case", good_info + upper + "\"}", "", {}, "CheckDatabaseMD5 fail"},
      {"dropped connection", "", "/database/=drop:20000\n", {}, "Cannot download Drivers"},
      {"corrupt archive, right md5", "", "", garbage, "UnZipFile fail"},
      {"extra entry", "", "", extra, "Unexpected archive content"},
      {"entry leaving BaseDir", "", "", escape, "Unexpected archive content"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::error_code ec;
    fs::remove_all(root_ / "rpc", ec);
    // Only cases with their own reply write the rpc file; otherwise the service answers itself.
    if (!c.info.empty()) WriteAll(root_ / "rpc" / "getdatabasecxw-64-10.txt", c.info);
    WriteAll(root_ / "faults.txt", c.faults);
    ServeArchive(c.archive.empty() ? new_archive_ : c.archive);
    // Removed so every case asks the service, whatever the previous case recorded.
    fs::remove(base_ / "settings.ini", ec);
    InstallOld();
    const std::string before = Md5HexOfFile(Db()).value();
    PumpedMainThread main;
    DatabaseUpdater u(Config(&main));
    BeginLogCapture();
    Run r = Update(u, main);
    auto lines = EndLogCapture();
    ASSERT_TRUE(r.started);
    EXPECT_EQ(r.codes.back(), 4);
    EXPECT_EQ(u.LastOutcome(), UpdateOutcome::kPreviousRestored);
    EXPECT_EQ(Md5HexOfFile(Db()).value(), before);
    bool logged = false;
    for (const auto& l : lines) logged |= l.find(c.log) != std::string::npos;
    EXPECT_TRUE(logged) << c.log;
    // Apart from names starting with "program", only the lock file, the restored database and
    // settings.ini may remain after a failure.
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(base_)) {
      std::string name = e.path().filename().string();
      if (name.rfind("program", 0) != 0) left.push_back(name);
    }
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"Drivers.update.lock", "Drivers64.db", "settings.ini"}));
    // The "../" entry must not have landed in the base directory's parent.
    EXPECT_FALSE(fs::exists(machine_dir() / "escape.txt"));
    // Without a previous database the same failure is code 3.
    fs::remove(Db());
    DatabaseUpdater fresh(Config(&main));
    Run none = Update(fresh, main);
    ASSERT_TRUE(none.started);
    EXPECT_FALSE(none.exists);
    EXPECT_EQ(none.codes.back(), 3);
    EXPECT_FALSE(fs::exists(Db()));
  }
}

// A real process killed at each step of an update: the next start always
// finds a usable database, the old or the new one, never a mix.
TEST_F(UpdaterTest, KillAtAnyStepLeavesTheOldOrTheNewDatabase) {
  // The step names where the child kills itself. Up to and including "index" the old database must
  // come back; from "renamed" on, the new one must be in place.
  struct Case {
    const char* step;
    bool new_expected;
  } cases[] = {{"moved-aside", false}, {"download", false},  {"downloaded", false},
               {"verified", false},    {"extract", false},   {"extracted", false},
               {"checked", false},     {"index", false},     {"renamed", true},
               {"done", true}};
  const fs::path child = test::ProgramDir() / "vx_update_child";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.step);
    fs::remove_all(base_);
    fs::create_directories(base_);
    InstallOld();
    // VX_TEST_KILL_AT tells the helper the step at which to die.
    pid_t pid = Spawn({child.string(), base_.string(), host_},
                      {std::string("VX_TEST_KILL_AT=") + c.step});
    ASSERT_GT(pid, 0);
    int status = 0;
    waitpid(pid, &status, 0);
    // The child must end by SIGKILL. A normal exit would mean it never reached the step, and the
    // case would prove nothing.
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "status " << status;

    // The next start.
    UpdaterConfig cfg = Config(nullptr);
    // Recovery and the quick check run as a fresh start would run them, without a main thread.
    EXPECT_TRUE(RecoverDatabaseUpdate(cfg.db));
    EXPECT_TRUE(QuickCheckDatabase(cfg.db));
    DbFacts f = ReadFacts(Db());
    EXPECT_EQ(f.date, c.new_expected ? kNewDate : kOldDate);
    EXPECT_EQ(f.rows, c.new_expected ? kNewRows : kOldRows);
    if (c.new_expected) {
      EXPECT_EQ(IndexCount(Db()), 3);
    }
    EXPECT_FALSE(fs::exists(base_ / "Drivers64.db.prev"));
    EXPECT_FALSE(fs::exists(base_ / "Drivers.unpack"));

    // And an update run to its end from there gives the new database.
    fs::remove(base_ / "settings.ini");
    pid = Spawn({child.string(), base_.string(), host_});
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(ReadFacts(Db()).rows, kNewRows);
  }
}

// ---- trust ---------------------------------------------------------------------

const std::string kTestSeed(32, '\x5a');
const std::string kWrongSeed(32, '\x33');

// Builds a database (spoiled as a case needs), packs it and names its MD5.
fs::path MakeArchive(const fs::path& dir, const std::string& name, dbgen::DbOptions opt,
                     const std::function<void(const fs::path&)>& spoil = {}) {
  std::string error, md5;
  const fs::path db = dir / (name + ".db");
  const fs::path archive = dir / (name + ".7z");
  EXPECT_TRUE(dbgen::WriteDriverDatabase(opt, db, &error)) << error;
  if (spoil) spoil(db);
  EXPECT_TRUE(dbgen::WriteDatabaseArchive(db, archive, &md5, &error)) << error;
  return archive;
}

// An ASSERT failure inside this void helper returns from the helper only, and the archive is still
// packed.
void Sql(const fs::path& db_file, const std::string& sql) {
  SqliteDb db;
  ASSERT_EQ(db.Open(db_file), 0);
  ASSERT_EQ(db.Exec(sql), 0) << db.message();
}

// An attacker who controls the network (or the service's reply) offers a
// database: every one of these leaves the installed database in place,
// byte for byte.
TEST_F(UpdaterTest, UntrustedDatabasesLeaveTheOldOneInPlace) {
  const fs::path dir = data_->path() / "trust";
  fs::create_directories(dir);
  dbgen::DbOptions good;
  good.rows = 10000;
  good.date = "2020-02-01";
  const fs::path signed_ok = MakeArchive(dir, "good", good);
  dbgen::DbOptions older = good, same = good, future = good, arch32 = good;
  older.date = "2019-12-01";
  same.date = kOldDate;
  // Later than the fixed now in Config, so this database is dated in the future.
  future.date = "2020-03-05";  // "now" is 2020-03-01
  arch32.arch = 32;
  const std::string no_md5_info = R"({"ok":1,"error":0,"url":"http:\/\/)" + host_ +
                                  R"(\/database\/Drivers64-10.7z","file_hash":""})";
  const std::string no_md5_key_info = R"({"ok":1,"error":0,"url":"http:\/\/)" + host_ +
                                      R"(\/database\/Drivers64-10.7z"})";
  // sign_date empty means no signature file is published; seed signs it; keyed decides whether the
  // updater gets a public key at all. Some cases fail without any key, so those checks do not
  // depend on signatures.
  struct Case {
    const char* name;
    fs::path archive;
    std::string sign_date;  // empty: no signature file
    std::string seed;
    std::string info;       // verbatim info reply; empty = generated
    bool keyed;             // the build carries a key
    const char* log;
  } cases[] = {
      {"empty md5", signed_ok, "2020-02-01", kTestSeed, no_md5_info, true, "BaseMd5 empty"},
      {"md5 missing", signed_ok, "2020-02-01", kTestSeed, no_md5_key_info, true, "BaseMd5 empty"},
      {"empty md5, no key", signed_ok, "", "", no_md5_info, false, "BaseMd5 empty"},
      // The service answers with its "not found" page.
      {"unsigned", signed_ok, "", "", "", true, "Signature unreadable"},
      {"signed by another key", signed_ok, "2020-02-01", kWrongSeed, "", true, "Signature fail"},
      {"signed for another date", signed_ok, "2020-02-15", kTestSeed, "", true,
       "Database date differs from the signed date"},
      {"older", MakeArchive(dir, "older", older), "2019-12-01", kTestSeed, "", true,
       "Database not newer"},
      {"same date", MakeArchive(dir, "same", same), kOldDate, kTestSeed, "", true,
       "Database not newer"},
      {"future-dated", MakeArchive(dir, "future", future), "2020-03-05", kTestSeed, "", true,
       "Database dated in the future"},
      {"future-dated, no key", MakeArchive(dir, "future", future), "", "", "", false,
       "Database dated in the future"},
      {"tables missing",
       MakeArchive(dir, "tables", good, [](const fs::path& db) { Sql(db, "DROP TABLE vid_vendors"); }),
       "2020-02-01", kTestSeed, "", true, "Schema fail"},
      {"column missing",
       MakeArchive(dir, "column", good,
                   [](const fs::path& db) { Sql(db, "ALTER TABLE files DROP COLUMN filehash"); }),
       "2020-02-01", kTestSeed, "", true, "Schema fail"},
      {"wrong architecture", MakeArchive(dir, "arch", arch32), "2020-02-01", kTestSeed, "", true,
       "Architecture fail"},
      {"corrupt pages",
       MakeArchive(dir, "corrupt", good,
                   [](const fs::path& db) {
                     // Overwrites 16384 bytes starting at offset 12288 with a fill byte, so the
                     // file still opens and the pages' content is damaged.
                     std::fstream f(db, std::ios::in | std::ios::out | std::ios::binary);
                     f.seekp(4096 * 3);
                     const std::string junk(4096 * 4, '\xa5');
                     f.write(junk.data(), static_cast<std::streamsize>(junk.size()));
                   }),
       "2020-02-01", kTestSeed, "", true, "Quick check fail"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::error_code ec;
    fs::remove_all(root_ / "rpc", ec);
    if (!c.info.empty()) WriteAll(root_ / "rpc" / "getdatabasecxw-64-10.txt", c.info);
    ServeArchive(c.archive);
    const fs::path sig = root_ / "database" / "Drivers64-10.7z.sig";
    fs::remove(sig, ec);
    // The signature covers the served archive and the given date, made with the case's seed.
    if (!c.sign_date.empty())
      WriteAll(sig, FormatDatabaseSignature(*SignDatabaseArchive(c.archive, c.sign_date, c.seed)));
    InstallOld();
    fs::remove(base_ / "settings.ini", ec);  // the service is asked every time
    const std::string before = Md5HexOfFile(Db()).value();
    PumpedMainThread main;
    UpdaterConfig cfg = Config(&main);
    // Without this the updater has no key, as in the "no key" cases.
    if (c.keyed) cfg.public_key = PublicKeyOfSeed(kTestSeed).value();
    DatabaseUpdater u(cfg);
    BeginLogCapture();
    Run r = Update(u, main);
    auto lines = EndLogCapture();
    ASSERT_TRUE(r.started);
    EXPECT_EQ(u.LastOutcome(), UpdateOutcome::kPreviousRestored);
    EXPECT_EQ(Md5HexOfFile(Db()).value(), before);
    bool logged = false;
    for (const auto& l : lines) logged |= l.find(c.log) != std::string::npos;
    EXPECT_TRUE(logged) << c.log;
    EXPECT_FALSE(fs::exists(base_ / "Drivers64.db.prev"));
    EXPECT_FALSE(fs::exists(base_ / "Drivers.unpack"));
  }
}

// The archive is signed for kNewDate with the trusted seed, so the first forced run installs it.
// The second forced run offers the same date again and must still be accepted.
TEST_F(UpdaterTest, SignedNewerDatabaseIsInstalledAndForceMayRepeatTheDate) {
  const std::string key = PublicKeyOfSeed(kTestSeed).value();
  WriteAll(root_ / "database" / "Drivers64-10.7z.sig",
           FormatDatabaseSignature(*SignDatabaseArchive(new_archive_, kNewDate, kTestSeed)));
  InstallOld();
  PumpedMainThread main;
  UpdaterConfig cfg = Config(&main);
  cfg.public_key = key;
  cfg.force = true;
  {
    DatabaseUpdater u(cfg);
    Run r = Update(u, main);
    ASSERT_TRUE(r.started);
    EXPECT_EQ(u.LastOutcome(), UpdateOutcome::kNewDatabase);
    EXPECT_EQ(ReadFacts(Db()).date, kNewDate);
  }
  // The same date again, forced: accepted (a repair), never an older one.
  DatabaseUpdater again(cfg);
  Run r = Update(again, main);
  ASSERT_TRUE(r.started);
  EXPECT_EQ(again.LastOutcome(), UpdateOutcome::kNewDatabase);
  EXPECT_EQ(ReadFacts(Db()).date, kNewDate);
}

// A database already dated in the future would pin itself (nothing would
// look newer): it counts as due for replacement.
TEST_F(UpdaterTest, InstalledDatabaseDatedInTheFutureIsReplaced) {
  dbgen::DbOptions opt;
  opt.rows = 10000;
  opt.date = "2021-01-01";
  std::string error;
  ASSERT_TRUE(dbgen::WriteDriverDatabase(opt, Db(), &error)) << error;
  PumpedMainThread main;
  DatabaseUpdater u(Config(&main));
  Run r = Update(u, main);
  ASSERT_TRUE(r.started);
  EXPECT_EQ(u.LastOutcome(), UpdateOutcome::kNewDatabase);
  EXPECT_EQ(ReadFacts(Db()).date, kNewDate);
}

// Huge and endless downloads stop at the size limit, and a compression
// bomb stops at what the disk can spare; the old database stays.
TEST_F(UpdaterTest, DownloadsAndExtractionStopAtTheirLimits) {
  // 1 << 20 is 1048576 bytes, the download cap for every case.
  constexpr uint64_t kLimit = 1 << 20;
  const fs::path bomb_db = data_->path() / "bomb" / "Drivers.db";
  const fs::path bomb = data_->path() / "bomb.7z";
  if (!fs::exists(bomb)) {
    fs::create_directories(bomb_db.parent_path());
    {
      std::ofstream out(bomb_db, std::ios::binary);
      const std::string zeros(1 << 20, '\0');
      for (int i = 0; i < 256; ++i) out.write(zeros.data(), static_cast<std::streamsize>(zeros.size()));
    }
    std::string error;
    using platform::seven_zip::NewEntry;
    ASSERT_TRUE(platform::seven_zip::Write(bomb, platform::seven_zip::Format::kSevenZip,
                                           {NewEntry{"Drivers.db", bomb_db, std::nullopt}}, 1, error))
        << error;
    fs::remove(bomb_db);
  }
  ASSERT_LT(fs::file_size(bomb), kLimit);
  struct Case {
    const char* name;
    std::string faults;
    fs::path archive;
    bool bomb;
    const char* log;
  } cases[] = {
      {"announces 10 GB", "/database/=huge-length\n", {}, false, "Cannot download Drivers"},
      {"never ends", "/database/=endless\n", {}, false, "Cannot download Drivers"},
      {"unpacks to 256 MB", "", bomb, true, "UnZipFile fail"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteAll(root_ / "faults.txt", c.faults);
    ServeArchive(c.archive.empty() ? new_archive_ : c.archive);
    InstallOld();
    const std::string before = Md5HexOfFile(Db()).value();
    PumpedMainThread main;
    UpdaterConfig cfg = Config(&main);
    cfg.force = true;
    cfg.max_download_bytes = kLimit;
    if (c.bomb) {
      // The disk may give the database 16 MB, not the 256 it unpacks to.
      const auto space = fs::space(base_);
      // Asks the updater to keep all but 16777216 of the currently available bytes free, so
      // extraction gets 16 MiB, not the 256 MiB the archive unpacks to.
      cfg.extract_reserve = space.available - (16u << 20);
    }
    DatabaseUpdater u(cfg);
    BeginLogCapture();
    Run r = Update(u, main);
    auto lines = EndLogCapture();
    ASSERT_TRUE(r.started);
    EXPECT_EQ(u.LastOutcome(), UpdateOutcome::kPreviousRestored);
    EXPECT_EQ(Md5HexOfFile(Db()).value(), before);
    int32_t most = 0;
    for (const auto& p : r.progress) most = std::max(most, p.first);
    // No progress notification may report more bytes than the cap.
    EXPECT_LE(most, static_cast<int32_t>(kLimit));
    bool logged = false;
    for (const auto& l : lines) logged |= l.find(c.log) != std::string::npos;
    EXPECT_TRUE(logged) << c.log;
    for (const char* gone : {"Drivers.7z", "Drivers.7z.tmp", "Drivers.unpack", "Drivers64.db.prev"})
      EXPECT_FALSE(fs::exists(base_ / gone)) << gone;
  }
}

// What ends an update before it starts is told apart from "up to date".
TEST_F(UpdaterTest, BlockedUpdatesSayWhyAndMoveNothing) {
  InstallOld();
  const std::string before = Md5HexOfFile(Db()).value();
  PumpedMainThread main;
  {
    // Another process holds the update lock.
    platform::FileLock other;
    // Holding the lock from this process looks to the updater like another update in progress.
    ASSERT_TRUE(other.TryLock(base_ / "Drivers.update.lock"));
    UpdaterConfig cfg = Config(&main);
    cfg.force = true;
    DatabaseUpdater u(cfg);
    Run r = Update(u, main);
    EXPECT_FALSE(r.started);
    EXPECT_EQ(u.LastBlock(), UpdateBlock::kBusy);
    // Recovery leaves that update's files alone.
    fs::copy_file(Db(), base_ / "Drivers64.db.prev");
    EXPECT_TRUE(RecoverDatabaseUpdate(cfg.db));
    EXPECT_TRUE(fs::exists(base_ / "Drivers64.db.prev"));
    fs::remove(base_ / "Drivers64.db.prev");
  }
  {
    // The lock file cannot be made: BaseDir is not writable.
    fs::remove(base_ / "Drivers.update.lock");
    // A directory with the lock file's name makes the lock file impossible to create, which the
    // updater reports as not writable.
    fs::create_directory(base_ / "Drivers.update.lock");
    UpdaterConfig cfg = Config(&main);
    cfg.force = true;
    DatabaseUpdater u(cfg);
    Run r = Update(u, main);
    EXPECT_FALSE(r.started);
    EXPECT_EQ(u.LastBlock(), UpdateBlock::kNotWritable);
    fs::remove(base_ / "Drivers.update.lock");
  }
  {
    // The service cannot be reached: not "up to date".
    UpdaterConfig cfg = Config(&main);
    cfg.host = "127.0.0.1:1";
    cfg.timeout_ms = 2000;
    // Moves now far enough past the database's date that the service must be asked; the
    // unreachable host then makes the check fail instead of reporting the database up to date.
    cfg.now = [] { return *DateFromCivil(2020, 6, 1); };  // old enough to ask
    DatabaseUpdater u(cfg);
    Run r = Update(u, main);
    EXPECT_FALSE(r.started);
    EXPECT_EQ(u.LastBlock(), UpdateBlock::kCheckFailed);
  }
  EXPECT_EQ(Md5HexOfFile(Db()).value(), before);
  EXPECT_FALSE(fs::exists(base_ / "Drivers64.db.prev"));
}

TEST_F(UpdaterTest, ReadOnlyBaseDirFailsBeforeAnythingMoves) {
  // Root ignores permission bits, so the directory would stay writable and the test could not fail
  // in the intended way.
  if (geteuid() == 0) GTEST_SKIP() << "running as root: file modes do not stop root from writing";
  InstallOld();
  const std::string before = Md5HexOfFile(Db()).value();
  fs::permissions(base_, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
  PumpedMainThread main;
  UpdaterConfig cfg = Config(&main);
  cfg.force = true;
  DatabaseUpdater u(cfg);
  Run r = Update(u, main);
  // Owner write is restored right after the run so the base directory can be cleaned up, whatever
  // the checks below find.
  fs::permissions(base_, fs::perms::owner_write, fs::perm_options::add);
  EXPECT_FALSE(r.started);
  EXPECT_EQ(u.LastBlock(), UpdateBlock::kNotWritable);
  EXPECT_EQ(Md5HexOfFile(Db()).value(), before);
}

#else  // _WIN32

// The update flow needs the local service and a child process it can kill
// at each step, both built natively only; the Windows build checks the
// date rules above and the signatures.
TEST(CoreUpdaterFlowTest, RunsNativelyOnly) {
  // Placeholder test for the Windows build, which cannot run the service or the helper child; it
  // only records the skip and its reason.
  GTEST_SKIP() << "the update flow against the local service runs in the native build "
                  "(the service and the crash child are Linux programs)";
}

#endif  // _WIN32

}  // namespace
}  // namespace vx

/*
 * Unit tests for the driver database layer: locating the database file, finding driver offers by
 * hardware id, resolving vendor codes, the quick usability check, settings and index creation.
 * FixtureDb writes a small SQLite database by hand through the schema below, with Offer describing
 * one driver row and its lookup rows. The DriverDatabaseTest fixture then closes that writer and
 * reopens the same file through DriverDatabase for lookups. Find runs one FindDriversByHID pass
 * with a fresh done list, while tests that depend on the scan's ordering share done lists across
 * explicit calls. The last tests build databases with the generator library instead and are
 * compiled only off Windows.
 */
#include "engine/driver_database.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "base/text.h"
#include "engine/driver_utils.h"
#include "support/test_machine.h"

#ifndef _WIN32
#include "dbgen/dbgen_lib.h"
#endif

namespace vx {
namespace {

// A driver database written with plain SQL, so these tests run on every
// target; the generator (Linux only) is exercised at the end.
constexpr const char kSchema[] = R"(
CREATE TABLE hardids(id INTEGER PRIMARY KEY, hardid TEXT);
CREATE TABLE files(id INTEGER PRIMARY KEY, filename TEXT, filehash TEXT, file_description TEXT);
CREATE TABLE vendors(id INTEGER PRIMARY KEY, vendor TEXT);
CREATE TABLE versions(id INTEGER PRIMARY KEY, version TEXT, date TEXT);
CREATE TABLE installers(id INTEGER PRIMARY KEY, installer TEXT);
CREATE TABLE devices_descriptions(id INTEGER PRIMARY KEY, device_description TEXT);
CREATE TABLE drivers(hardid_index INTEGER, hardid_full_index INTEGER,
  hardid_index_in_line INTEGER, file_id INTEGER, vendor_id INTEGER, version_id INTEGER,
  installer_id INTEGER, device_id INTEGER, os INTEGER);
CREATE TABLE ven_vendors(ven TEXT, vendor TEXT);
CREATE TABLE vid_vendors(vid TEXT, vendor TEXT);
CREATE TABLE settings(name TEXT, value TEXT);
)";

// One driver offer as the tests describe it; Add expands it into a row in each lookup table plus
// one drivers row, and the defaults let a test set only the fields it checks.
struct Offer {
  std::string id;  // plain, full
  // Windows version code stored in the drivers os column, matched against the database's windows
  // code or an explicit os text.
  int os = 10;
  std::string vendor = "REALTEK";
  std::string version = "10.1.2";
  std::string date = "2021-05-06";
  std::string file = "abc_realtek-lan-10.1.2.zip";
  std::string hash = "0123456789abcdef0123456789abcdef";
  std::string installer = "Drivers/x64/setup.exe";  // empty = none (left join)
  std::string device = "Realtek PCIe GbE Family Controller";
  // Goes into hardid_index_in_line and comes back as inf_line_index.
  int in_line = 0;
};

class FixtureDb {
 public:
  // Creates the schema on the given file and seeds plain and cut as "0", the values
  // QuickCheckCountsPlainAndCut shows a usable database needs.
  explicit FixtureDb(std::filesystem::path file) : file_(std::move(file)) {
    EXPECT_EQ(db_.Open(file_), 0);
    db_.Exec("PRAGMA synchronous=OFF; PRAGMA journal_mode=MEMORY;");  // fixtures need no durability
    EXPECT_EQ(db_.Exec(kSchema), 0);
    Setting("plain", "0");
    Setting("cut", "0");
  }

  // Binds values to ?1, ?2, ... in order and expects the statement to finish in one step (101 is
  // SQLite's done code), then returns the rowid of the last insert; callers running a DELETE
  // through it ignore that id.
  int64_t Insert(std::string_view sql, std::vector<std::string> values) {
    SqliteStatement s = db_.Prepare(sql);
    for (size_t i = 0; i < values.size(); ++i) s.Bind(static_cast<int>(i + 1), values[i]);
    EXPECT_EQ(s.Run(), 101) << db_.message();
    return db_.LastInsertId();
  }
  // Identifiers go in exactly as given (stored form), so a test can place
  // any text in the table.
  int64_t RawHardId(const std::string& stored) {
    return Insert("INSERT INTO hardids(hardid) VALUES(?1)", {stored});
  }
  // Takes a plain id and stores it in the form StoredNameTransform gives with its second argument
  // true; Add makes one full row and one short row per offer.
  int64_t HardId(const std::string& plain) { return RawHardId(StoredNameTransform(plain, true)); }

  void Add(const Offer& o) {
    int64_t full = HardId(o.id);
    // The short id has each doubled double quote reduced to one before it goes through the same
    // transform as the full id.
    int64_t brief = HardId(ReplaceAll(ShortHardwareId(o.id), "\"\"", "\""));
    // File names get the transform with false, and CandidateCarriesPlainFormsOfTheRow expects
    // file_name back exactly as given in the Offer.
    int64_t file = Insert("INSERT INTO files(filename, filehash, file_description) VALUES(?1,?2,?3)",
                          {StoredNameTransform(o.file, false), o.hash, "LAN driver"});
    int64_t vendor = Insert("INSERT INTO vendors(vendor) VALUES(?1)", {o.vendor});
    int64_t version = Insert("INSERT INTO versions(version, date) VALUES(?1,?2)", {o.version, o.date});
    // The installer id is pasted as text, so an empty installer leaves the SQL keyword NULL in the
    // drivers row, which the lookup's left join still keeps.
    std::string installer = "NULL";
    if (!o.installer.empty())
      installer = std::to_string(Insert("INSERT INTO installers(installer) VALUES(?1)", {o.installer}));
    int64_t device =
        Insert("INSERT INTO devices_descriptions(device_description) VALUES(?1)", {o.device});
    // Values follow the drivers column order: short id, full id, line index, file, vendor,
    // version, installer, device, os; each is an integer produced here or NULL.
    EXPECT_EQ(db_.Exec("INSERT INTO drivers VALUES(" + std::to_string(brief) + "," +
                       std::to_string(full) + "," + std::to_string(o.in_line) + "," +
                       std::to_string(file) + "," + std::to_string(vendor) + "," +
                       std::to_string(version) + "," + installer + "," + std::to_string(device) +
                       "," + std::to_string(o.os) + ")"),
              0);
  }
  void Setting(const std::string& name, const std::string& value) {
    // Deleting first keeps a single row per name, so a later value replaces the constructor's
    // default instead of sitting beside it.
    Insert("DELETE FROM settings WHERE name = ?1", {name});
    Insert("INSERT INTO settings VALUES(?1, ?2)", {name, value});
  }
  // USB codes go to vid_vendors and all others to ven_vendors, matching the VID_ and VEN_ lookups
  // VendorByCode makes.
  void Vendor(bool usb, const std::string& code, const std::string& vendor) {
    Insert(usb ? "INSERT INTO vid_vendors VALUES(?1,?2)" : "INSERT INTO ven_vendors VALUES(?1,?2)",
           {code, vendor});
  }
  // Driver rows that match no identifier, to reach a row count.
  void Filler(int rows) {
    // The recursive CTE counts 1 to rows, so rows = 3 inserts three identical drivers rows whose
    // -1 references match nothing, since INTEGER PRIMARY KEY rowids start at 1.
    EXPECT_EQ(db_.Exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
                       std::to_string(rows) +
                       ") INSERT INTO drivers SELECT -1, -1, 0, -1, -1, -1, NULL, -1, 10 FROM n"),
              0);
  }
  void Close() { db_.Close(); }
  const std::filesystem::path& file() const { return file_; }

 private:
  std::filesystem::path file_;
  SqliteDb db_;
};

class DriverDatabaseTest : public ::testing::Test {
 protected:
  // The name DefaultDatabasePath gives for 64-bit Windows, so checks called with Env() alone find
  // the fixture.
  std::filesystem::path DbPath() const { return dir_.path() / "Drivers64.db"; }
  DatabaseEnv Env(int code = 10) const {
    DatabaseEnv env;
    // Pointing base_dir at the temporary directory makes the default path resolve there.
    env.base_dir = dir_.path();
    env.windows64 = true;
    env.windows_code = code;
    env.index_pause = std::chrono::milliseconds(0);
    return env;
  }
  // Opens the fixture for lookups (after the writer is closed).
  DriverDatabase& Open(FixtureDb& fixture, int windows_code = 10) {
    // The writer is closed before the lookup connection opens the same file; the windows code set
    // here is the one lookups filter on when no os text is given.
    fixture.Close();
    EXPECT_EQ(db_.Open(fixture.file()), 0);
    db_.set_windows_code(windows_code);
    return db_;
  }
  // full_id picks matching against the full or the short id column and from_hardware marks the
  // results; each call starts a new HidDoneList, so ids queried by one call are queried again by
  // the next.
  TDriverItems Find(std::string_view ids, bool full_id, bool from_hardware = true,
                    std::string_view os = "", bool whole = false) {
    TDriverItems items;
    HidDoneList done;
    EXPECT_TRUE(FindDriversByHID(db_, items, ids, os, done, whole, full_id, from_hardware));
    return items;
  }

  test::TempDir dir_;
  DriverDatabase db_;
};

TEST_F(DriverDatabaseTest, FileNameFollowsWindowsBitness) {
  DatabaseEnv env = Env();
  EXPECT_EQ(DefaultDatabasePath(env).filename(), "Drivers64.db");
  env.windows64 = false;
  EXPECT_EQ(DefaultDatabasePath(env).filename(), "Drivers32.db");
  // An explicit path is returned as given, whatever the bitness.
  EXPECT_EQ(DatabasePathOrDefault(env, "x.db"), std::filesystem::path("x.db"));
}

TEST_F(DriverDatabaseTest, CandidateCarriesPlainFormsOfTheRow) {
  FixtureDb f(DbPath());
  Offer o;
  o.id = "PCI\\VEN_10EC&DEV_8168&SUBSYS_7B861462";
  // Padding around the version is expected to be trimmed in the result.
  o.version = " 10.1.2 ";
  o.in_line = 3;
  f.Add(o);
  Offer no_installer = o;
  no_installer.version = "10.1.3";
  no_installer.installer.clear();
  f.Add(no_installer);
  Open(f);

  // A lowercase query still matches the uppercase stored id; the wanted id is the second in the
  // list, hence id_position 1.
  auto items = Find("ROOT\\OTHER,pci\\ven_10ec&dev_8168&subsys_7b861462", true);
  ASSERT_EQ(items.size(), 2u);
  const TDriverItem& c = items[0];
  // hardware_id carries the stored form with the backslash doubled, while raw_id keeps the plain
  // text.
  EXPECT_EQ(c.hardware_id, "PCI\\\\VEN_10EC&DEV_8168&SUBSYS_7B861462");
  EXPECT_EQ(c.raw_id, "PCI\\VEN_10EC&DEV_8168&SUBSYS_7B861462");
  EXPECT_EQ(c.id_position, 1);
  EXPECT_EQ(c.inf_line_index, 3);
  EXPECT_EQ(c.version, "10.1.2");
  EXPECT_EQ(FormatDate(c.date, true), "2021-05-06");
  EXPECT_EQ(c.file_name, "abc_realtek-lan-10.1.2.zip");
  // The installer path comes back with forward slashes turned into backslashes.
  EXPECT_EQ(c.installer, "Drivers\\x64\\setup.exe");
  EXPECT_EQ(c.file_hash, o.hash);
  EXPECT_EQ(c.file_description, "LAN driver");
  EXPECT_EQ(c.device_description, o.device);
  EXPECT_EQ(c.vendor, "REALTEK");
  EXPECT_TRUE(c.full_id);
  EXPECT_TRUE(c.from_hardware_ids);
  EXPECT_EQ(items[1].installer, "");  // no installer row: the left join keeps the offer

  // The short pass matches the hardid_index rows, and its hardware_id is the stored short id with
  // the SUBSYS part dropped.
  auto brief = Find("PCI\\VEN_10EC&DEV_8168&SUBSYS_7B861462", false, false);
  ASSERT_EQ(brief.size(), 2u);
  EXPECT_EQ(brief[0].hardware_id, "PCI\\\\VEN_10EC&DEV_8168");
  EXPECT_FALSE(brief[0].full_id);
  EXPECT_FALSE(brief[0].from_hardware_ids);
}

TEST_F(DriverDatabaseTest, AlreadyShortIdIsQueriedOnlyInFullMode) {
  FixtureDb f(DbPath());
  f.Add({.id = "PCI\\VEN_8086&DEV_1E31"});
  Open(f);
  TDriverItems items;
  HidDoneList full_done, short_done;
  // Full mode finds the row and records the id in its done list; short mode adds nothing and
  // records nothing, leaving one item in total.
  ASSERT_TRUE(FindDriversByHID(db_, items, "PCI\\VEN_8086&DEV_1E31", "", full_done, false, true, true));
  ASSERT_TRUE(FindDriversByHID(db_, items, "PCI\\VEN_8086&DEV_1E31", "", short_done, false, false, true));
  EXPECT_EQ(items.size(), 1u);
  EXPECT_EQ(full_done, HidDoneList{"PCI\\VEN_8086&DEV_1E31"});
  EXPECT_TRUE(short_done.empty());
}

TEST_F(DriverDatabaseTest, HardwarePassWinsOverCompatiblePass) {
  FixtureDb f(DbPath());
  f.Add({.id = "PCI\\VEN_8086&DEV_1E31&SUBSYS_00001234"});
  f.Add({.id = "PCI\\CC_0C0330"});
  Open(f);
  const std::string hardware = "PCI\\VEN_8086&DEV_1E31&SUBSYS_00001234";
  const std::string compatible = "PCI\\VEN_8086&DEV_1E31&SUBSYS_00001234,PCI\\CC_0C0330";
  TDriverItems items;
  HidDoneList full_done, short_done;
  // The scan's order: hardware full, hardware short, compatible full, compatible short.
  ASSERT_TRUE(FindDriversByHID(db_, items, hardware, "", full_done, false, true, true));
  ASSERT_TRUE(FindDriversByHID(db_, items, hardware, "", short_done, false, false, true));
  // The compatible passes reuse the hardware done lists, so ids already queried there are skipped.
  ASSERT_TRUE(FindDriversByHID(db_, items, compatible, "", full_done, false, true, false));
  ASSERT_TRUE(FindDriversByHID(db_, items, compatible, "", short_done, false, false, false));

  int from_hardware = 0, from_compatible = 0;
  for (const auto& c : items) {
    (c.from_hardware_ids ? from_hardware : from_compatible)++;
    if (!c.from_hardware_ids) {
      EXPECT_EQ(c.raw_id, "PCI\\CC_0C0330");
    }
  }
  // The full id and its short form once each from the hardware pass; the
  // compatible pass adds only the class id nobody queried before.
  EXPECT_EQ(from_hardware, 2);
  EXPECT_EQ(from_compatible, 1);
}

TEST_F(DriverDatabaseTest, RowsDifferingOnlyInDescriptionCollapse) {
  FixtureDb f(DbPath());
  Offer o{.id = "USB\\VID_046D&PID_C52B"};
  // The second row differs only in device description and is merged with the first; only the
  // changed version makes a second item, listed in insertion order.
  f.Add(o);
  o.device = "Logitech USB Receiver (second model)";
  f.Add(o);
  o.version = "10.1.3";  // a real second offer
  f.Add(o);
  Open(f);
  auto items = Find("USB\\VID_046D&PID_C52B", true);
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].version, "10.1.2");
  EXPECT_EQ(items[1].version, "10.1.3");
}

TEST_F(DriverDatabaseTest, WindowsVersionFilterUnlessWholeDatabase) {
  FixtureDb f(DbPath());
  f.Add({.id = "PCI\\VEN_10DE&DEV_1C82", .os = 7, .version = "7.0"});
  f.Add({.id = "PCI\\VEN_10DE&DEV_1C82", .os = 10, .version = "10.0"});
  Open(f, 10);
  auto versions = [](const TDriverItems& items) {
    std::set<std::string> v;
    for (const auto& c : items) v.insert(c.version);
    return v;
  };
  // With no os text the windows code 10 set in Open filters the rows; an explicit "7" selects the
  // other row, and whole drops the os filter, returning both.
  EXPECT_EQ(versions(Find("PCI\\VEN_10DE&DEV_1C82", true)), std::set<std::string>{"10.0"});
  EXPECT_EQ(versions(Find("PCI\\VEN_10DE&DEV_1C82", true, true, "7")), std::set<std::string>{"7.0"});
  EXPECT_EQ(versions(Find("PCI\\VEN_10DE&DEV_1C82", true, true, "7", true)),
            (std::set<std::string>{"7.0", "10.0"}));
  // A version text that is no number matches nothing instead of reaching the SQL.
  EXPECT_TRUE(Find("PCI\\VEN_10DE&DEV_1C82", true, true, "10 OR 1=1").empty());
}

TEST_F(DriverDatabaseTest, IdentifierEqualToColumnNameFindsOnlyItsOwnRows) {
  FixtureDb f(DbPath());
  // Identifiers without "DEV_" are stored as they are, so these rows hold
  // the texts HARDID, ID, OS and VENDOR themselves.
  for (const char* id : {"HARDID", "ID", "OS", "VENDOR", "A\"B"})
    f.Add({.id = id, .version = std::string("v-") + id});
  f.Add({.id = "PCI\\VEN_8086&DEV_1E31"});
  Open(f);
  for (const std::string id : {"HARDID", "ID", "OS", "VENDOR", "A\"B"}) {
    SCOPED_TRACE(id);
    auto items = Find(id, true);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].version, "v-" + id);
  }
  // The table name itself matches no stored id.
  EXPECT_TRUE(Find("HARDIDS", true).empty());
}

TEST_F(DriverDatabaseTest, VendorCodeRunsToAmpersandOrEnd) {
  FixtureDb f(DbPath());
  f.Vendor(false, "8086", "INTEL");
  f.Vendor(true, "046D", "LOGITECH");
  Open(f);
  VendorCodeCache cache;
  // The code runs from after VID_ or VEN_ to the next & or the end and is cached under that prefix
  // and code; an id with neither prefix yields an empty vendor.
  EXPECT_EQ(VendorByCode(db_, "USB\\VID_046D", cache), "LOGITECH");
  EXPECT_EQ(VendorByCode(db_, "PCI\\VEN_8086&DEV_1E31", cache), "INTEL");
  EXPECT_EQ(VendorByCode(db_, "ACPI\\PNP0303", cache), "");
  EXPECT_EQ(cache.Entry("VID_046D"), "LOGITECH");
}

TEST_F(DriverDatabaseTest, CodeWithoutVendorIsCachedAsEmptyAndVidStillFollows) {
  FixtureDb f(DbPath());
  f.Vendor(true, "046D", "LOGITECH");
  f.Vendor(false, "1234", "SOMEONE");
  Open(f);
  VendorCodeCache cache;
  // VEN_FFFF has no ven_vendors row, yet the id still resolves through its VID_ code, and the miss
  // is cached as kNoVendor.
  EXPECT_EQ(VendorByCode(db_, "USB\\VEN_FFFF&VID_046D&PID_C52B", cache), "LOGITECH");
  EXPECT_EQ(cache.Entry("VEN_FFFF"), VendorCodeCache::kNoVendor);

  // Once known to have no vendor, the code is not queried again.
  FixtureDb writer_again(DbPath().parent_path() / "other.db");
  writer_again.Vendor(false, "FFFF", "LATE");
  writer_again.Close();
  DriverDatabase other;
  ASSERT_EQ(other.Open(DbPath().parent_path() / "other.db"), 0);
  EXPECT_EQ(VendorByCode(other, "PCI\\VEN_FFFF&DEV_0001", cache), "");
  VendorCodeCache fresh;
  EXPECT_EQ(VendorByCode(other, "PCI\\VEN_FFFF&DEV_0001", fresh), "LATE");
}

TEST_F(DriverDatabaseTest, VendorCodeIsBoundNotPasted) {
  FixtureDb f(DbPath());
  f.Vendor(false, "8086", "INTEL");
  Open(f);
  VendorCodeCache cache;
  // Pasted between double quotes, "VEN" and "VENDOR" would name columns.
  EXPECT_EQ(VendorByCode(db_, "PCI\\VEN_VEN&DEV_1", cache), "");
  EXPECT_EQ(VendorByCode(db_, "PCI\\VEN_VENDOR&DEV_1", cache), "");
}

TEST_F(DriverDatabaseTest, DeviceVendorNeedsAgreement) {
  FixtureDb f(DbPath());
  f.Vendor(false, "8086", "INTEL");
  f.Vendor(false, "10EC", "REALTEK");
  Open(f);
  struct Case {
    std::string ids;
    std::string vendor;
  } cases[] = {
      {"", ""},
      {"ACPI\\PNP0A08,PCI\\VEN_8086&DEV_1,PCI\\VEN_8086", "INTEL"},
      {"PCI\\VEN_8086&DEV_1,HDAUDIO\\FUNC_01&VEN_10EC&DEV_0887", ""},
      {"PCI\\VEN_FFFF&DEV_1,PCI\\VEN_10EC&DEV_8168", "REALTEK"},
  };
  // Ids with no known vendor are passed over and the result is the vendor the rest agree on; INTEL
  // against REALTEK in the third case gives empty, as does an empty list.
  VendorCodeCache cache;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ids);
    EXPECT_EQ(DeviceVendorByCodes(db_, c.ids, cache), c.vendor);
  }
}

TEST_F(DriverDatabaseTest, QuickCheckCountsPlainAndCut) {
  struct Case {
    int rows;
    std::string plain, cut, os;
    int windows;
    bool usable;
  } cases[] = {
      {10000, "0", "0", "", 10, true},   {9999, "0", "0", "", 10, false},
      {10000, "1", "0", "", 10, false},  {10000, "", "0", "", 10, false},
      {10000, "0", "1", "7", 10, false}, {10000, "0", "1", "7", 7, true},
      {10000, "0", "2", "7", 10, true},
  };
  // Each case gets its own file: rows must reach 10000, plain must be exactly "0", cut "1" with os
  // "7" passes only when the running windows code is 7, and cut "2" with os "7" passes on 10.
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(n);
    auto file = dir_.path() / ("check" + std::to_string(n++) + ".db");
    {
      // The writer's scope ends before QuickCheckDatabase opens the file.
      FixtureDb f(file);
      f.Filler(c.rows);
      f.Setting("plain", c.plain);
      f.Setting("cut", c.cut);
      f.Setting("os", c.os);
    }
    EXPECT_EQ(QuickCheckDatabase(Env(c.windows), file), c.usable);
  }
  // Drivers64.db, the default path, was never written in this directory.
  EXPECT_FALSE(QuickCheckDatabase(Env()));  // no default database
}

TEST_F(DriverDatabaseTest, SettingsAndIndexes) {
  {
    FixtureDb f(DbPath());
    f.Setting("date", "2024-03-15");
  }
  SqliteDb db;
  ASSERT_EQ(db.Open(DbPath(), true, false), 0);
  EXPECT_EQ(ReadDatabaseSetting(db, "date"), "2024-03-15");
  // A name with no row gives an empty string; the constructor seeds only plain and cut.
  EXPECT_EQ(ReadDatabaseSetting(db, "os"), "");
  db.Close();

  // A missing file fails; on the default file a second run succeeds as well.
  EXPECT_FALSE(CreateBaseIndexes(Env(), dir_.path() / "missing.db"));
  EXPECT_TRUE(CreateBaseIndexes(Env()));
  EXPECT_TRUE(CreateBaseIndexes(Env()));  // already there
  ASSERT_EQ(db.Open(DbPath(), true, false), 0);
  auto s = db.Prepare("SELECT name FROM sqlite_master WHERE type = 'index' ORDER BY name");
  std::vector<std::string> names;
  while (s.Step()) names.push_back(s.Text(0));
  // The three indexes created, sorted by name.
  EXPECT_EQ(names, (std::vector<std::string>{"hardid_full_index", "hardid_index", "ind_col"}));
}

#ifndef _WIN32
// --- Databases written by the generator ------------------------------------

TEST_F(DriverDatabaseTest, GeneratedSampleIsUsableAndCoversDesktopParts) {
  dbgen::DbOptions opt;
  opt.size = dbgen::DbSize::kSample;
  opt.os = 10;
  std::string error;
  int64_t rows = 0;
  ASSERT_TRUE(dbgen::WriteDriverDatabase(opt, DbPath(), &error, &rows)) << error;
  // The sample is large enough to pass the 10000-row minimum the quick check needs.
  EXPECT_GE(rows, 10000);
  ASSERT_TRUE(CreateBaseIndexes(Env()));
  EXPECT_TRUE(QuickCheckDatabase(Env(10)));
  EXPECT_FALSE(QuickCheckDatabase(Env(7)));  // cut for Windows 10

  ASSERT_EQ(db_.Open(DbPath()), 0);
  for (const auto& id : dbgen::CommonDesktopIds()) {
    SCOPED_TRACE(id);
    auto items = Find(id, true);
    EXPECT_FALSE(items.empty());
    for (const auto& c : items) {
      // Every offer for a common desktop id carries a date, a file name that PackageNameOf
      // changes, and a 32-character hash.
      EXPECT_NE(c.date, 0);
      EXPECT_NE(PackageNameOf(c.file_name), c.file_name);
      EXPECT_EQ(c.file_hash.size(), 32u);
    }
  }
  VendorCodeCache cache;
  // Vendor codes resolve through the generated vid and ven tables.
  EXPECT_EQ(VendorByCode(db_, "PCI\\VEN_10DE&DEV_1C82", cache), "NVIDIA");
  EXPECT_EQ(VendorByCode(db_, "USB\\VID_046D&PID_C52B", cache), "LOGITECH");
}

// The service's databases are the sample dated later: the same offers plus
// the hand-picked ones released in between (the demo's newer graphics driver).
TEST_F(DriverDatabaseTest, GeneratedSampleCarriesOnlyOffersReleasedByItsDate) {
  const struct {
    const char* date;
    bool has_newer_driver;
  } cases[] = {{"2024-03-15", false}, {"2024-04-08", false}, {"2024-04-09", true}, {"2026-12-11", true}};
  int64_t shipped_rows = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.date);
    dbgen::DbOptions opt;
    opt.size = dbgen::DbSize::kSample;
    opt.seed = dbgen::kSampleSeed;
    opt.date = c.date;
    std::string error;
    int64_t rows = 0;
    // The lookup connection from the previous case is closed before the generator rewrites the
    // same path.
    db_.Close();
    ASSERT_TRUE(dbgen::WriteDriverDatabase(opt, DbPath(), &error, &rows)) << error;
    // Rows from the first date are the baseline; later dates must add exactly one row when the
    // newer driver falls within them.
    if (shipped_rows == 0) shipped_rows = rows;  // the first case is the shipped database
    EXPECT_EQ(rows, shipped_rows + (c.has_newer_driver ? 1 : 0));
    ASSERT_EQ(db_.Open(DbPath()), 0);
    bool newer = false;
    // Looks for the newer driver's version among the offers returned for os 10.
    for (const auto& item : Find("PCI\\VEN_10DE&DEV_1C03&SUBSYS_37311462", true, true, "10"))
      newer |= item.version == "31.0.15.5222";
    EXPECT_EQ(newer, c.has_newer_driver);
  }
}

TEST_F(DriverDatabaseTest, GeneratedRowCountAndSeedAreExact) {
  dbgen::DbOptions opt;
  // One row short of the quick check's minimum, so the check fails until rows reaches 10000.
  opt.rows = 9999;
  std::string error;
  ASSERT_TRUE(dbgen::WriteDriverDatabase(opt, DbPath(), &error)) << error;
  EXPECT_FALSE(QuickCheckDatabase(Env()));
  opt.rows = 10000;
  ASSERT_TRUE(dbgen::WriteDriverDatabase(opt, DbPath(), &error)) << error;
  EXPECT_TRUE(QuickCheckDatabase(Env()));

  // Writing again with the same options to a second file must give the same content row for row.
  auto copy = dir_.path() / "again.db";
  ASSERT_TRUE(dbgen::WriteDriverDatabase(opt, copy, &error)) << error;
  SqliteDb a, b;
  ASSERT_EQ(a.Open(DbPath(), true, false), 0);
  ASSERT_EQ(b.Open(copy, true, false), 0);
  // Concatenates each drivers row's full id, file name, version, date and os in rowid order, so
  // equal text means equal content and order.
  auto dump = [](SqliteDb& db) {
    std::string text;
    auto s = db.Prepare(
        "SELECT hardid, filename, version, date, os FROM hardids JOIN drivers ON hardids.id ="
        " drivers.hardid_full_index JOIN files ON files.id = drivers.file_id JOIN versions ON"
        " versions.id = drivers.version_id ORDER BY drivers.rowid");
    while (s.Step()) text += s.Text(0) + s.Text(1) + s.Text(2) + s.Text(3) + s.Text(4) + "\n";
    return text;
  };
  EXPECT_EQ(dump(a), dump(b));
}
#endif

}  // namespace
}  // namespace vx

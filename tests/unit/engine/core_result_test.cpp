// The scan against hand-written device lists and a database written offer
// by offer, on a fresh simulated machine, and under Windows (Wine) on the
// host with a fresh BaseDir per test.
#include "engine/core_result.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "common/ini_file.h"
#include "common/params.h"
#include "base/text.h"
#include "dbgen/dbgen_lib.h"
#include "engine/core_devices_helpers.h"
#include "engine/installed_driver.h"
#include "engine/scan_snapshot.h"
#include "platform/devices.h"
#include "platform/sqlite_db.h"
#include "support/test_files.h"
#include "support/test_machine.h"

namespace vx {
namespace {

namespace fs = std::filesystem;

// The date written into the database's settings. Scan.ini's Base and the snapshot's base date must
// equal it, and a device stamped with it as InstalledBaseDate is passed over.
constexpr const char* kBaseDate = "2024-03-15";
// The full hardware ID the test device reports as HardwareIDregular.
constexpr const char* kLanId = "PCI\\VEN_10EC&DEV_8168&SUBSYS_816810EC&REV_15";
// Offers made for the short form are found once (by the short-form
// lookup); full-form offers are found by both lookups.
constexpr const char* kLanShortId = "PCI\\VEN_10EC&DEV_8168";
// The offered file's hash. Stored as a device's InstalledVersion, it marks the device as installed
// from this package.
constexpr const char* kLanHash = "0123456789abcdef0123456789abcdef";

// One device section of a hand-written device list.
struct ListDevice {
  // The section name, which is the device number when it is all digits.
  std::string section;
  // A std::map, so the keys are written sorted by name rather than in the order given.
  std::map<std::string, std::string> keys;
};

ListDevice LanDevice(std::string section, std::string enum_key) {
  return {std::move(section),
          {{"IsConnected", "1"},
           {"IsFailed", "0"},
           {"DeviceDescRaw", "Realtek PCIe GbE Family Controller"},
           {"ClassName", "Net"},
           {"Class", "Network adapters"},
           {"EnumKey", std::move(enum_key)},
           {"ClassGUID", "{4D36E972-E325-11CE-BFC1-08002BE10318}"},
           {"ClassKey", "{4D36E972-E325-11CE-BFC1-08002BE10318}\\0001"},
           {"RegDriverDate", "43831"},  // 2020-01-01
           {"DevDriverDate", "0"},
           {"RegDriverVersion", "10.1.1.0"},
           {"DevDriverVersion", ""},
           {"HardwareIDregular", kLanId},
           {"HardwareIDcompat", "PCI\\VEN_10EC&DEV_8168&REV_15,PCI\\CC_020000"},
           {"DevProvider", "Realtek"},
           {"RegProvider", "Realtek"},
           {"DevManufacturer", "Realtek"},
           {"RegManufacturer", "Realtek"},
           {"InfPath", "oem3.inf"},
           {"InfSection", "RTL8168"},
           // Known installed-driver facts spare the driver-node query.
           {"DrvProvider", "Realtek"},
           {"DrvManufacturer", "Realtek"},
           {"DrvDriverVersion", "10.1.1.0"},
           {"DrvDriverDate", "43831"}}};
}

class ScanTest : public test::MachineFixture {
 protected:
  // Each test gets its own base folder under the current parameters, created if missing.
  void SetUp() override {
    test::MachineFixture::SetUp();
#ifdef _WIN32
    // The host's AppData folder outlives a test; the scan's files of one
    // test must not be seen by the next.
    InitParams("Vantrix", base_dir_.path() / "Vantrix", {}, false);
#else
    // On the simulated machine, empty folders give the default base folder inside that machine.
    InitParams("Vantrix", {}, {}, false);
#endif
    base_ = Params().base_dir;
    fs::create_directories(base_);
  }
  // Clears the snapshot upload callback so one test's callback is never called by the next.
  void TearDown() override {
    SetSnapshotUpload({});
    test::MachineFixture::TearDown();
  }

  dbgen::OfferRow Offer(std::string id, std::string version, std::string date) {
    dbgen::OfferRow o;
    o.hardware_id = std::move(id);
    o.version = std::move(version);
    o.date = std::move(date);
    // The offer must be for the Windows version the parameters report, or the scan would not
    // consider it.
    o.os = Params().windows_version;  // Wine may present another Windows than 10
    o.vendor = "REALTEK";
    o.file_name = "AB12CD34_realtek-lan-" + o.version + "-x64.zip";
    o.file_hash = kLanHash;
    o.file_description = "Realtek LAN driver";
    o.installer = "setup.exe";
    o.device_description = "Realtek PCIe GbE Family Controller";
    return o;
  }

  // Writes Drivers64.db with the offers, one PCI vendor, and the date, cut and plain settings. An
  // ASSERT here returns only from this helper, so the test runs on after a failure.
  void WriteDatabase(const std::vector<dbgen::OfferRow>& offers) {
    dbgen::DriverDbWriter writer;
    std::string error;
    ASSERT_TRUE(writer.Create(base_ / "Drivers64.db", &error)) << error;
    for (const auto& o : offers) writer.AddOffer(o);
    writer.AddPciVendor("10EC", "REALTEK");
    writer.SetSetting("date", kBaseDate);
    writer.SetSetting("cut", "0");
    writer.SetSetting("plain", "0");
    ASSERT_TRUE(writer.Finish(&error)) << error;
  }

  // [Settings] and [Errors] as the inventory writes them, the devices,
  // then [ClassNames]; `extra` is appended verbatim.
  void WriteList(const std::vector<ListDevice>& devices, int unique = -1,
                 const std::string& extra = {}) {
    // Replaces Devices.ini in the base folder with CRLF line ends.
    std::ofstream out(base_ / "Devices.ini", std::ios::binary);
    // A negative unique writes the number of devices given as UniqueDevices. Any other value is
    // written as it is.
    out << "[Settings]\r\nProgram=Vantrix\r\nWindows=10\r\nx64=1\r\nVersion=2\r\nUniqueDevices="
        << (unique < 0 ? static_cast<int>(devices.size()) : unique) << "\r\n\r\n";
    out << "[Errors]\r\nDump=0\r\n\r\n";
    for (const ListDevice& d : devices) {
      out << "[" << d.section << "]\r\n";
      for (const auto& [k, v] : d.keys) out << k << "=" << v << "\r\n";
      out << "\r\n";
    }
    // [ClassNames] comes last, so any sections in extra follow it.
    out << "[ClassNames]\r\nNet=\r\n" << extra;
  }

  // What one scan run yields: the return value, the index and text of each kScanDevice callback,
  // the found count of the last callback of another kind, and the two output files loaded
  // afterwards.
  struct Run {
    int status = -1;
    std::vector<int> indexes;
    std::vector<std::string> texts;
    int final_found = -1;
    IniFile scan, plus;
  };

  // cancel_at 0 never cancels, because the device indexes reported start at 1.
  Run Scan(int cancel_at = 0, int spread = 0) {
    Run run;
    ScanRequest request;
    request.spread_seconds = spread;
    // Pauses are recorded instead of slept, so spreading costs no time and the requested lengths
    // can be checked.
    request.sleep = [this](std::chrono::milliseconds ms) { sleeps_.push_back(ms); };
    request.diagnostic_archive = false;
    run.status = GenerateDriverResult(
        request, [&](int status, const std::string& text, bool& cancel, int, int found, int index) {
          if (status == kScanDevice) {
            run.indexes.push_back(index);
            run.texts.push_back(text);
            if (index == cancel_at) cancel = true;
          } else {
            run.final_found = found;
          }
        });
    // Both files are loaded even when the scan wrote neither of them.
    run.scan.LoadFromFile(base_ / "Scan.ini");
    run.plus.LoadFromFile(base_ / "DevicesPlus.ini");
    return run;
  }

  // The names of all-digit sections, in file order.
  static std::vector<std::string> Numeric(const IniFile& ini) {
    std::vector<std::string> out;
    for (const auto& s : ini.ReadSections())
      if (!s.empty() && s.find_first_not_of("0123456789") == std::string::npos) out.push_back(s);
    return out;
  }

#ifdef _WIN32
  test::TempDir base_dir_;
#endif
  fs::path base_;
  std::vector<std::chrono::milliseconds> sleeps_;
};

// Only all-digit sections are devices, so [abc] and [1x] are never visited. Result sections are
// numbered from 1, one per offer, and DeviceIniSection points back to the device section. Dates in
// Scan.ini are month-day-year.
TEST_F(ScanTest, VisitsOnlyNumericSectionsAndOffersTheNewerDriver) {
  WriteDatabase({Offer(kLanId, "10.2.0.0", "2022-06-01")});
  auto lan0 = LanDevice("0", "PCI\\VEN_10EC&DEV_8168\\A");
  auto lan1 = LanDevice("1", "PCI\\VEN_10EC&DEV_8168\\B");
  lan1.keys["DeviceDescRaw"] = "Second LAN";
  // The extra text adds two non-numeric sections after [ClassNames].
  WriteList({lan0, lan1}, -1, "\r\n[abc]\r\nDeviceDescRaw=not a device\r\n\r\n[1x]\r\nDeviceDescRaw=x\r\n");

  Run run = Scan();
  EXPECT_EQ(run.status, kScanFinished);
  // Two devices visited, reported with indexes 1 and 2.
  EXPECT_EQ(run.indexes, (std::vector<int>{1, 2}));
  EXPECT_EQ(run.texts[1], "Second LAN");
  EXPECT_EQ(run.final_found, 2);
  // One result section for each device, both given the newer offer.
  ASSERT_EQ(Numeric(run.scan), (std::vector<std::string>{"1", "2"}));
  // Every key of a result section, in order.
  std::vector<std::string> keys;
  // Each value line is "key=value", so the text before '=' is the key.
  for (const auto& line : run.scan.ReadSectionValues("1")) keys.push_back(line.substr(0, line.find('=')));
  EXPECT_EQ(keys, (std::vector<std::string>{
                      "DeviceName", "FName", "PackageName", "AltFName", "Date1", "Date1Raw",
                      "Date2", "Vendor", "Version1", "Version2", "Installer", "Description",
                      "Class", "ClassName", "ClassGUID", "InfPath", "InfSection", "IsConnected",
                      "HardId", "HardIdRaw", "Md5Hash", "FullHID", "DeviceIniSection", "EnumKey",
                      "ClassKey", "BaseDate", "IsPending", "IsSystemDriver"}));
  EXPECT_EQ(run.scan.ReadString("1", "Version1"), "10.1.1.0");
  EXPECT_EQ(run.scan.ReadString("1", "Version2"), "10.2.0.0");
  EXPECT_EQ(run.scan.ReadString("1", "Date2"), "06-01-2022");
  // Result section 2 belongs to device section 1.
  EXPECT_EQ(run.scan.ReadString("2", "DeviceIniSection"), "1");
  EXPECT_EQ(run.scan.ReadString("Settings", "Base"), kBaseDate);
  EXPECT_TRUE(run.scan.ValueExists("Settings", "TimeToGenerate"));
  // DevicesPlus.ini holds the decision for each device section and, in its "-drv-0" section, the
  // chosen driver.
  EXPECT_EQ(run.plus.ReadString("0", "Status"), "Success");
  EXPECT_EQ(run.plus.ReadString("0-drv-0", "Winner"), "1");
  EXPECT_FALSE(run.plus.SectionExists("abc"));
}

// With the only offer older, or already installed, the decision in DevicesPlus.ini differs, and so
// does whether Scan.ini gets a result section.
TEST_F(ScanTest, DecisionsWithoutAnOffer) {
  struct Case {
    const char* name;
    const char* offer_version;
    const char* store_version;  // "InstalledVersion" in the per-device store
    const char* store_status;
    const char* decision;
    bool result_section;
    bool pending;
  };
  // An older offer is decided "VerDots" and gives no result. A confirmed installation is decided
  // "Pending" and gives no result. An unconfirmed one is decided "Success" and gives a result
  // marked IsPending=1, which is not counted in the final found number.
  const Case cases[] = {
      // The only candidate is not newer.
      {"older", "10.0.0.0", "", "", "VerDots", false, false},
      // Installed from this package and confirmed.
      {"confirmed", "10.2.0.0", kLanHash, "1", "Pending", false, false},
      // Installed from this package, not confirmed: offered, not counted.
      {"unconfirmed", "10.2.0.0", kLanHash, "0", "Success", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A different enum key per case keeps the store values of one case from reaching the next.
    const std::string enum_key = std::string("PCI\\VEN_10EC&DEV_8168\\") + c.name;
    WriteDatabase({Offer(kLanShortId, c.offer_version, "2019-01-01")});
    WriteList({LanDevice("0", enum_key)});
    // Only cases with a store version write the per-device store. The InstalledBaseDate differs
    // from kBaseDate, so the device is not passed over.
    if (*c.store_version) {
      WritePseudoEnumRegistryStringProperty(enum_key, "InstalledVersion", c.store_version);
      WritePseudoEnumRegistryStringProperty(enum_key, "InstalledStatus", c.store_status);
      WritePseudoEnumRegistryStringProperty(enum_key, "InstalledBaseDate", "2000-01-01");
    }
    // A dated offer of the same version is newer by date only when it is;
    // make the pending cases newer by version.
    Run run = Scan();
    EXPECT_EQ(run.status, kScanFinished);
    EXPECT_EQ(run.plus.ReadString("0", "Status"), c.decision);
    EXPECT_EQ(run.plus.ReadString("0", "Count"), "1");
    EXPECT_EQ(run.scan.SectionExists("1"), c.result_section);
    if (c.result_section) {
      EXPECT_EQ(run.scan.ReadString("1", "IsPending"), c.pending ? "1" : "0");
    }
    // No case adds to the found count: two give no result, and the third is pending.
    EXPECT_EQ(run.final_found, 0);
  }
}

// A device whose store shows this database's date and a confirmed status is visited but decided
// nothing, so neither output has a section for it.
TEST_F(ScanTest, DeviceInstalledFromThisDatabaseIsSkipped) {
  WriteDatabase({Offer(kLanShortId, "10.2.0.0", "2022-06-01")});
  const std::string enum_key = "PCI\\VEN_10EC&DEV_8168\\DONE";
  WriteList({LanDevice("0", enum_key)});
  WritePseudoEnumRegistryStringProperty(enum_key, "InstalledBaseDate", kBaseDate);
  WritePseudoEnumRegistryStringProperty(enum_key, "InstalledStatus", "1");
  Run run = Scan();
  // The device is still reported to the progress callback once.
  EXPECT_EQ(run.indexes.size(), 1u);
  EXPECT_FALSE(run.scan.SectionExists("1"));
  EXPECT_FALSE(run.plus.SectionExists("0"));
}

// Five devices, with cancellation at the third: the first two results are kept, Scan.ini is still
// finished with TimeToGenerate, and the package's .pre file is written.
TEST_F(ScanTest, CancelAtTheThirdDeviceKeepsTheFirstTwoResults) {
  WriteDatabase({Offer(kLanShortId, "10.2.0.0", "2022-06-01")});
  std::vector<ListDevice> list;
  for (int i = 0; i < 5; ++i) list.push_back(LanDevice(std::to_string(i), "PCI\\X\\" + std::to_string(i)));
  WriteList(list);
  Run run = Scan(/*cancel_at=*/3);
  EXPECT_EQ(run.status, kScanCancelled);
  // The device where cancellation happened is reported, but its result is not written.
  EXPECT_EQ(run.indexes, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(Numeric(run.scan), (std::vector<std::string>{"1", "2"}));
  EXPECT_TRUE(run.scan.ValueExists("Settings", "TimeToGenerate"));
  EXPECT_EQ(run.final_found, 2);
  // The .pre file is named after the package name, without the file name's prefix.
  EXPECT_TRUE(fs::exists(base_ / "realtek-lan-10.2.0.0-x64.zip.pre"));
}

TEST_F(ScanTest, UnknownVersionsAndTheDriverNodeQuery) {
  WriteDatabase({Offer(kLanShortId, "10.2.0.0", "2022-06-01")});
  ListDevice d = LanDevice("0", "PCI\\VEN_10EC&DEV_8168\\NOT-ON-THIS-PC");
  d.keys["RegDriverVersion"] = "0.0.0.0";
  d.keys["DrvProvider"] = d.keys["DrvManufacturer"] = d.keys["DrvDriverVersion"] = "";
  d.keys["DrvDriverDate"] = "0";
  WriteList({d});
  Run run = Scan();
  EXPECT_EQ(run.scan.ReadString("1", "Version1"), "Unknown");
  // The device is not on this machine: the failed node query is recorded.
  EXPECT_GE(run.scan.ReadSection("Errors").size(), 2u);
}

// Two devices offered the same package share one .pre file. The file's sections run device by
// device, and the package gets one status file set to None and present.
TEST_F(ScanTest, OnePreFileForAPackageOfferedToTwoDevices) {
  WriteDatabase({Offer(kLanShortId, "10.2.0.0", "2022-06-01")});
  WriteList({LanDevice("0", "PCI\\A\\0"), LanDevice("1", "PCI\\A\\1")});
  // A leftover record of an earlier scan must not be extended.
  { std::ofstream(base_ / "realtek-lan-10.2.0.0-x64.zip.pre") << "[old]\r\nx=1\r\n"; }
  Scan();
  std::vector<std::string> pre_files;
  for (const auto& e : fs::directory_iterator(base_))
    if (e.path().extension() == ".pre") pre_files.push_back(e.path().filename().string());
  // Exactly one .pre file, named after the package.
  ASSERT_EQ(pre_files, (std::vector<std::string>{"realtek-lan-10.2.0.0-x64.zip.pre"}));
  IniFile pre(base_ / pre_files[0]);
  // The leftover [old] section is gone: the record is rewritten, not appended to.
  EXPECT_EQ(pre.ReadSections(),
            (std::vector<std::string>{"Settings", "0-scan", "0", "0-drv-0", "1-scan", "1", "1-drv-0"}));
  EXPECT_EQ(pre.ReadString("Settings", "Version"), "10.2.0.0");
  EXPECT_EQ(pre.ReadString("1-scan", "EnumKey"), "PCI\\A\\1");
  IniFile status(base_ / "realtek-lan-10.2.0.0-x64.zip.status");
  EXPECT_EQ(status.ReadString("Settings", "Status"), "None");
  EXPECT_EQ(status.ReadString("Settings", "Present"), "1");
}

// Status files of packages this scan does not offer are marked Present=0. The offered package is
// marked present with Status=None, and keys already in the file are kept.
TEST_F(ScanTest, StatusFilesMarkWhatThisScanOffers) {
  WriteDatabase({Offer(kLanShortId, "10.2.0.0", "2022-06-01")});
  WriteList({LanDevice("0", "PCI\\A\\0")});
  const fs::path offered = base_ / "realtek-lan-10.2.0.0-x64.zip.status";
  const fs::path other = base_ / "other-1.0-x64.zip.status";
  const fs::path waiting = base_ / "waiting-1.0-x64.zip.status";
  const fs::path absent = base_ / "absent-1.0-x64.zip.status";
  { std::ofstream(offered, std::ios::binary) << "[Settings]\r\nNote=kept\r\n"; }
  { std::ofstream(absent, std::ios::binary) << "[Settings]\r\nStatus=New\r\nPresent=0\r\n"; }
  { std::ofstream(other, std::ios::binary) << "[Settings]\r\nStatus=New\r\nPresent=1\r\n"; }
  {
    std::ofstream(waiting, std::ios::binary)
        << "[Settings]\r\nStatus=Installed\r\nCheckAfterRestart=1\r\nPresent=1\r\n";
  }
  // A scan with the offered file, the other package, the waiting one and the absent one all in
  // place.
  Scan();
  auto text = [](const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  };
  // Marked absent first, then present again with a status added: the keys
  // land in that order.
  EXPECT_EQ(text(offered), "[Settings]\r\nNote=kept\r\nPresent=1\r\nStatus=None\r\n\r\n");
  // A package not offered this time gets Present=0 and is rewritten.
  EXPECT_EQ(text(other), "[Settings]\r\nStatus=New\r\nPresent=0\r\n\r\n");
  // A package that is installed and waiting for a restart is left exactly as it was, although it
  // is not offered.
  EXPECT_EQ(text(waiting),
            "[Settings]\r\nStatus=Installed\r\nCheckAfterRestart=1\r\nPresent=1\r\n\r\n");
  // Files that already say what the scan would write are not written again
  // (a rewrite would add the blank line).
  EXPECT_EQ(text(absent), "[Settings]\r\nStatus=New\r\nPresent=0\r\n");
  { std::ofstream(offered, std::ios::binary) << "[Settings]\r\nStatus=New\r\nPresent=1\r\n"; }
  // The second scan finds the offered file already saying Status=New and Present=1, so it leaves
  // it alone; the other file also stays unchanged.
  Scan();
  EXPECT_EQ(text(offered), "[Settings]\r\nStatus=New\r\nPresent=1\r\n");
  EXPECT_EQ(text(other), "[Settings]\r\nStatus=New\r\nPresent=0\r\n\r\n");
}

// A package whose status is Installed with CheckAfterRestart keeps its old .pre record, although
// the scan offers it again.
TEST_F(ScanTest, ProtectedPackageKeepsItsRecord) {
  WriteDatabase({Offer(kLanShortId, "10.2.0.0", "2022-06-01")});
  WriteList({LanDevice("0", "PCI\\A\\0")});
  { std::ofstream(base_ / "realtek-lan-10.2.0.0-x64.zip.pre") << "[kept]\r\nx=1\r\n"; }
  {
    std::ofstream(base_ / "realtek-lan-10.2.0.0-x64.zip.status")
        << "[Settings]\r\nStatus=Installed\r\nCheckAfterRestart=1\r\n";
  }
  Scan();
  IniFile pre(base_ / "realtek-lan-10.2.0.0-x64.zip.pre");
  EXPECT_EQ(pre.ReadSections(), (std::vector<std::string>{"kept"}));
}

// Without Drivers64.db, the scan reports kScanNoDatabase once through the callback, returns it,
// and writes no Scan.ini.
TEST_F(ScanTest, MissingDatabaseReportsStatusFourAndChangesNothing) {
  WriteList({LanDevice("0", "PCI\\A\\0")});
  std::vector<int> statuses;
  ScanRequest request;
  EXPECT_EQ(GenerateDriverResult(request,
                                 [&](int s, const std::string&, bool&, int, int, int) {
                                   statuses.push_back(s);
                                 }),
            kScanNoDatabase);
  // The only callback is the one reporting the missing database.
  EXPECT_EQ(statuses, (std::vector<int>{kScanNoDatabase}));
  EXPECT_FALSE(fs::exists(base_ / "Scan.ini"));
}

// Absurd values, an empty section, a section number too large, and a last section cut off
// mid-value must not stop the scan. Every result it writes still carries FName.
TEST_F(ScanTest, DamagedDeviceListIsScannedAsFarAsItMakesSense) {
  WriteDatabase({Offer(kLanShortId, "10.2.0.0", "2022-06-01")});
  ListDevice absurd = LanDevice("1", "PCI\\A\\1");
  absurd.keys["RegDriverDate"] = "1e308";
  absurd.keys["DrvDriverDate"] = "-99999999";
  absurd.keys["IsFailed"] = "maybe";
  absurd.keys["RegDriverVersion"] = "99999999999999999999.1";
  absurd.keys["DrvDriverVersion"] = "x.y";
  // A device section with no keys at all.
  ListDevice empty{"2", {}};
  // A section number too large to be a device number.
  ListDevice huge = LanDevice("99999999999", "PCI\\A\\HUGE");
  // UniqueDevices lower than the section numbers, spreading on.
  WriteList({LanDevice("0", "PCI\\A\\0"), absurd, empty, huge}, /*unique=*/1);
  {
    // Appended after [ClassNames], with no line end after the cut value.
    std::ofstream out(base_ / "Devices.ini", std::ios::binary | std::ios::app);
    out << "\r\n[3]\r\nDeviceDescRaw=cut short\r\nHardwareIDregular=PCI\\VEN_10EC&DEV_81";  // truncated
  }
  Run run = Scan(0, /*spread=*/1);
  EXPECT_EQ(run.status, kScanFinished);
  // Sections 0, 1, 2 and 3 are visited; the huge section is not.
  EXPECT_EQ(run.indexes, (std::vector<int>{1, 2, 3, 4}));  // 99999999999 is no device number
  ASSERT_TRUE(run.scan.SectionExists("Settings"));
  EXPECT_TRUE(run.scan.ValueExists("Settings", "TimeToGenerate"));
  for (const auto& s : Numeric(run.scan)) EXPECT_FALSE(run.scan.ReadString(s, "FName").empty());
  // With spreading set to one second, no single pause may be longer than 1000 ms.
  for (auto ms : sleeps_) EXPECT_LE(ms.count(), 1000);
}

// The scan's reads must not keep a database update waiting through the
// spreading pauses: a writer that does not wait at all gets through.
TEST_F(ScanTest, SpreadingPausesLeaveTheDatabaseToWriters) {
  // Three devices, so spreading asks for three pauses.
  WriteDatabase({Offer(kLanShortId, "10.2.0.0", "2022-06-01")});
  WriteList(
      {LanDevice("0", "PCI\\A\\0"), LanDevice("1", "PCI\\A\\1"), LanDevice("2", "PCI\\A\\2")});
  ScanRequest request;
  request.spread_seconds = 3;
  request.diagnostic_archive = false;
  std::vector<int> writes;
  // Each pause opens a second connection with a zero busy timeout and creates a new table. The
  // write succeeds only when the scan holds no database lock at that moment.
  request.sleep = [&](std::chrono::milliseconds) {
    SqliteDb writer;
    ASSERT_EQ(writer.Open(base_ / "Drivers64.db", false, false), 0);
    writer.SetBusyTimeout(0);
    writes.push_back(
        writer.Exec("CREATE TABLE IF NOT EXISTS t" + std::to_string(writes.size()) + "(x)"));
  };
  EXPECT_EQ(GenerateDriverResult(request, {}), kScanFinished);
  // Every pause's write returned 0.
  EXPECT_EQ(writes, (std::vector<int>{0, 0, 0}));
}

// The snapshot handed to the upload callback carries the database's base date and one record per
// case. The record type tells what the scan knew of each device.
TEST_F(ScanTest, SnapshotRecordsReachTheUploadFunction) {
  WriteDatabase({Offer(kLanShortId, "10.1.1.0", "2021-01-01")});
  // A USB device whose IDs the database has no offer for.
  ListDevice uncovered = LanDevice("1", "USB\\VID_1234\\1");
  uncovered.keys["HardwareIDregular"] = "USB\\VID_1234&PID_0001";
  uncovered.keys["HardwareIDcompat"] = "";
  uncovered.keys["DevProvider"] = uncovered.keys["RegProvider"] = "Contoso";
  WriteList({LanDevice("0", "PCI\\A\\0"), uncovered});
  std::vector<std::string> types;
  SetSnapshotUpload([&](const UsageSnapshot& s) {
    EXPECT_EQ(s.base_date(), kBaseDate);
    for (const auto& r : s.records()) types.push_back(r.request_type);
  });
  Scan();
  // Same version and vendor, another day: "date"; the uncovered device: "unknown".
  EXPECT_EQ(types, (std::vector<std::string>{"date", "unknown"}));
}

// Picks the first device of the real device set that has an installed driver, and checks
// GetDriverParameters and DeviceIndex against it.
TEST_F(ScanTest, InstalledDriverOfARealDevice) {
  auto set = platform::OpenDeviceInfoSet({});
  ASSERT_TRUE(set.ok());
  // The first device with a driver.
  std::string id;
  // The loop ends when Enum gives no device at index i.
  for (uint32_t i = 0;; ++i) {
    auto dev = (*set)->Enum(i);
    if (!dev) break;
    if ((*set)->InstalledDriver(*dev).ok()) {
      id = dev->instance_id;
      break;
    }
  }
#ifdef _WIN32
  // On Windows a set with no such device skips the test; elsewhere it must hold one.
  if (id.empty()) GTEST_SKIP() << "this Windows (Wine) lists no device with an installed driver";
#endif
  ASSERT_FALSE(id.empty());
  IniFile scan;
  double date = 0;
  std::string version, manufacturer, provider;
  // Succeeds with the lower-cased instance ID, so the lookup ignores case.
  EXPECT_TRUE(GetDriverParameters(**set, LowerCase(id), scan, date, version, manufacturer, provider));
  EXPECT_FALSE(version.empty());
  // An ID of no device fails.
  EXPECT_FALSE(GetDriverParameters(**set, "ROOT\\NOTHING\\0", scan, date, version, manufacturer,
                                   provider));
  // The failure adds exactly one key to [Errors] of the fresh IniFile.
  EXPECT_EQ(scan.ReadSection("Errors").size(), 1u);

  // The index a scan looks devices up with answers as the walk over the set.
  DeviceIndex index(**set);
  // For the exact ID, its lower- and upper-case forms, and an ID of no device, DeviceIndex::Find
  // must agree with the walk done by FindDevice: found or not, the same device, and the same
  // position.
  for (const std::string& wanted : {id, LowerCase(id), UpperCase(id), std::string("ROOT\\NOTHING\\0")}) {
    platform::DeviceInfo by_walk, by_index;
    uint32_t walk_at = 0, index_at = 0;
    const bool walked = FindDevice(**set, wanted, by_walk, walk_at);
    ASSERT_EQ(index.Find(wanted, by_index, index_at), walked) << wanted;
    if (!walked) continue;
    EXPECT_EQ(by_index.instance_id, by_walk.instance_id);
    EXPECT_EQ(by_index.class_guid, by_walk.class_guid);
    EXPECT_EQ(index_at, walk_at);
  }
  double indexed_date = 0;
  std::string indexed_version, indexed_manufacturer, indexed_provider;
  // Looked up through the index, the driver parameters must equal those read from the set.
  EXPECT_TRUE(GetDriverParameters(index, id, scan, indexed_date, indexed_version,
                                  indexed_manufacturer, indexed_provider));
  EXPECT_EQ(indexed_version, version);
  EXPECT_EQ(indexed_manufacturer, manufacturer);
  EXPECT_EQ(indexed_provider, provider);
  EXPECT_EQ(indexed_date, date);
}

// ---- what the database may not do to the files -------------------------------

TEST_F(ScanTest, DownloadedIsDecidedByThePackageNameInTheDownloadFolder) {
  // Whether a package counts as downloaded is decided by a file in the download folder.
  WriteDatabase({Offer(kLanShortId, "10.2.0.0", "2022-06-01")});
  WriteList({LanDevice("0", "PCI\\A\\0")});
  const std::string package = "realtek-lan-10.2.0.0-x64.zip";
  const fs::path status = base_ / (package + ".status");
  // Only a file named after the package name counts as downloaded. A file carrying the prefixed
  // full name does not. Each case starts from an Installed status, which the scan replaces.
  struct Case {
    const char* name;
    const char* download;  // file in the download folder; null: none
    const char* expected;
  } cases[] = {
      {"downloaded under the package name", "realtek-lan-10.2.0.0-x64.zip", "Downloaded"},
      {"only the full file name", "AB12CD34_realtek-lan-10.2.0.0-x64.zip", "New"},
      {"nothing downloaded", nullptr, "New"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The download folder is emptied before each case, so earlier files do not count.
    fs::remove_all(Params().download_dir);
    if (c.download) test::WriteAll(Params().download_dir / c.download, "zip");
    { std::ofstream(status, std::ios::binary) << "[Settings]\r\nStatus=Installed\r\n"; }
    Scan();
    EXPECT_EQ(IniFile(status).ReadString("Settings", "Status"), c.expected);
  }
}

// Package names with path parts, a drive prefix, reserved device names, a pipe or a trailing dot
// are still offered, but no .pre or .status file is written under them.
TEST_F(ScanTest, PackageNamesThatAreNotPlainFileNamesWriteNoFile) {
  // A file two folders above the base folder, written before each scan. It must come out
  // unchanged.
  const fs::path outside = base_.parent_path().parent_path() / "pwn.status";
  // Stored names come back in lower case.
  const char* names[] = {"../../pwn", "..\\..\\pwn", "c:pwn", "con", "nul.zip", "a|b", "dots."};
  for (const char* name : names) {
    SCOPED_TRACE(name);
    dbgen::OfferRow o = Offer(kLanShortId, "10.2.0.0", "2022-06-01");
    o.file_name = std::string("AB12CD34_") + name;
    WriteDatabase({o});
    WriteList({LanDevice("0", "PCI\\A\\0")});
    test::WriteAll(outside, "[Settings]\r\nStatus=Installed\r\n");
    // Each name gets its own database and device list.
    Run run = Scan();
    // Still offered; nothing named after it is written.
    EXPECT_EQ(run.scan.ReadString("1", "PackageName"), name);
    EXPECT_EQ(test::ReadAll(outside), "[Settings]\r\nStatus=Installed\r\n");
    std::vector<std::string> written;
    // Searches the whole tree two levels up for any file whose name carries one of the names. Only
    // the file written beforehand may be found.
    for (const auto& e : fs::recursive_directory_iterator(base_.parent_path().parent_path())) {
      const std::string f = e.path().filename().string();
      if (f.find("pwn") != std::string::npos || f.rfind("con", 0) == 0 || f.rfind("nul", 0) == 0 ||
          f.rfind("a|b", 0) == 0 || f.rfind("dots", 0) == 0)
        written.push_back(e.path().string());
    }
    EXPECT_EQ(written, (std::vector<std::string>{outside.string()}));
  }
}

// Line breaks in database texts become spaces, so they cannot start new sections or keys in
// DevicesPlus.ini or Scan.ini. In the example, "\r\n" turns into two spaces.
TEST_F(ScanTest, LineBreaksInDatabaseTextsAddNothingToTheDecisionRecord) {
  dbgen::OfferRow o = Offer(kLanShortId, "10.2.0.0", "2022-06-01");
  o.file_description = "LAN\r\n[Injected]\r\nWinner=1";
  o.device_description = "NIC\n[0-drv-9]\rRank=0";
  WriteDatabase({o});
  WriteList({LanDevice("0", "PCI\\A\\0")});
  Run run = Scan();
  EXPECT_EQ(run.plus.ReadSections(), (std::vector<std::string>{"0", "0-drv-0"}));
  EXPECT_EQ(run.plus.ReadString("0-drv-0", "FileDescription"), "LAN  [Injected]  Winner=1");
  EXPECT_EQ(run.scan.ReadSections(), (std::vector<std::string>{"Settings", "Errors", "1"}));
}

// A folder standing where Scan.ini or DevicesPlus.ini belongs is renamed, with its contents
// intact, to a name that starts with the output's name. A regular file is then written in its
// place.
TEST_F(ScanTest, AFolderInAnOutputsPlaceIsMovedAsideWithItsContents) {
  WriteDatabase({Offer(kLanShortId, "10.2.0.0", "2022-06-01")});
  WriteList({LanDevice("0", "PCI\\A\\0")});
  test::WriteAll(base_ / "Scan.ini" / "keep.txt", "someone's");
  test::WriteAll(base_ / "DevicesPlus.ini" / "keep.txt", "someone's");
  Run run = Scan();
  EXPECT_EQ(run.status, kScanFinished);
  for (const char* name : {"Scan.ini", "DevicesPlus.ini"}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(fs::is_regular_file(base_ / name));
    int kept = 0;
    for (const auto& e : fs::directory_iterator(base_)) {
      const std::string f = e.path().filename().string();
      // Counts the renamed folders whose keep.txt still holds its text.
      if (f.rfind(name, 0) == 0 && f != name && e.is_directory())
        kept += test::ReadAll(e.path() / "keep.txt") == "someone's";
    }
    // Exactly one such folder for each output.
    EXPECT_EQ(kept, 1);
  }
}

// Dropping the filehash column makes the database lookup fail. The scan then returns kScanFailed
// after reporting only the first device, and Scan.ini is still saved.
TEST_F(ScanTest, ALookUpThatFailsEndsTheScanAsFailed) {
  WriteDatabase({Offer(kLanShortId, "10.2.0.0", "2022-06-01")});
  {
    SqliteDb db;
    ASSERT_EQ(db.Open(base_ / "Drivers64.db"), 0);
    // The default Open leaves the database writable, so the column can be dropped.
    ASSERT_EQ(db.Exec("ALTER TABLE files DROP COLUMN filehash"), 0) << db.message();
  }
  WriteList({LanDevice("0", "PCI\\A\\0"), LanDevice("1", "PCI\\A\\1")});
  std::vector<int> statuses;
  ScanRequest request;
  request.diagnostic_archive = false;
  const int status = GenerateDriverResult(
      request, [&](int s, const std::string&, bool&, int, int, int) { statuses.push_back(s); });
  EXPECT_EQ(status, kScanFailed);
  // The second device is never reported.
  EXPECT_EQ(statuses, (std::vector<int>{kScanDevice, kScanFailed}));
  // What was written is still saved.
  EXPECT_TRUE(IniFile(base_ / "Scan.ini").ValueExists("Settings", "TimeToGenerate"));
}

// Error keys written while scanning device section 7 begin with "7_".
TEST_F(ScanTest, ErrorKeysStartWithTheDeviceNumber) {
  WriteDatabase({Offer(kLanShortId, "10.2.0.0", "2022-06-01")});
  ListDevice d = LanDevice("7", "PCI\\VEN_10EC&DEV_8168\\NOT-ON-THIS-PC");
  d.keys["DrvProvider"] = d.keys["DrvManufacturer"] = d.keys["DrvDriverVersion"] = "";
  d.keys["DrvDriverDate"] = "0";
  // 8 is written as UniqueDevices.
  WriteList({d}, 8);
  Run run = Scan();
  int errors = 0;
  for (const std::string& key : run.scan.ReadSection("Errors")) {
    // Dump is the key WriteList puts in [Errors], not an error of the scan.
    if (key == "Dump") continue;
    ++errors;
    EXPECT_EQ(key.rfind("7_", 0), 0u) << key;
  }
  EXPECT_GE(errors, 1);
}

}  // namespace
}  // namespace vx

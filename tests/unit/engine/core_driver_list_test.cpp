// The package lists built from hand-written pre-install records and status
// files, the state table, the title rules and damaged input files.
#include "engine/core_driver_list.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "common/locale_format.h"
#include "common/logger.h"
#include "base/text.h"
#include "engine/driver_utils.h"
#include "engine/package_status.h"
#include "engine/package_title.h"
#include "platform/platform.h"
#include "support/test_machine.h"

#ifndef _WIN32
#include <climits>
#include <map>

#include "common/ini_file.h"
#include "common/params.h"
#include "dbgen/dbgen_lib.h"
#include "engine/core_devices.h"
#include "engine/core_result.h"
#include "engine/driver_database.h"
#include "engine/scan_snapshot.h"
#endif

namespace vx {
namespace {
namespace fs = std::filesystem;

// Class GUIDs used as data: kMediaGuid is the default Device's class, while kNetGuid and
// kDisplayGuid give the sort-order and principal-device tests devices of other classes.
constexpr const char* kMediaGuid = "{4d36e96c-e325-11ce-bfc1-08002be10318}";
constexpr const char* kNetGuid = "{4d36e972-e325-11ce-bfc1-08002be10318}";
constexpr const char* kDisplayGuid = "{4d36e968-e325-11ce-bfc1-08002be10318}";

// A fixed moment: day 45000 (2023-03-15) at noon, Windows started an hour ago.
constexpr double kNow = 45000.5;
// Every list gets this clock. The first value is now and the second is when Windows started, 1/24
// of a day (one hour) earlier. Freshness is judged against both.
constexpr DriverListClock kClock{kNow, kNow - 1.0 / 24};

// Creates any missing parent folders, then replaces the whole file in binary mode, so the CRLF
// line ends reach the disk exactly as given.
void WriteFile(const fs::path& path, std::string_view text) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

// One device block of a pre-install record, as the scan writes it.
struct Device {
  // Names the "-scan", plain and "-drv-0" sections of this device, so two devices in one record
  // need different values to get sections of their own.
  std::string section = "1";
  // The file name as the scan stores it. PackageNameOf derives the record's PackageName from it,
  // and for this default the list tests expect "pkg.exe".
  std::string file = "0a1b_pkg.exe";
  // When empty, PreText leaves the DeviceName key out altogether, and the list then takes
  // winner_description as the device name.
  std::string name = "Realtek High Definition Audio";
  std::string class_name = "MEDIA";
  std::string class_guid = kMediaGuid;
  std::string vendor = "Realtek";
  std::string description = "Realtek HD Audio Driver";
  std::string group = "Audio";
  // Written as IsConnected; the sort-key cases show that the connection changes an entry's key.
  bool connected = true;
  // Written as IsPending; a pending device keeps its package out of the result list.
  bool pending = false;
  // Becomes DeviceDescription of the "-drv-0" section, the one marked Winner=1.
  std::string winner_description = "Winner device";
};

// Builds a complete pre-install record. A [Settings] block carries a month-day-year Base date and
// Generated as a day number, by default 0.01 day before kNow. Each device then adds three
// sections: a "-scan" section with the scan's keys, a plain section with its raw name and Count=1,
// and a "-drv-0" section for the winning driver.
std::string PreText(const std::vector<Device>& devices, double generated = kNow - 0.01) {
  // std::to_string prints the double with six decimals, so the default Generated comes out as
  // 44999.990000.
  std::string t =
      "[Settings]\r\nBase=03-01-2023\r\nGenerated=" + std::to_string(generated) + "\r\n\r\n";
  for (const Device& d : devices) {
    t += "[" + d.section + "-scan]\r\n";
    if (!d.name.empty()) t += "DeviceName=" + d.name + "\r\n";
    t += "FName=" + d.file + "\r\nPackageName=" + PackageNameOf(d.file) + "\r\n";
    t += "Date1=01-02-2019\r\nDate2=06-30-2022\r\nVendor=" + d.vendor + "\r\n";
    t += "Version1=1.0.0.1\r\nVersion2=6.0.9.1\r\nDescription=" + d.description + "\r\n";
    t += "Class=Sound\r\nClassName=" + d.class_name + "\r\nClassGUID=" + d.class_guid + "\r\n";
    t += "IsConnected=" + std::string(d.connected ? "1" : "0") + "\r\n";
    t += "Md5Hash=0123abcd\r\nGroup=" + d.group + "\r\n";
    t += "IsPending=" + std::string(d.pending ? "1" : "0") + "\r\nIsSystemDriver=0\r\n\r\n";
    // The plain section repeats the name even when it is empty, because only the "-scan" section
    // drops DeviceName.
    t += "[" + d.section + "]\r\nDeviceDescRaw=" + d.name + "\r\nCount=1\r\nWinner=0\r\n\r\n";
    t += "[" + d.section + "-drv-0]\r\nWinner=1\r\nDeviceDescription=" + d.winner_description +
         "\r\n\r\n";
  }
  return t;
}

// Leaves out the Status key when status is empty, so the file reads as having no status. Present
// is always written, as 1 or 0, and CheckAfterRestart is written only when asked for.
std::string StatusText(std::string_view status, bool present, bool check_after_restart = false) {
  std::string t = "[Settings]\r\n";
  if (!status.empty()) t += "Status=" + std::string(status) + "\r\n";
  t += "Present=" + std::string(present ? "1" : "0") + "\r\n";
  if (check_after_restart) t += "CheckAfterRestart=1\r\n";
  return t;
}

// --- The state table --------------------------------------------------------

TEST(PackageState, DerivedInTheDocumentedTestOrder) {
  // One row of the table: the Status word, the CheckAfterRestart flag, and the state
  // StateFromStatus must give.
  struct Case {
    const char* status;
    bool check_after_restart;
    PackageState expected;
  };
  // The "  " row shows that a blank status counts as empty. The "Gibberish" row shows that an
  // unknown word falls to kPackageNew. The "downloaded" row shows that the words are matched
  // without regard to case.
  const Case cases[] = {
      // An empty status is tested first: the restart flag cannot lift it.
      {"", false, kPackageNew},
      {"", true, kPackageNew},
      {"  ", true, kPackageNew},
      // "Installed" beats the restart flag.
      {"Installed", false, kPackageInstalled},
      {"Installed", true, kPackageInstalled},
      // The restart flag beats every other word.
      {"Pending", true, kPackageCheckAfterRestart},
      {"Downloaded", true, kPackageCheckAfterRestart},
      {"None", true, kPackageCheckAfterRestart},
      {"New", true, kPackageCheckAfterRestart},
      {"Pending", false, kPackagePending},
      {"Downloaded", false, kPackageDownloaded},
      {"None", false, kPackageNew},
      {"New", false, kPackageNew},
      {"Gibberish", false, kPackageNew},
      {"downloaded", false, kPackageDownloaded},
  };
  // The message names the status and flag of any row that fails.
  for (const Case& c : cases) {
    EXPECT_EQ(StateFromStatus(c.status, c.check_after_restart), c.expected)
        << "'" << c.status << "' restart=" << c.check_after_restart;
  }
}

// Each damaged or odd status file must still give fixed values for found, state, presence and
// download day.
TEST(PackageState, StatusFileDamageGivesDefinedValues) {
  test::TempDir dir;
  struct Case {
    const char* name;
    bool exists;
    std::string text;
    bool found;
    PackageState state;
    bool present;
    double day;
  };
  // A missing file reports file_found false but the same defaults as an empty one. Keys before any
  // section header are ignored. "Installed" wins over the restart flag, while Present=0 still
  // holds. A Downloaded value that does not parse, or is negative, falls back to the day passed
  // in. The binary case passes its length, 13, because the embedded NUL would end a plain C-string
  // copy.
  const Case cases[] = {
      {"missing", false, "", false, kPackageNew, true, 45000},
      {"empty", true, "", true, kPackageNew, true, 45000},
      {"truncated", true, "[Settings]\r\nStat", true, kPackageNew, true, 45000},
      {"no section", true, "Status=Installed\r\n", true, kPackageNew, true, 45000},
      {"contradictory", true,
       "[Settings]\r\nStatus=Installed\r\nCheckAfterRestart=1\r\nPresent=0\r\n", true,
       kPackageInstalled, false, 45000},
      {"bad day", true, "[Settings]\r\nStatus=Downloaded\r\nDownloaded=soon\r\n", true,
       kPackageDownloaded, true, 45000},
      {"day out of range", true, "[Settings]\r\nStatus=Downloaded\r\nDownloaded=-7\r\n", true,
       kPackageDownloaded, true, 45000},
      {"downloaded day", true, "[Settings]\r\nStatus=Downloaded\r\nDownloaded=44990\r\n", true,
       kPackageDownloaded, true, 44990},
      {"binary", true, std::string("\x01\xff\xfe\x00[Settings", 13), true, kPackageNew, true,
       45000},
  };
  // Each case reads its own file, named after the case.
  for (const Case& c : cases) {
    const fs::path file = dir.path() / (std::string(c.name) + ".status");
    // The "missing" case writes nothing, so ReadPackageStatus meets a path that does not exist.
    if (c.exists) WriteFile(file, c.text);
    // 45000 is the day returned whenever the file holds no usable Downloaded value.
    const PackageStatus s = ReadPackageStatus(file, 45000);
    EXPECT_EQ(s.file_found, c.found) << c.name;
    EXPECT_EQ(s.state, c.state) << c.name;
    EXPECT_EQ(s.present, c.present) << c.name;
    EXPECT_EQ(s.download_day, c.day) << c.name;
  }
}

// --- Titles -----------------------------------------------------------------

TEST(PackageTitle, CleanTitleRules) {
  struct Case {
    const char* text;
    const char* vendor;
    const char* expected;
  };
  // The cases show CleanTitle's rules. It drops the vendor word in any case, together with a
  // trailing (R) or (TM). It drops "Driver" only as a whole word. It collapses runs of spaces and
  // trims the ends. A vendor that does not appear, like "HP" here, changes nothing. A text that is
  // only the vendor is kept whole, and an empty text stays empty.
  const Case cases[] = {
      {"Intel(R) Management Engine Interface", "Intel", "Management Engine Interface"},
      {"Realtek(TM) PCIe GBE Family Controller", "Realtek", "PCIe GBE Family Controller"},
      {"NVIDIA GeForce GTX 1060 Driver", "NVIDIA", "GeForce GTX 1060"},
      {"Realtek Audio Driver Package", "Realtek", "Audio Package"},
      {"Realtek audio driver", "Realtek", "audio"},
      {"Chipset drivers", "Intel", "Chipset drivers"},  // a longer word is not clipped
      {"intel(r) Serial IO", "INTEL", "Serial IO"},
      {"Logitech  USB   Receiver ", "HP", "Logitech USB Receiver"},
      {"Realtek", "Realtek", "Realtek"},  // the vendor alone is kept
      {"", "Intel", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CleanTitle(c.text, c.vendor), c.expected) << c.text;
  }
}

// DisplayVendor shortens full company names to their short forms and turns an all-caps name into
// its usual case. An empty name stays empty.
TEST(PackageTitle, DisplayVendor) {
  EXPECT_EQ(DisplayVendor("Hewlett-Packard"), "HP");
  EXPECT_EQ(DisplayVendor("Advanced Micro Devices, Inc."), "AMD");
  EXPECT_EQ(DisplayVendor("NVIDIA Corporation"), "NVIDIA");
  EXPECT_EQ(DisplayVendor("INTEL"), "Intel");
  EXPECT_EQ(DisplayVendor("Realtek Semiconductor Corp."), "Realtek");
  EXPECT_EQ(DisplayVendor(""), "");
}

// CountCommonWords finds words shared by the names and leaves the vendor's own word out, even when
// it opens every name.
TEST(PackageTitle, CommonWordsForIntelLeaveTheVendorOut) {
  const std::vector<std::string> names = {
      "Intel(R) Management Engine Interface Alpha Bravo",
      "Intel(R) Management Engine Interface Charlie Delta",
  };
  // Positions count from 1 and include the leading "Intel(R)" token, which is why "Management"
  // sits at position 2. Count is the number of names that hold the word, here both.
  const std::vector<TWordInfo> words = CountCommonWords(names, "Intel");
  // At least the three shared words Management, Engine and Interface must be found.
  ASSERT_GE(words.size(), 3u);
  EXPECT_EQ(words[0].word, "Management");
  EXPECT_EQ(words[0].position, 2);
  EXPECT_EQ(words[0].count, 2);
  for (const TWordInfo& w : words) EXPECT_NE(w.lower, "intel");
  // CommonWordsTitle joins the shared words in their order in the names.
  EXPECT_EQ(CommonWordsTitle(names, "Intel"), "Management Engine Interface");
}

// When the names share no word, the fallback title joins the names with ", ". Past 50 characters
// it is cut to 47 and "..." is added.
TEST(PackageTitle, FallbackOfSixtyCharactersIsCutTo47) {
  // Nothing shared: the names themselves, 30 + 2 + 28 = 60 characters.
  const std::vector<std::string> names = {"Alpha Bravo Charlie Delta Echo",
                                          "Foxtrot Golf Hotel India Jul"};
  const std::string full = "Alpha Bravo Charlie Delta Echo, Foxtrot Golf Hotel India Jul";
  ASSERT_EQ(full.size(), 60u);
  // 60 characters is over the limit, so the result is the first 47 characters plus "...".
  EXPECT_EQ(CommonWordsTitle(names, "Intel"), full.substr(0, 47) + "...");
}

// Up to 50 units are kept as they are. One unit more and the title keeps 47 units and adds "...".
TEST(PackageTitle, CutLongTitleBoundaries) {
  const std::string fifty(50, 'x');
  EXPECT_EQ(CutLongTitle(fifty), fifty);
  // 51 characters, one over the limit, so the result is 47 'x' plus "...".
  EXPECT_EQ(CutLongTitle(fifty + "y"), std::string(47, 'x') + "...");
  // Counted in UTF-16 units, never splitting a character.
  const std::string umlauts =
      std::string(46, 'a') + "\xC3\xBC\xC3\xBC\xC3\xBC" + std::string(10, 'b');
  // Each "\xC3\xBC" is two bytes but one UTF-16 unit, so the text is 59 units long. The first 47
  // units are 46 'a' and one of the three characters.
  EXPECT_EQ(CutLongTitle(umlauts), std::string(46, 'a') + "\xC3\xBC...");
  const std::string emoji = std::string(46, 'a') + "\xF0\x9F\x98\x80" + std::string(10, 'b');
  // This four-byte character takes two UTF-16 units. 46 + 2 = 48 would pass 47, so the character
  // is dropped whole rather than split.
  EXPECT_EQ(CutLongTitle(emoji), std::string(46, 'a') + "...");
}

// --- Lists over files -------------------------------------------------------

class DriverListTest : public test::MachineFixture {
 protected:
  // Logging starts before any list is built, so the log lines checked by LogLines are written. The
  // base and download folders sit under a per-test temporary folder.
  void SetUp() override {
    test::MachineFixture::SetUp();
    StartLog(machine_dir() / "log");
    base_ = work_.path() / "base";
    downloads_ = work_.path() / "downloads";
    fs::create_directories(base_);
    fs::create_directories(downloads_);
  }
  // Stops the log before the machine fixture is torn down, the reverse of SetUp.
  void TearDown() override {
    StopLog();
    test::MachineFixture::TearDown();
  }

  // Writes a package's pre-install record and status file at the paths PackagePrePath and
  // PackageStatusPath compute from the base folder and the package name.
  void Package(std::string_view package, const std::vector<Device>& devices,
               std::string_view status_text) {
    WriteFile(PackagePrePath(base_, package), PreText(devices));
    WriteFile(PackageStatusPath(base_, package), status_text);
  }
  // Puts a file named after the package into the download folder. Its presence is what the history
  // list and FileSize look at.
  void Download(std::string_view package, std::string_view bytes = "PK") {
    WriteFile(downloads_ / std::string(package), bytes);
  }
  // The download folder and clock are set before ScanPreFiles so that the scan sees the downloads
  // and judges freshness by kClock. Sort then puts the entries in key order. Returns the list
  // passed in, so calls can be chained.
  TDriversList& Build(TDriversList& list, DriverListKind kind) {
    list.SetDownloadFolder(downloads_);
    list.SetClock(kClock);
    list.ScanPreFiles(base_, kind);
    list.Sort();
    return list;
  }

  test::TempDir work_;
  fs::path base_, downloads_;
};

// Collects the log lines written while it lives.
class LogLines {
 public:
  // Capture starts at construction, so only lines logged while the object lives are collected.
  LogLines() { BeginLogCapture(); }
  // The first call ends the capture and keeps its lines, so anything logged after the first Has or
  // Text is never seen. A line matches when it contains both a and b. An empty b matches every
  // line, because find of an empty string returns 0.
  bool Has(std::string_view a, std::string_view b = {}) {
    if (!done_) {
      lines_ = EndLogCapture();
      done_ = true;
    }
    for (const std::string& l : lines_) {
      if (l.find(a) != std::string::npos && l.find(b) != std::string::npos) return true;
    }
    return false;
  }
  // Calls Has("") only to make sure the capture has ended and the lines are kept.
  std::string Text() {
    Has("");
    std::string all;
    for (const std::string& l : lines_) all += l + "\n";
    return all;
  }
  // Ends a capture nobody queried, so it does not run on into the next case or test.
  ~LogLines() {
    if (!done_) EndLogCapture();
  }

 private:
  bool done_ = false;
  std::vector<std::string> lines_;
};

// An installed package never shows in the result list. The history list shows it only once a file
// named after the package is in the download folder.
TEST_F(DriverListTest, InstalledPackageOnlyInHistoryWhileItsFileExists) {
  Package("pkg.exe", {Device{}}, StatusText("Installed", true));
  TDriversList result, history;
  EXPECT_TRUE(Build(result, DriverListKind::kResult).empty());
  EXPECT_TRUE(Build(history, DriverListKind::kHistory).empty());  // no file yet

  // The same history list is built again after the download appears and now holds the one entry.
  Download("pkg.exe");
  Build(history, DriverListKind::kHistory);
  ASSERT_EQ(history.size(), 1u);
  EXPECT_EQ(history[0].state, kPackageInstalled);
  EXPECT_EQ(history[0].package_name, "pkg.exe");
}

// The Status and Present keys alone decide membership. Present=0 leaves a package out, None and
// Downloaded let it in, and Pending or the restart flag keep it out. Each case rewrites the same
// package and builds a new list.
TEST_F(DriverListTest, PresenceAndStateDecideTheResultList) {
  struct Case {
    const char* status_text;
    size_t in_result;
  };
  const Case cases[] = {
      {"[Settings]\r\nStatus=None\r\nPresent=0\r\n", 0},
      {"[Settings]\r\nStatus=None\r\nPresent=1\r\n", 1},
      {"[Settings]\r\nStatus=Downloaded\r\nPresent=1\r\n", 1},
      {"[Settings]\r\nStatus=Pending\r\nPresent=1\r\n", 0},
      {"[Settings]\r\nStatus=New\r\nPresent=1\r\nCheckAfterRestart=1\r\n", 0},
      {"[Settings]\r\nStatus=None\r\n", 1},  // "Present" defaults to true
  };
  for (const Case& c : cases) {
    Package("pkg.exe", {Device{}}, c.status_text);
    TDriversList list;
    EXPECT_EQ(Build(list, DriverListKind::kResult).size(), c.in_result) << c.status_text;
  }
}

// A pending device turns a "None" package into kPackagePending, which keeps it off the result list
// but not off the history list once it is downloaded.
TEST_F(DriverListTest, PendingDeviceOfANewPackageLeavesTheResultList) {
  Device pending;
  pending.pending = true;
  Package("pkg.exe", {pending}, StatusText("None", true));
  TDriversList result;
  EXPECT_TRUE(Build(result, DriverListKind::kResult).empty());
  Download("pkg.exe");
  TDriversList history;
  Build(history, DriverListKind::kHistory);
  ASSERT_EQ(history.size(), 1u);
  EXPECT_EQ(history[0].state, kPackagePending);
}

// Two device sections of one record become one entry. Its devices follow the record's order, and
// each device points back to the entry.
TEST_F(DriverListTest, TwoDevicesOnePackageTakeTheDescriptionTitle) {
  Device a, b;
  a.name = "Realtek High Definition Audio";
  b.section = "7";
  b.name = "Realtek Digital Output";
  b.group = "Sound";
  Package("pkg.exe", {a, b}, StatusText("None", true));
  TDriversList list;
  Build(list, DriverListKind::kResult);
  ASSERT_EQ(list.size(), 1u);
  const TDriverPackageEntry& e = list[0];
  ASSERT_EQ(e.devices.size(), 2u);
  EXPECT_EQ(e.devices[0]->device_name, "Realtek High Definition Audio");
  EXPECT_EQ(e.devices[1]->device_name, "Realtek Digital Output");
  EXPECT_EQ(e.devices[0]->package, &e);
  // The title is the vendor's display form, " - ", and the package description cleaned of the
  // vendor word and "Driver".
  EXPECT_EQ(e.Title(), "Realtek - HD Audio");
  // groups_text joins the devices' groups with ", " in device order.
  EXPECT_EQ(e.groups_text, "Audio, Sound");
  // Every field of the entry and of a device.
  EXPECT_EQ(e.file_name, "0a1b_pkg.exe");
  EXPECT_EQ(e.package_name, "pkg.exe");
  EXPECT_EQ(e.description, "Realtek HD Audio Driver");
  EXPECT_EQ(e.md5_hash, "0123abcd");
  EXPECT_EQ(e.version, "6.0.9.1");
  EXPECT_EQ(e.vendor, "Realtek");
  // Dates are shown in the user's short date format, or kDefaultShortDateFormat when the locale
  // gives none. The entry takes Date2 and the device takes Date1.
  const std::string picture = LocaleOrDefault().short_date;
  EXPECT_EQ(e.date,
            LocaliseDate("06-30-2022", picture.empty() ? kDefaultShortDateFormat : picture));
  EXPECT_EQ(e.devices[0]->date,
            LocaliseDate("01-02-2019", picture.empty() ? kDefaultShortDateFormat : picture));
  EXPECT_TRUE(e.present);
  // Fresh, because Generated at kNow - 0.01 falls after kClock's start time.
  EXPECT_TRUE(e.fresh);
  // With no Downloaded key in the status file, the day comes out as 45000, the whole-day part of
  // kNow.
  EXPECT_EQ(e.download_day, 45000);
  const TDeviceEntry& d = *e.devices[0];
  EXPECT_EQ(d.class_guid, kMediaGuid);
  EXPECT_EQ(d.class_name, "MEDIA");
  // class_description comes from the Class key, which PreText always writes as "Sound".
  EXPECT_EQ(d.class_description, "Sound");
  EXPECT_EQ(d.version, "1.0.0.1");
  EXPECT_EQ(d.group, "Audio");
  EXPECT_TRUE(d.is_connected);
  EXPECT_FALSE(d.is_system_driver);
}

// With no package description, the title falls back to the words shared by the device names. The
// all-caps vendor appears in its display form.
TEST_F(DriverListTest, IntelPackageWithoutDescriptionTakesCommonWords) {
  Device a, b;
  a.vendor = b.vendor = "INTEL";
  a.description = b.description = "";
  a.name = "Intel(R) Management Engine Interface Alpha Bravo";
  b.section = "2";
  b.name = "Intel(R) Management Engine Interface Charlie Delta";
  Package("pkg.exe", {a, b}, StatusText("None", true));
  TDriversList list;
  Build(list, DriverListKind::kResult);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].Title(), "Intel - Management Engine Interface");
}

// An empty device name falls back to the "-drv-0" winner's DeviceDescription. With no vendor, the
// title is the bare name.
TEST_F(DriverListTest, EmptyDeviceNameTakesTheWinnersDescription) {
  Device a;
  a.name = "";
  a.winner_description = "USB Composite Device";
  a.vendor = "";
  Package("pkg.exe", {a}, StatusText("None", true));
  TDriversList list;
  Build(list, DriverListKind::kResult);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].devices[0]->device_name, "USB Composite Device");
  EXPECT_EQ(list[0].Title(), "USB Composite Device");  // no vendor, no stray dash
}

// Each row builds an entry with one device, and SortKey must match the key. Rows that differ in
// one field show what moves the key: the two Net rows differ only in connection (4049 against
// 4099), and the Display rows differ only in state (5, 405, 205).
TEST_F(DriverListTest, SortKeysAndPageOrder) {
  struct Case {
    const char* class_name;
    PackageState state;
    bool present;
    bool connected;
    int key;
  };
  const Case cases[] = {
      {"Display", kPackageNew, true, true, 5},
      {"video", kPackageNew, true, true, 1},
      {"MEDIA", kPackageDownloaded, true, false, 53},
      {"Net", kPackageNew, false, true, 4049},
      {"Net", kPackageNew, false, false, 4099},
      {"Display", kPackagePending, true, true, 405},
      {"Display", kPackageInstalled, false, true, 2305},
      {"Display", kPackageCheckAfterRestart, true, true, 205},
  };
  for (const Case& c : cases) {
    ScanSectionValues v;
    v.file_name = "x_pkg.exe";
    v.class_guid = kDisplayGuid;
    TExtraParams p;
    p.class_name = c.class_name;
    p.state = c.state;
    p.present = c.present;
    p.is_connected = c.connected;
    // The class GUID is the display GUID on every row, so the class name, state, presence and
    // connection are what vary.
    TDriverPackageEntry e(v, p, downloads_);
    // The device is added the same way the list adds each device section.
    e.AddDevice(v, p);
    EXPECT_EQ(e.SortKey(), c.key) << c.class_name << " state " << int(c.state);
  }

  // Three packages of different classes, checked for their order after Sort.
  Device audio, display, other;
  audio.file = "1_audio.exe";
  display.file = "2_display.exe";
  display.class_name = "Display";
  display.class_guid = kDisplayGuid;
  other.file = "3_net.exe";
  other.class_name = "Net";
  other.class_guid = kNetGuid;
  Package("audio.exe", {audio}, StatusText("None", true));
  Package("display.exe", {display}, StatusText("None", true));
  Package("net.exe", {other}, StatusText("None", true));
  TDriversList list;
  Build(list, DriverListKind::kResult);
  // After Sort the entries stand in descending SortKey order.
  ASSERT_EQ(list.size(), 3u);
  // Descending keys; the pages show the list from its end.
  EXPECT_EQ(list[0].package_name, "net.exe");
  EXPECT_EQ(list[1].package_name, "display.exe");
  EXPECT_EQ(list[2].package_name, "audio.exe");
}

// Runs only on the simulated machine, because the expected icon index belongs to its class images.
// make builds an entry whose devices have the given classes, each named after its GUID.
TEST_F(DriverListTest, PrincipalDeviceNeedsAMajorityClass) {
  if (!platform::IsSimulated()) GTEST_SKIP() << "class image indexes of the sample machine";
  auto make = [&](const std::vector<const char*>& guids) {
    auto e = std::make_unique<TDriverPackageEntry>(ScanSectionValues{}, TExtraParams{}, downloads_);
    for (const char* g : guids) {
      ScanSectionValues v;
      v.class_guid = g;
      v.device_name = g;
      e->AddDevice(v, TExtraParams{});
    }
    return e;
  };
  // One device, or two of different classes: the first device leads.
  EXPECT_EQ(make({kNetGuid})->PrincipalDevice()->class_guid, kNetGuid);
  // With two devices of different classes, the first device is still principal.
  EXPECT_EQ(make({kNetGuid, kMediaGuid})->PrincipalDevice()->class_guid, kNetGuid);
  // Three devices need all three in one class: two of three is no majority.
  auto split = make({kMediaGuid, kNetGuid, kMediaGuid});
  // With no principal device, IconIndex falls back to kDefaultIconIndex.
  EXPECT_EQ(split->PrincipalDevice(), nullptr);
  EXPECT_EQ(split->IconIndex(), TDriverPackageEntry::kDefaultIconIndex);
  auto same = make({kMediaGuid, kMediaGuid, kMediaGuid});
  EXPECT_EQ(same->PrincipalDevice(), same->devices[0].get());
  EXPECT_EQ(same->IconIndex(), 0x13);  // the sample's image index of the MEDIA class
}

// A class GUID the machine does not know gives image index 0. On the simulated machine the failed
// class-image lookup is logged under the TDeviceEntry.GetIcon tag.
TEST_F(DriverListTest, UnknownClassIsLoggedAndTakesIconZero) {
  LogLines log;
  ScanSectionValues v;
  v.class_guid = "{00000000-0000-0000-0000-000000000001}";
  TDriverPackageEntry e(v, TExtraParams{}, downloads_);
  const TDeviceEntry& d = e.AddDevice(v, TExtraParams{});
  // Elsewhere only a non-negative index is required.
  if (platform::IsSimulated()) {
    EXPECT_EQ(d.ClassImageIndex(), 0);
    EXPECT_TRUE(log.Has("TDeviceEntry.GetIcon", "SetupDiGetClassImageIndex fail"));
  } else {
    EXPECT_GE(d.ClassImageIndex(), 0);  // Wine may hand out a generic icon
  }
}

// An entry is fresh when Generated falls after Windows started or less than one day before now.
// Generated of 0 or two days back is not fresh. FileSize reports the downloaded file's byte count,
// and 1 while no file exists.
TEST_F(DriverListTest, FreshnessAndFileSize) {
  struct Case {
    double generated;
    bool fresh;
  };
  // kNow - 0.5 lies before the start time kNow - 1/24 but within a day of kNow, so it still counts
  // as fresh.
  const Case cases[] = {
      {kNow - 0.01, true},  // after Windows started
      {kNow - 0.5, true},   // before it, but less than a day ago
      {kNow - 2, false},
      {0, false},
  };
  for (const Case& c : cases) {
    WriteFile(PackagePrePath(base_, "pkg.exe"), PreText({Device{}}, c.generated));
    WriteFile(PackageStatusPath(base_, "pkg.exe"), StatusText("Downloaded", true));
    TDriversList list;
    Build(list, DriverListKind::kResult);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].fresh, c.fresh) << c.generated;
    EXPECT_EQ(list[0].IsFreshAndNotInstalled(), c.fresh) << c.generated;
    // Each case writes a Downloaded status but no file into the download folder.
    EXPECT_EQ(list[0].FileSize(), 1u);  // not downloaded
  }
  Download("pkg.exe", "0123456789");
  TDriversList history;
  Build(history, DriverListKind::kHistory);
  ASSERT_EQ(history.size(), 1u);
  // The ten bytes written by Download are counted.
  EXPECT_EQ(history[0].FileSize(), 10u);
}

// For damaged pre-install records and status files, the list must hold the expected number of
// entries with defined fields, and must log the expected tag and message.
TEST_F(DriverListTest, DamagedFilesAreLoggedAndGiveADefinedList) {
  struct Case {
    const char* name;
    const char* pre;     // null: no ".pre"
    const char* status;  // null: no ".status"
    size_t entries;
    uint8_t state;
    const char* log_tag;
    const char* log_message;
  };
  // An intact record with the default device, used where only the status file is damaged.
  const std::string good = PreText({Device{}});
  // A missing status file drops the package and is logged by ScanPreFiles. An empty one keeps it
  // as New but logs the same message under TDriversList.Scan. "Downl" matches no status word, so
  // it gives New. Records with no device section give no entry. A record cut before FName still
  // gives an entry and logs "FName empty". A key cut short mid-name is ignored.
  const Case cases[] = {
      {"status missing", good.c_str(), nullptr, 0, 0, "TDriversList.ScanPreFiles",
       "Status file not found"},
      {"status empty", good.c_str(), "", 1, kPackageNew, "TDriversList.Scan",
       "Status file not found"},
      {"status truncated", good.c_str(), "[Settings]\r\nStatus=Downl", 1, kPackageNew, nullptr,
       nullptr},
      {"pre empty", "", "[Settings]\r\nStatus=None\r\n", 0, 0, "TDriversList.Scan",
       "No device sections"},
      {"pre garbage", "\x01\x02\xff garbage", "[Settings]\r\nStatus=None\r\n", 0, 0,
       "TDriversList.Scan", "No device sections"},
      {"pre cut before FName", "[Settings]\r\nGenerated=45000\r\n\r\n[1-scan]\r\nDeviceName=Foo",
       "[Settings]\r\nStatus=None\r\n", 1, kPackageNew, "TDriversList.Scan", "FName empty"},
      {"pre cut mid key", "[1-scan]\r\nFName=0a1b_pkg.exe\r\nDeviceName=Foo\r\nClassGU",
       "[Settings]\r\nStatus=Downloaded\r\n", 1, kPackageDownloaded, nullptr, nullptr},
  };
  int n = 0;
  for (const Case& c : cases) {
    // A folder per case: the log counts a repeated line instead of writing it.
    const fs::path folder = base_ / std::to_string(++n);
    fs::create_directories(folder);
    // A null field means that file is not written at all.
    if (c.pre != nullptr) WriteFile(PackagePrePath(folder, "pkg.exe"), c.pre);
    if (c.status != nullptr) WriteFile(PackageStatusPath(folder, "pkg.exe"), c.status);
    LogLines log;
    TDriversList list;
    // No download folder is set: only the result list is built, from the files alone.
    list.SetClock(kClock);
    list.ScanPreFiles(folder, DriverListKind::kResult);
    ASSERT_EQ(list.size(), c.entries) << c.name;
    if (c.entries > 0) {
      EXPECT_EQ(list[0].state, c.state) << c.name;
      EXPECT_EQ(list[0].package_name, "pkg.exe") << c.name;
      // Even a damaged entry must have a non-empty title, and SortKey and IconIndex are called
      // just to run them on it.
      EXPECT_FALSE(list[0].Title().empty()) << c.name;
      (void)list[0].SortKey();
      (void)list[0].IconIndex();
    }
    // Cases without a tag expect no particular log line.
    if (c.log_tag != nullptr) {
      EXPECT_TRUE(log.Has(c.log_tag, c.log_message)) << c.name << "\n" << log.Text();
    }
  }
}

// GetDriverResultList keeps one list object for the process and rescans only when its first
// argument asks for a refresh.
TEST_F(DriverListTest, ProcessWideListsRefreshOnRequest) {
  {
    LogLines log;
    // An empty folder path is logged rather than scanned.
    GetDriverResultList(false, {});
    EXPECT_TRUE(log.Has("GetDriverResultList", "Empty IniPath"));
  }
  Package("pkg.exe", {Device{}}, StatusText("None", true));
  // The refresh reads the base folder and returns the shared list.
  TDriversList& first = GetDriverResultList(true, base_);
  EXPECT_EQ(first.size(), 1u);
  Package("two.exe", {Device{.section = "2", .file = "9_two.exe"}}, StatusText("None", true));
  // Without a refresh the same object comes back unchanged, even though a second package now
  // exists on disk.
  EXPECT_EQ(&GetDriverResultList(false, base_), &first);
  EXPECT_EQ(first.size(), 1u);  // kept until a refresh is asked for
  EXPECT_EQ(GetDriverResultList(true, base_).size(), 2u);
  // A refresh over a folder that holds nothing empties the same object, so the earlier reference
  // sees the change.
  GetDriverResultList(true, work_.path() / "nothing-here");
  EXPECT_TRUE(first.empty());
}

}  // namespace
}  // namespace vx

// --- A list from a real scan of the sample PC --------------------------------
// The database writer is a Linux tool, so this runs in the native build only.
#ifndef _WIN32
namespace vx {
namespace {

// Builds lists from the files a full scan of the sample machine leaves, not from hand-written
// ones.
class SampleScanListTest : public test::MachineFixture {
 protected:
  void SetUp() override {
    test::MachineFixture::SetUp();
    // Empty folders let InitParams choose its default base folder, where the scan writes and the
    // log goes.
    InitParams("Vantrix", {}, {}, false);
    StartLog(Params().base_dir);
  }
  void TearDown() override {
    StopLog();
    // Clears the snapshot upload callback so the scan's upload does not reach a later test.
    SetSnapshotUpload({});
    test::MachineFixture::TearDown();
  }
};

// Writes the sample driver database, generates the device list, and runs a whole scan with a
// progress callback that does nothing. It then checks the result list against the device sections
// the scan wrote.
TEST_F(SampleScanListTest, ListMatchesTheFilesTheScanLeaves) {
  const fs::path base = Params().base_dir;
  DatabaseEnv env;
  env.base_dir = base;
  dbgen::DbOptions options;
  options.size = dbgen::DbSize::kSample;
  std::string error;
  ASSERT_TRUE(dbgen::WriteDriverDatabase(options, DefaultDatabasePath(env), &error)) << error;
  // GenerateDevicesList must run first, because the scan reads the device list it writes.
  ASSERT_TRUE(GenerateDevicesList());
  ScanRequest request;
  request.diagnostic_archive = false;
  ASSERT_EQ(GenerateDriverResult(request, [](int, const std::string&, bool&, int, int, int) {}),
            kScanFinished);

  // What the scan offered: package name -> its non-pending device sections.
  IniFile scan(DefaultScanResultPath());
  // Package name mapped to its number of non-pending device sections, the count each result entry
  // must have.
  std::map<std::string, int> offered;
  for (const std::string& section : scan.ReadSections()) {
    // Only sections whose names are all digits are device results; Settings, Errors and the like
    // are skipped.
    if (section.empty() || section.find_first_not_of("0123456789") != std::string::npos) continue;
    // Pending devices are skipped, because a pending device keeps its package off the result list.
    if (scan.ReadBool(section, "IsPending", false)) continue;
    ++offered[scan.ReadString(section, "PackageName")];
  }
  ASSERT_FALSE(offered.empty()) << "the sample database offers nothing for the sample PC";

  // A refresh makes the list read the files this scan has just written.
  const TDriversList& list = GetDriverResultList(true, base);
  ASSERT_EQ(list.size(), offered.size());
  // The keys must never grow along the list, matching the descending order Sort gives.
  int previous_key = INT32_MAX;
  for (const auto& entry : list) {
    ASSERT_TRUE(offered.count(entry->package_name)) << entry->package_name;
    EXPECT_EQ(static_cast<int>(entry->devices.size()), offered[entry->package_name])
        << entry->package_name;
    EXPECT_EQ(entry->state, kPackageNew) << entry->package_name;
    EXPECT_TRUE(entry->present);
    EXPECT_TRUE(entry->fresh);  // written moments ago
    EXPECT_FALSE(entry->Title().empty()) << entry->package_name;
    EXPECT_FALSE(entry->vendor.empty()) << entry->package_name;
    EXPECT_LE(entry->SortKey(), previous_key) << entry->package_name;
    previous_key = entry->SortKey();
    for (const auto& device : entry->devices) {
      EXPECT_FALSE(device->device_name.empty()) << entry->package_name;
      // Every device of the sample machine must have a class image index above zero.
      EXPECT_GT(device->ClassImageIndex(), 0)
          << device->device_name;  // the sample knows its classes
    }
  }
  // Nothing is downloaded yet.
  EXPECT_TRUE(GetDriverHistoryList(true, base).empty());
}

}  // namespace
}  // namespace vx
#endif

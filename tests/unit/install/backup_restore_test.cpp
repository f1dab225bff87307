// Driver backups: the name rules, the INF line reading, the restore's path
// rule, and on a sample PC whole backups in each kind restored after the
// drivers changed, with tampered records and exports kept in their place.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "base/text.h"
#include "common/ini_file.h"
#include "engine/core_devices.h"
#include "install/backup_catalogue.h"
#include "install/backup_restore.h"
#include "platform/platform.h"
#include "platform/registry.h"
#include "support/test_machine.h"
#ifndef _WIN32
#include "platform/sim/device_changes.h"
#include "platform/sim/reg_file.h"
#include "platform/sim/reg_import.h"
#endif

namespace vx {
namespace {

namespace fs = std::filesystem;

// CheckTypedBackupName tells empty from invalid, and IsSafeFolderName gives only yes or no. Both
// refuse separators, drive colons, wildcards, dot-only names, device stems and trailing dots. Only
// the typed check refuses "%", so "50% off" cannot be typed but is still a usable folder.
TEST(BackupNames, SingleFolderNamesOnly) {
  struct Case {
    const char* name;
    BackupNameCheck typed;
    bool folder;
  };
  const Case cases[] = {
      {"Backup 01-02-2026", BackupNameCheck::kOk, true},
      {"", BackupNameCheck::kEmpty, false},
      {"a*b", BackupNameCheck::kInvalid, false},
      {"c:x", BackupNameCheck::kInvalid, false},
      {"a/b", BackupNameCheck::kInvalid, false},
      {"a\\b", BackupNameCheck::kInvalid, false},
      {"..", BackupNameCheck::kInvalid, false},
      {".", BackupNameCheck::kInvalid, false},
      {"...", BackupNameCheck::kInvalid, false},
      {"NUL", BackupNameCheck::kInvalid, false},
      {"com1.txt", BackupNameCheck::kInvalid, false},
      {"name.", BackupNameCheck::kInvalid, false},
      {"50% off", BackupNameCheck::kInvalid, true},  // only the typed name refuses "%"
      {"Realtek (R) Audio", BackupNameCheck::kOk, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CheckTypedBackupName(c.name), c.typed) << c.name;
    EXPECT_EQ(IsSafeFolderName(c.name), c.folder) << c.name;
  }
}

TEST(BackupNames, DefaultNameCountsUpWhileTaken) {
  test::TempDir dir;
  // The default is "Backup " plus the given date text.
  EXPECT_EQ(DefaultBackupName(dir.path(), "01-02-2026"), "Backup 01-02-2026");
  fs::create_directory(dir.path() / "Backup 01-02-2026");
  fs::create_directory(dir.path() / "Backup 01-02-2026 (1)");
  // While a folder of that name exists a suffix counts up from 1: with the plain and (1) folders
  // taken, the next is (2).
  EXPECT_EQ(DefaultBackupName(dir.path(), "01-02-2026"), "Backup 01-02-2026 (2)");
}

// A line with no comma and a section header give nothing. Otherwise names sharing the last name's
// extension come back in line order: "a.ax,b.ax," gives both, "foo.sys, bar.dll" only bar.dll, and
// the rundll32.exe line none.
TEST(BackupInfLines, NamesTakenByTheLastExtensionInOrder) {
  using V = std::vector<std::string>;
  struct Case {
    const char* line;
    V names;
  };
  const Case cases[] = {
      {"foo.sys, bar.dll", {"bar.dll"}},
      {"Netwtw10.sys,,,0x00000002", {"Netwtw10.sys"}},
      {"1 = %DiskDescription%, rt640x64.sys,,", {"rt640x64.sys"}},
      {"ServiceBinary = %12%\\ibtusb.sys", {}},  // no comma: not a file list
      {"HKR,,Driver,,RTKVHD64.sys", {"RTKVHD64.sys"}},
      {"x, rundll32.exe,setup.dll", {}},
      {"a.ax,b.ax,", {"a.ax", "b.ax"}},
      {"[Version]", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(InfLineFileNames(c.line), c.names) << c.line;
  // A name already in the target ends the line.
  EXPECT_EQ(InfLineFileNames("a.sys, b.dll, c.cat", [](const std::string& n) { return n == "c.cat"; }),
            V{});
}

// A path passes only when it names a file below the Windows folder, compared without regard to
// case. It must have no . or .. segment, forward slash, stream colon, trailing blank or control
// character. WindowsX, Users, UNC paths and the bare folder are refused, while inner dots as in
// a.b.sys are fine.
TEST(BackupRestorePaths, OnlyInsideTheWindowsFolder) {
  struct Case {
    const char* path;
    bool ok;
  };
  const Case cases[] = {
      {"C:\\Windows\\system32\\drivers\\a.sys", true},
      {"c:\\windows\\INF\\oem3.inf", true},
      {"C:\\Windows\\..\\boot.ini", false},
      {"C:\\Windows\\system32\\..\\..\\x.sys", false},
      {"C:\\Windows\\.\\a.sys", false},
      {"C:\\WindowsX\\a.sys", false},
      {"C:\\Users\\me\\a.sys", false},
      {"C:\\Windows\\a.sys:stream", false},
      {"C:\\Windows\\", false},
      {"\\\\server\\share\\a.sys", false},
      // Windows drops trailing dots and blanks: these would climb too.
      {"C:\\Windows\\...\\boot.ini", false},
      {"C:\\Windows\\.. \\boot.ini", false},
      {"C:\\Windows/system32/../../x.sys", false},
      {"C:\\Windows\\a.sys ", false},
      {"C:\\Windows\\a\r.sys", false},
      {"C:\\Windows\\system32\\a.b.sys", true},
  };
  for (const auto& c : cases) EXPECT_EQ(IsRestorablePath(c.path, "C:\\Windows"), c.ok) << c.path;
}

TEST(BackupRecords, LinesBeforeAndAfterTheFileList) {
  struct Case {
    const char* text;
    bool usable;
    const char* win_version;
    std::vector<std::string> files;
  };
  // Seven lines precede [Files] in the full record: the [Driver] header and six keys, one of them
  // WinVersion.
  const std::string head = "[Driver]\r\nA=1\r\nB=2\r\nWinVersion=10.0\r\nC=3\r\nD=4\r\n";
  // An empty text and a two-line record are too short, and eight plain lines without a [Files]
  // header are unusable too.
  const Case cases[] = {
      {"", false, "", {}},
      {"[Files]\r\nC:\\Windows\\a.sys\r\n", false, "", {}},  // too short
      {"1\n2\n3\n4\n5\n6\n7\n8\n", false, "", {}},           // no [Files]
      {nullptr, true, "10.0", {"C:\\Windows\\a.sys", "C:\\Windows\\b.inf"}},
  };
  for (const auto& c : cases) {
    // A null text selects the full record; its blank line between the two paths is dropped,
    // leaving two files.
    const std::string text =
        c.text ? c.text : head + "[Files]\r\nC:\\Windows\\a.sys\r\n  \r\nC:\\Windows\\b.inf";
    const BackupRecord r = ParseBackupRecord(text);
    EXPECT_EQ(r.usable, c.usable) << text;
    EXPECT_EQ(r.win_version, c.win_version) << text;
    EXPECT_EQ(r.files, c.files) << text;
  }
}

TEST(BackupCatalogueFile, OlderPlainSectionsAreDefaults) {
  test::TempDir dir;
  fs::create_directories(dir.path() / "Old" / "Card");
  // [Card] names only the driver and supplies defaults, which [Old-Card] overrides with version
  // 2.0. [Evil] names the backup "..", and [Evil2] gives a driver name that climbs out. Only the
  // one good driver of backup Old remains.
  std::ofstream(dir.path() / "Backups.ini") << "[Card]\r\nBackupName=Old\r\nDriverVersion=1.0\r\n"
                                               "BackupType=0\r\n[Old-Card]\r\nDriverVersion=2.0\r\n"
                                               "[Evil]\r\nBackupName=..\r\n[Evil2]\r\nBackupName=Old\r\n"
                                               "DriverName=..\\..\\x\r\n";
  BackupCatalogue cat(dir.path());
  ASSERT_TRUE(cat.Load());
  auto backups = cat.Backups();
  ASSERT_EQ(backups.size(), 1u);
  EXPECT_EQ(backups[0].name, "Old");
  auto drivers = cat.RestorableDrivers("Old");
  ASSERT_EQ(drivers.size(), 1u);
  EXPECT_EQ(drivers[0].driver_name, "Card");
  EXPECT_EQ(drivers[0].driver_version, "2.0");
  // A refused name deletes nothing.
  EXPECT_EQ(DeleteBackup(dir.path(), ".."), -1);
  EXPECT_EQ(DeleteBackup(dir.path(), "Old", {"..\\..\\x"}), -1);
  EXPECT_TRUE(fs::exists(dir.path() / "Old" / "Card"));
}

// A driver is restorable only when what its kind restores from is there:
// kind 1 its archive, every other kind (known or not) its folder.
TEST(BackupCatalogueFile, RestorableDriversNeedTheirFolderOrArchive) {
  struct Case {
    int kind;
    bool folder, archive, restorable;
  };
  // Kind 1 needs Card.zip and every other value, including 7 and -1, needs the Card folder; kind 1
  // with only a folder, for instance, is not restorable.
  const Case cases[] = {
      {0, true, false, true},  {0, false, true, false}, {1, false, true, true},
      {1, true, false, false}, {2, true, false, true},  {2, false, false, false},
      {7, true, false, true},  {7, false, true, false}, {-1, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("kind " + std::to_string(c.kind) + (c.folder ? " folder" : "") + (c.archive ? " archive" : ""));
    test::TempDir dir;
    fs::create_directories(dir.path() / "B");
    if (c.folder) fs::create_directories(dir.path() / "B" / "Card");
    // The archive holds two bytes only, so restorability here rests on the file being present, not
    // on its contents.
    if (c.archive) std::ofstream(dir.path() / "B" / "Card.zip") << "PK";
    std::ofstream(dir.path() / "Backups.ini")
        << "[B-Card]\r\nDriverName=Card\r\nBackupName=B\r\nBackupType=" << c.kind << "\r\n";
    BackupCatalogue cat(dir.path());
    ASSERT_TRUE(cat.Load());
    // Drivers lists the section whatever is on disk; only RestorableDrivers checks the folder or
    // archive.
    EXPECT_EQ(cat.Drivers("B").size(), 1u);
    EXPECT_EQ(cat.RestorableDrivers("B").size(), c.restorable ? 1u : 0u);
  }
}

// The machine's own regedit exports one device's keys and the restore's
// import puts them back, refusing what lies outside the device (under Wine
// this is Wine's regedit.exe).
class RegeditRoundTrip : public test::MachineFixture {
 protected:
  static constexpr const char* kRoot = "SYSTEM\\CurrentControlSet\\Enum\\";
  static constexpr const char* kDevice = "VXTEST\\DEV_1\\0";
  void TearDown() override {
    (void)platform::Reg().DeleteTree(platform::RegRoot::kLocalMachine,
                                     std::string(kRoot) + "VXTEST");
    test::MachineFixture::TearDown();
  }
};

TEST_F(RegeditRoundTrip, OneDeviceKeyExportedAndImportedBack) {
  using platform::RegRoot;
  auto& reg = platform::Reg();
  const std::string key = std::string(kRoot) + kDevice;
  const std::string other = std::string(kRoot) + "VXTEST\\DEV_2\\0";
  ASSERT_EQ(platform::WriteRegString(reg, RegRoot::kLocalMachine, key, "DeviceDesc", "Test card"),
            kErrorSuccess);
  ASSERT_EQ(platform::WriteRegDword(reg, RegRoot::kLocalMachine, key, "ConfigFlags", 0x20),
            kErrorSuccess);
  ASSERT_EQ(platform::WriteRegMultiString(reg, RegRoot::kLocalMachine, key, "HardwareID",
                                          {"PCI\\VEN_1234&DEV_0001", "PCI\\VEN_1234"}),
            kErrorSuccess);
  ASSERT_EQ(platform::WriteRegString(reg, RegRoot::kLocalMachine, key + "\\Device Parameters",
                                     "Mode", "fast"),
            kErrorSuccess);
  // A neighbouring device that the tampered export will reach for.
  ASSERT_EQ(platform::WriteRegString(reg, RegRoot::kLocalMachine, other, "DeviceDesc", "Other"),
            kErrorSuccess);

  test::TempDir dir;
  const fs::path file = dir.path() / "Enum.reg";
  // Exports only DEV_1's key and its subkeys, named by their full HKEY_LOCAL_MACHINE path.
  ASSERT_TRUE(ExportRegistryKey(file, "HKEY_LOCAL_MACHINE\\" + key));
  ASSERT_TRUE(fs::exists(file));

  // The device changes; a tampered export also reaches for its neighbour.
  ASSERT_EQ(platform::WriteRegString(reg, RegRoot::kLocalMachine, key, "DeviceDesc", "Changed"),
            kErrorSuccess);
  ASSERT_EQ(platform::DeleteRegValue(reg, RegRoot::kLocalMachine, key, "ConfigFlags"), kErrorSuccess);
  ASSERT_EQ(platform::WriteRegString(reg, RegRoot::kLocalMachine, key + "\\Device Parameters",
                                     "Mode", "slow"),
            kErrorSuccess);
  {
    // The extra section is appended as UTF-16 code units, two bytes each, in the export's own
    // encoding so it reads as part of the file.
    std::ofstream out(file, std::ios::binary | std::ios::app);
    const std::u16string extra = u"[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Enum\\VXTEST\\DEV_2\\0]\r\n"
                                 u"\"DeviceDesc\"=\"hijacked\"\r\n\r\n";
    out.write(reinterpret_cast<const char*>(extra.data()), static_cast<std::streamsize>(extra.size() * 2));
  }

  // The count is 1, and the DEV_2 section outside the device key is not applied, as its unchanged
  // Other value shows. The changed description, the deleted ConfigFlags and the subkey's Mode all
  // come back from the export.
  EXPECT_EQ(ImportDeviceRegFile(file, kRoot, kDevice, 3), 1);
  EXPECT_EQ(platform::ReadRegString(reg, RegRoot::kLocalMachine, key, "DeviceDesc").value_or(""),
            "Test card");
  EXPECT_EQ(platform::ReadRegDword(reg, RegRoot::kLocalMachine, key, "ConfigFlags").value_or(0), 0x20u);
  EXPECT_EQ(platform::ReadRegMultiString(reg, RegRoot::kLocalMachine, key, "HardwareID")
                .value_or(std::vector<std::string>{}),
            (std::vector<std::string>{"PCI\\VEN_1234&DEV_0001", "PCI\\VEN_1234"}));
  EXPECT_EQ(platform::ReadRegString(reg, RegRoot::kLocalMachine, key + "\\Device Parameters", "Mode")
                .value_or(""),
            "fast");
  EXPECT_EQ(platform::ReadRegString(reg, RegRoot::kLocalMachine, other, "DeviceDesc").value_or(""),
            "Other");
  // Without the recorded key, the export's own top key stands for the device.
  EXPECT_EQ(ImportDeviceRegFile(file, kRoot, "", 3), 1);
}

#ifndef _WIN32

// Whole file as bytes; a missing file gives an empty string.
std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

class BackupMachineTest : public test::MachineFixture {
 protected:
  void SetUp() override {
    test::MachineFixture::SetUp();
    BackupTimings() = {10000, 0};
    // Where the program keeps its backups: on the machine's own drive.
    folder_ = machine_dir() / "drive_c" / "Users" / "Public" / "Documents" / "Vantrix" / "Backups";
    const fs::path list_file = work_.path() / "Devices.ini";
    // The device list is generated from the sample machine, and every device of every group goes
    // into all_.
    ASSERT_TRUE(GenerateDevicesListFile(list_file));
    IniFile list;
    ASSERT_TRUE(list.LoadFromFile(list_file));
    for (auto& g : DevicesForBackup(list))
      for (auto& d : g.devices) all_.push_back(d);
    // Three devices whose drivers copy files of their own.
    for (const char* inf : {"oem2.inf", "oem5.inf", "oem7.inf"}) {
      // Each INF must be among the listed devices, matched without regard to case; three_ keeps
      // them in oem2, oem5, oem7 order.
      auto it = std::find_if(all_.begin(), all_.end(), [&](const auto& d) { return SameText(d.inf_path, inf); });
      ASSERT_NE(it, all_.end()) << inf;
      three_.push_back(*it);
    }
  }

  // Keys and their values, in an order an import does not change.
  static std::string Export(std::string_view full) {
    auto keys = sim::ExportRegKeys(platform::Reg(), full);
    // "missing" stands for an absent key so that two exports can still be compared.
    if (!keys) return "missing";
    std::vector<std::string> lines;
    for (auto& k : *keys)
      for (auto& v : k.values)
        lines.push_back(k.path + "|" + v.name + "|" + std::to_string(v.type) + "|" + v.data);
    std::sort(lines.begin(), lines.end());
    std::string out;
    for (auto& l : lines) out += l + "\n";
    return out;
  }
  static std::string EnumKey(const BackupDevice& d) {
    return "HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Enum\\" + d.enum_key;
  }
  static std::string ClassKey(const BackupDevice& d) {
    return "HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\Class\\" + d.class_key;
  }
  BackupResult Backup(const std::string& name, BackupKind kind, std::vector<BackupDevice> devices) {
    BackupRequest r;
    r.folder = folder_;
    r.name = name;
    r.kind = kind;
    r.devices = std::move(devices);
    return CreateBackup(r);
  }
  fs::path Windows() const { return platform::Sys().Folder(platform::KnownFolder::kWindows); }

  test::TempDir work_;
  fs::path folder_;
  std::vector<BackupDevice> all_, three_;
};

TEST_F(BackupMachineTest, EachKindRestoresKeysAndFilesAsTheyWere) {
  for (BackupKind kind : {BackupKind::kFiles, BackupKind::kZip, BackupKind::kSfx}) {
    // Each kind gets its own backup name from its integer value.
    const std::string name = "B" + std::to_string(static_cast<int>(kind));
    SCOPED_TRACE(name);
    std::vector<std::string> before;
    for (const auto& d : three_) before.push_back(Export(EnumKey(d)) + Export(ClassKey(d)));
    BackupResult b = Backup(name, kind, three_);
    ASSERT_TRUE(b.ok);
    ASSERT_EQ(b.drivers, 3);
    // Three drivers with an INF each give three files, so at least six means every driver also
    // copied one of its own.
    EXPECT_GE(b.files, 6);  // each INF and at least one of its files

    BackupCatalogue cat(folder_);
    ASSERT_TRUE(cat.Load());
    auto drivers = cat.RestorableDrivers(name);
    ASSERT_EQ(drivers.size(), 3u);
    for (const auto& e : drivers) {
      EXPECT_EQ(e.backup_type, static_cast<int>(kind));
      const fs::path dir = folder_ / name / e.driver_name;
      // A ZIP backup keeps only DriverName.zip per driver; the other kinds leave a folder holding
      // the record and both registry exports.
      if (kind == BackupKind::kZip) {
        EXPECT_FALSE(fs::exists(dir));
        EXPECT_TRUE(fs::exists(folder_ / name / (e.driver_name + ".zip")));
      } else {
        for (const char* f : {"Log.txt", "Enum.reg", "Classes.reg"}) EXPECT_TRUE(fs::exists(dir / f)) << f;
      }
    }

    // The drivers change: other values in the class keys, a device value
    // gone, a driver file rewritten.
    const fs::path sys = Windows() / "system32" / "drivers" / "Netwtw10.sys";
    const std::string sys_text = ReadAll(sys);
    ASSERT_FALSE(sys_text.empty());
    // The file is truncated and rewritten, so only a restore can bring back the original bytes
    // compared below.
    std::ofstream(sys, std::ios::trunc) << "a newer driver";
    for (const auto& d : three_) {
      sim::DriverValues v;
      v.version = "99.1.2.3";
      v.provider = "Someone Else";
      v.date = "1/1/2030";
      // Version, provider and date values change for each device, and its Mfg value is deleted, so
      // the restore has registry work to undo.
      ASSERT_EQ(sim::SetDriverValues(d.enum_key, v), kErrorSuccess);
      (void)platform::DeleteRegValue(platform::Reg(), platform::RegRoot::kLocalMachine,
                                     "SYSTEM\\CurrentControlSet\\Enum\\" + d.enum_key, "Mfg");
    }

    RestoreRequest r;
    r.folder = folder_;
    r.name = name;
    RestoreResult res = RestoreBackup(r);
    ASSERT_TRUE(res.ok);
    // The shell's ZIP folders were registered on the way.
    EXPECT_TRUE(platform::ReadRegString(platform::Reg(), platform::RegRoot::kLocalMachine,
                                        "SOFTWARE\\Classes\\.zip\\CompressedFolder\\ShellNew", "Data")
                    .ok());
    EXPECT_EQ(res.restored, 3);
    EXPECT_EQ(res.refused, 0);
    // A successful restore of these drivers suggests a restart.
    EXPECT_TRUE(res.restart_suggested);
    EXPECT_EQ(ReadAll(sys), sys_text);
    for (size_t i = 0; i < three_.size(); ++i)
      EXPECT_EQ(Export(EnumKey(three_[i])) + Export(ClassKey(three_[i])), before[i]) << three_[i].enum_key;
    // The unpacked copies of a ZIP backup are gone again.
    if (kind == BackupKind::kZip) {
      for (const auto& e : drivers) EXPECT_FALSE(fs::exists(folder_ / name / e.driver_name));
    }
  }
}

TEST_F(BackupMachineTest, FilesOfADriverInstalledSinceTheLastBackupAreFound) {
  // The driver gains a file after the first backup of this run, as an
  // install between two backups does.
  const BackupDevice& d = three_[0];
  // The INF now lists vxnewpart.sys before that file exists, so the first backup cannot copy it.
  std::ofstream(Windows() / "INF" / d.inf_path, std::ios::app) << "\r\nvxnewpart.sys,,,2\r\n";
  BackupResult first = Backup("Before", BackupKind::kFiles, {d});
  ASSERT_TRUE(first.ok);
  const fs::path added = Windows() / "system32" / "drivers" / "vxnewpart.sys";
  std::ofstream(added) << "installed later";
  BackupResult second = Backup("After", BackupKind::kFiles, {d});
  ASSERT_TRUE(second.ok);
  // Exactly one more file than before: the new driver file, copied with the text written above.
  EXPECT_EQ(second.files, first.files + 1);
  EXPECT_EQ(ReadAll(folder_ / "After" / second.driver_names[0] / "vxnewpart.sys"), "installed later");
}

TEST_F(BackupMachineTest, SameDescriptionGetsANumberedFolder) {
  std::vector<BackupDevice> twins;
  for (const auto& d : all_)
    for (const auto& e : all_)
      if (twins.empty() && &d != &e && d.description == e.description) twins = {d, e};
  ASSERT_EQ(twins.size(), 2u);
  BackupResult b = Backup("Twins", BackupKind::kFiles, twins);
  ASSERT_EQ(b.driver_names.size(), 2u);
  EXPECT_EQ(b.driver_names[0], twins[0].description);
  // The second driver of the same description gets the suffix _1.
  EXPECT_EQ(b.driver_names[1], twins[0].description + "_1");
  // Deleting one driver keeps the other; deleting the backup clears all.
  EXPECT_EQ(DeleteBackup(folder_, "Twins", {b.driver_names[1]}), 1);
  BackupCatalogue cat(folder_);
  cat.Load();
  EXPECT_EQ(cat.Drivers("Twins").size(), 1u);
  EXPECT_EQ(DeleteBackup(folder_, "Twins"), 1);
  EXPECT_FALSE(fs::exists(folder_ / "Twins"));
  // Only the backup's own folder goes; the backups folder itself stays.
  EXPECT_TRUE(fs::exists(folder_));
  cat.Load();
  EXPECT_TRUE(cat.Backups().empty());
}

TEST_F(BackupMachineTest, TamperedRecordAndExportsStayInTheirPlace) {
  const BackupDevice& d = three_[0];
  BackupResult b = Backup("T", BackupKind::kFiles, {d, three_[1]});
  ASSERT_EQ(b.drivers, 2);
  const fs::path dir = folder_ / "T" / b.driver_names[0];
  const fs::path outside = machine_dir() / "drive_c" / "boot.ini";
  const fs::path user_file = machine_dir() / "drive_c" / "Users" / "x.sys";
  // Files the injected record lines would copy from the driver folder to paths outside the Windows
  // folder.
  std::ofstream(dir / "boot.ini") << "evil";
  std::ofstream(dir / "x.sys") << "evil";
  {
    std::ofstream log(dir / "Log.txt", std::ios::app);
    // Two extra record lines aim outside the Windows folder: one climbs with "..", one lies under
    // Users.
    log << "C:\\Windows\\..\\boot.ini\r\nC:\\Users\\x.sys\r\n";
  }
  // A link inside the Windows folder must not carry a write outside it.
  fs::create_directory_symlink(machine_dir() / "drive_c", Windows() / "link");
  std::ofstream(dir / "y.sys") << "evil";
  { std::ofstream(dir / "Log.txt", std::ios::app) << "C:\\Windows\\link\\y.sys\r\n"; }

  // Enum.reg also carries a Run key, another device and a removal of the
  // whole Enum tree.
  std::ifstream in(dir / "Enum.reg", std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  std::vector<sim::RegFileKey> keys;
  sim::RegFileError err;
  // The export is parsed back into keys so the three hostile keys can be appended and the file
  // rewritten in the same format.
  ASSERT_TRUE(sim::ParseRegFile(ss.str(), keys, err));
  sim::RegFileKey run{"HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run", false,
                      {{"evil", platform::kRegSz, platform::EncodeRegString("C:\\evil.exe"), false}}};
  sim::RegFileKey other{EnumKey(three_[1]), false,
                        {{"DeviceDesc", platform::kRegSz, platform::EncodeRegString("hijacked"), false}}};
  sim::RegFileKey wipe{"HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Enum", true, {}};
  keys.push_back(run);
  keys.push_back(other);
  keys.push_back(wipe);
  in.close();
  std::ofstream(dir / "Enum.reg", std::ios::binary | std::ios::trunc) << sim::WriteRegFile(keys);
  const std::string other_before = Export(EnumKey(three_[1]));

  RestoreRequest r;
  r.folder = folder_;
  r.name = "T";
  // Only the tampered driver is restored.
  r.drivers = {b.driver_names[0]};
  RestoreResult res = RestoreBackup(r);
  ASSERT_TRUE(res.ok);
  EXPECT_EQ(res.restored, 1);
  // Three paths and three keys are refused; this count is checked while the restore still succeeds
  // for the driver itself.
  EXPECT_EQ(res.refused, 6);  // three paths and three keys
  EXPECT_FALSE(fs::exists(outside));
  EXPECT_FALSE(fs::exists(user_file));
  EXPECT_FALSE(fs::exists(machine_dir() / "drive_c" / "y.sys"));
  auto run_value = platform::ReadRegString(platform::Reg(), platform::RegRoot::kLocalMachine,
                                           "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run", "evil");
  EXPECT_FALSE(run_value.ok());
  EXPECT_EQ(Export(EnumKey(three_[1])), other_before);
  // The device's own Enum key still exists, so the removal of the whole Enum tree was not applied.
  EXPECT_NE(Export(EnumKey(d)), "missing");
}

TEST_F(BackupMachineTest, OtherWindowsVersionAsksFirst) {
  BackupResult b = Backup("V", BackupKind::kFiles, {three_[0]});
  ASSERT_EQ(b.drivers, 1);
  const fs::path log = folder_ / "V" / b.driver_names[0] / "Log.txt";
  std::string text = ReadAll(log);
  const size_t at = text.find("WinVersion=");
  ASSERT_NE(at, std::string::npos);
  // The recorded WinVersion value, up to its carriage return, becomes 1, which the callback below
  // expects never to match the current version.
  text.replace(at, text.find('\r', at) - at, "WinVersion=1");
  std::ofstream(log, std::ios::binary | std::ios::trunc) << text;

  for (bool answer : {false, true}) {
    int asked = 0;
    RestoreRequest r;
    r.folder = folder_;
    r.name = "V";
    // The callback gets the recorded and current versions. Returning false skips the driver with
    // no restart suggested, and returning true restores it. Each run asks exactly once.
    r.other_windows = [&](std::string_view, std::string_view recorded, std::string_view current) {
      ++asked;
      EXPECT_EQ(recorded, "1");
      EXPECT_NE(current, "1");
      return answer;
    };
    RestoreResult res = RestoreBackup(r);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(res.restored, answer ? 1 : 0);
    EXPECT_EQ(res.skipped, answer ? 0 : 1);
    EXPECT_EQ(res.restart_suggested, answer);
  }
}

TEST_F(BackupMachineTest, RewrittenBackupDropsItsOldSectionsFirst) {
  ASSERT_EQ(Backup("R", BackupKind::kFiles, three_).drivers, 3);
  // The folder goes and a second run stops before its first driver.
  BackupRequest r;
  r.folder = folder_;
  r.name = "R";
  r.devices = three_;
  // Returning false from progress cancels before any driver is done.
  r.progress = [](size_t, size_t) { return false; };
  EXPECT_TRUE(CreateBackup(r).cancelled);
  BackupCatalogue cat(folder_);
  ASSERT_TRUE(cat.Load());
  // No sections for R remain, though the second run finished no driver, so the catalogue never
  // points at the removed folder.
  EXPECT_TRUE(cat.Drivers("R").empty());
}

TEST_F(BackupMachineTest, CancelledRunListsOnlyFinishedDrivers) {
  BackupRequest r;
  r.folder = folder_;
  r.name = "C";
  r.devices = three_;
  // Work goes on while no driver is finished and stops once one is, so exactly one driver ends up
  // recorded.
  r.progress = [](size_t done, size_t) { return done < 1; };
  BackupResult b = CreateBackup(r);
  EXPECT_TRUE(b.cancelled);
  EXPECT_EQ(b.drivers, 1);
  BackupCatalogue cat(folder_);
  ASSERT_TRUE(cat.Load());
  auto all = cat.Drivers("C");
  ASSERT_EQ(all.size(), 1u);
  EXPECT_TRUE(fs::is_directory(folder_ / "C" / all[0].driver_name));
  // The record names the INF first, then the files it collected.
  std::ifstream log(folder_ / "C" / all[0].driver_name / "Log.txt");
  std::string line;
  std::vector<std::string> lines;
  while (std::getline(log, line)) lines.push_back(Trim(line));
  ASSERT_GT(lines.size(), 8u);
  // Seven header lines precede [Files] at index 7, and the first path after it is the device's INF
  // under the Windows INF folder.
  EXPECT_EQ(lines[7], "[Files]");
  EXPECT_TRUE(SameText(lines[8], "C:\\Windows\\INF\\" + three_[0].inf_path)) << lines[8];
}

#endif

}  // namespace
}  // namespace vx

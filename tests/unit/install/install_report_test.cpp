// The install report: what its log sections hold, the check of a "not
// installed" verdict against the report's own readings, and the decision
// to send it, with the send itself against the local service.
#include "install/install_report.h"
#include "install/install_wait_state.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>

#include "base/text.h"
#include "common/closing.h"
#include "common/date_time.h"
#include "common/ini_file.h"
#include "common/logger.h"
#include "common/params.h"
#include "engine/driver_utils.h"
#include "engine/package_status.h"
#include "support/test_machine.h"

namespace vx {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string ReadAll(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

bool AnyContains(const std::vector<std::string>& lines, std::string_view text) {
  return std::any_of(lines.begin(), lines.end(),
                     [&](const std::string& l) { return l.find(text) != std::string::npos; });
}

// A setup log's section holds exactly the lines it gained, the first new one
// included, with its brackets defused and blank lines kept as ".".
TEST(SetupLogSectionTest, CopiesEveryGainedLine) {
  const std::vector<std::string> log = {"old 1", "old 2", ">>> [Device Install]", "", "<<< [Exit status: OK]"};
  struct Case {
    int count_before;
    std::vector<std::string> want;
  } cases[] = {
      {2, {"", "[DevLogs]", ">>> {{Device Install}}", ".", "<<< {{Exit status: OK}}"}},
      {4, {"", "[DevLogs]", "<<< {{Exit status: OK}}"}},
      {0, {"", "[DevLogs]", "old 1", "old 2", ">>> {{Device Install}}", ".", "<<< {{Exit status: OK}}"}},
      {5, {}},       // nothing gained
      {999999, {}},  // the count of a log that could not be read
      {-1, {}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> out;
    AppendSetupLogSection(out, "DevLogs", log, c.count_before);
    EXPECT_EQ(out, c.want) << c.count_before;
  }
}

// The lines of one "[name]" block of the report, up to the next "[".
std::vector<std::string> Block(const std::string& text, const std::string& name) {
  std::vector<std::string> out;
  std::istringstream in(text);
  std::string line;
  bool inside = false;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty() && line[0] == '[') {
      if (inside) break;
      inside = line == "[" + name + "]";
      continue;
    }
    if (inside) out.push_back(line);
  }
  return out;
}

class InstallReportTest : public test::MachineFixture {
 protected:
  static constexpr const char* kPackage = "pkg.zip";

  void SetUp() override {
    test::MachineFixture::SetUp();
    base_ = machine_dir() / "data";
    fs::create_directories(base_);
    Switch(false);
    // Left over from other tests of the program: a closing engine or a
    // forced finish keeps the upload thread from starting.
    SetProgramClosing(false);
    InstallWait().ForceStopWaiting = false;
    StartLog(base_);
    SetReportSaveRetryDelay(1ms);
  }
  void TearDown() override {
    EXPECT_TRUE(WaitForInstallStatUploads(20s));
    SetInstallStatHost("");
    SetReportSaveRetryDelay(1000ms);
    SetReportProgramFile({});
    StopLog();
    test::MachineFixture::TearDown();
  }

  // The statistics switch the engine was started with.
  void Switch(bool on) { InitParams(kProductFolderName, base_, machine_dir() / "downloads", on); }

  void WritePre(int database_age_days) {
    std::ofstream(PackagePrePath(base_, kPackage), std::ios::binary)
        << "[Settings]\r\nBaseDate=" << FormatDate(DateOf(NowDateTime()) - database_age_days, true)
        << "\r\nFullFileName=12345_" << kPackage << "\r\n";
  }

  // A device whose before and after readings are given.
  static std::unique_ptr<TDevice> Device(const std::string& version_before,
                                         const std::string& version_after,
                                         const std::string& date_before,
                                         const std::string& date_after, bool installed,
                                         bool found) {
    auto d = std::make_unique<TDevice>();
    d->Name = "Sample Device";
    d->EnumKey = "PCI\\VEN_1234&DEV_5678\\1";
    d->DeviceIniSection = "1";
    d->IsInstalled = installed;
    d->Found = found;
    d->BeforeLines = {"[1]", "EnumKey=" + d->EnumKey, "DriverVersion=" + version_before,
                      "DriverDate=" + date_before, ""};
    d->AfterLines = {"[1-after]", "DriverVersion=" + version_after, "DriverDate=" + date_after, ""};
    return d;
  }

  // A report as an install leaves it.
  void WriteReport(const std::string& name, bool allow, int database_age_days,
                   const std::string& upload = "1") {
    std::ofstream(base_ / name, std::ios::binary)
        << "[Settings]\r\nVersion=11\r\nAllowUpload=" << (allow ? "1" : "0")
        << "\r\nUpload=" << upload
        << "\r\nBase=" << FormatDate(DateOf(NowDateTime()) - database_age_days, true)
        << "\r\n\r\n[1]\r\nName=x\r\n";
  }
  std::string ReportValue(const std::string& name, const char* key) {
    IniFile report(base_ / name);
    return report.ReadString("Settings", key, "");
  }

  fs::path base_;
};

// [Logs] holds this install's lines, its own "Save DUL file" entry among
// them; [ProgramLogs] the run's lines outside the install; [Processes] only
// when processes were seen; "ProgramCreated" is the program file's date.
TEST_F(InstallReportTest, LogSectionsAndProgramDate) {
  const fs::path program = machine_dir() / "Vantrix.exe";
  std::ofstream(program) << "MZ";
  // Noon, so the date holds in any time zone the machine may have.
  const auto noon = std::chrono::sys_days{std::chrono::year{2021} / 3 / 4} + std::chrono::hours(12);
  fs::last_write_time(program, fs::file_time_type::clock::now() +
                                   std::chrono::duration_cast<fs::file_time_type::duration>(
                                       noon - std::chrono::system_clock::now()));
  SetReportProgramFile(program);
  WritePre(10);
  LogMessage("outside any install");

  for (const bool with_processes : {false, true}) {
    SCOPED_TRACE(with_processes);
    BeginLogCapture();
    for (int i = 0; i < 6; ++i) LogMessage("install step " + std::to_string(i));
    TDeviceList devices;
    devices.push_back(Device("1.0", "2.0", "1", "2", true, true));
    const std::vector<std::string> processes = {"setup.exe 1234"};
    InstallReportInput in;
    in.package_name = kPackage;
    in.devices = &devices;
    if (with_processes) in.process_list = &processes;
    SaveInstallLogs(in);  // ends the capture itself

    const std::string text = ReadAll(base_ / "pkg.zip.dul");
    IniFile report(base_ / "pkg.zip.dul");
    EXPECT_EQ(report.ReadString("Settings", "ProgramCreated", ""), "03-04-2021");
    EXPECT_EQ(report.ReadString("Settings", "FileName", ""), "12345_pkg.zip");
    const auto logs = Block(text, "Logs");
    EXPECT_TRUE(AnyContains(logs, "install step 5"));
    EXPECT_TRUE(AnyContains(logs, "Save DUL file to"));
    EXPECT_FALSE(AnyContains(logs, "outside any install"));
    const auto program_logs = Block(text, "ProgramLogs");
    EXPECT_TRUE(AnyContains(program_logs, "outside any install"));
    EXPECT_FALSE(AnyContains(program_logs, "install step"));
    EXPECT_LT(text.find("[Logs]"), text.find("[ProgramLogs]"));
    EXPECT_EQ(text.find("[Processes]") != std::string::npos, with_processes);
    if (with_processes) {
      EXPECT_EQ(Block(text, "Processes"), processes);
    }
  }
  // The capture really ended: later lines are the run's again.
  LogMessage("after the install");
  EXPECT_TRUE(AnyContains(AllLogLines(), "after the install"));
}

// With almost nothing captured the report carries the whole "program.log".
TEST_F(InstallReportTest, FewCapturedLinesGiveTheWholeLog) {
  WritePre(10);
  LogMessage("an earlier line of the run");
  const std::vector<std::string> captured = {"one", "two"};
  TDeviceList devices;
  devices.push_back(Device("1.0", "1.0", "1", "1", false, true));
  InstallReportInput in;
  in.package_name = kPackage;
  in.devices = &devices;
  in.captured_log = &captured;
  BeginLogCapture();
  SaveInstallLogs(in);
  const auto log = EndLogCapture();
  EXPECT_TRUE(AnyContains(log, "Empty log"));
  const auto logs = Block(ReadAll(base_ / "pkg.zip.dul"), "Logs");
  EXPECT_TRUE(AnyContains(logs, "an earlier line of the run"));
  EXPECT_FALSE(AnyContains(logs, "two"));
}

// A device judged not installed whose readings differ is reported; one
// judged installed, or not found, is not.
TEST_F(InstallReportTest, ConsistencyCheck) {
  struct Case {
    const char* name;
    bool installed, found;
    const char* version_after;
    const char* date_after;
    const char* expected;  // nullptr: no entry
  };
  const Case cases[] = {
      {"same readings", false, true, "1.0", "100", nullptr},
      {"version differs", false, true, "2.0", "100", "IsInstalled incorrect because of version"},
      {"date differs", false, true, "1.0", "200", "IsInstalled incorrect because of date"},
      {"judged installed", true, true, "2.0", "200", nullptr},
      {"not found", false, false, "2.0", "200", nullptr},
  };
  WritePre(10);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TDeviceList devices;
    devices.push_back(Device("1.0", c.version_after, "100", c.date_after, c.installed, c.found));
    const std::vector<std::string> captured(5, "a line of the install");
    InstallReportInput in;
    in.package_name = kPackage;
    in.devices = &devices;
    in.captured_log = &captured;
    BeginLogCapture();
    SaveInstallLogs(in);
    const auto log = EndLogCapture();
    const bool reported = AnyContains(log, "IsInstalled incorrect");
    EXPECT_EQ(reported, c.expected != nullptr);
    if (c.expected) {
      EXPECT_TRUE(AnyContains(log, c.expected));
    }
  }
}

// Whether a report is sent, and what its "Upload" flag says afterwards.
// Posts go to the local service; a refused connection leaves the report
// pending for the next start.
TEST_F(InstallReportTest, UploadDecision) {
  test::LocalService service;
  ASSERT_TRUE(service.Start());
  if (service.http().empty()) GTEST_SKIP() << "no local service (VX_TEST_SERVICE_DIR)";
  struct Case {
    const char* name;
    bool allow;
    int database_age_days;
    bool statistics_on;
    bool service_up;
    const char* upload_after;
    bool posted;
    const char* logged;  // nullptr: nothing in particular
  };
  const Case cases[] = {
      {"not allowed", false, 10, true, true, "0", false, nullptr},
      {"database 61 days old", true, 61, true, true, "0", false, "Old database"},
      {"statistics off: cleared, not posted", true, 10, false, true, "0", false, nullptr},
      {"sent", true, 60, true, true, "0", true, nullptr},
      {"service unreachable: stays pending", true, 10, true, false, "1", false,
       "TUploadThread.Execute"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string name = "case" + std::to_string(++n) + ".zip.dul";
    WriteReport(name, c.allow, c.database_age_days);
    Switch(c.statistics_on);
    // Port 1 on the loopback: nothing listens, the connection is refused.
    SetInstallStatHost(c.service_up ? service.http() : "127.0.0.1:1");
    BeginLogCapture();
    UploadToInstallStat(name);
    ASSERT_TRUE(WaitForInstallStatUploads(20s));
    const auto log = EndLogCapture();
    EXPECT_EQ(ReportValue(name, "Upload"), c.upload_after);
    EXPECT_EQ(!ReportValue(name, "UploadTime").empty(), c.allow && c.database_age_days <= 60);
    const fs::path part = service.record();
    bool posted = false;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(part, ec))
      if (const std::string f = e.path().filename().string();
          f.size() > name.size() + 6 &&
          f.compare(f.size() - name.size() - 6, std::string::npos, "-file-" + name) == 0) {
        posted = true;
        EXPECT_EQ(ReadAll(e.path()).substr(0, 10), "[Settings]");
      }
    EXPECT_EQ(posted, c.posted);
    if (c.logged) {
      EXPECT_TRUE(AnyContains(log, c.logged));
    }
  }
}

// At the engine's start every pending report is sent once; a report
// already sent or refused is left alone.
TEST_F(InstallReportTest, PendingReportsAreResentAtStart) {
  test::LocalService service;
  ASSERT_TRUE(service.Start());
  if (service.http().empty()) GTEST_SKIP() << "no local service (VX_TEST_SERVICE_DIR)";
  SetInstallStatHost(service.http());
  Switch(true);
  // The reports posted so far (a service shared by the tests holds the
  // earlier ones too).
  auto posted = [&] {
    std::set<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(service.record(), ec)) {
      const std::string f = e.path().filename().string();
      if (f.find("-file-") != std::string::npos) names.insert(f);
    }
    return names;
  };
  const std::set<std::string> before = posted();
  WriteReport("pending.zip.dul", true, 5, "1");
  WriteReport("done.zip.dul", true, 5, "0");
  CheckUploadToInstallStat();
  ASSERT_TRUE(WaitForInstallStatUploads(20s));
  EXPECT_EQ(ReportValue("pending.zip.dul", "Upload"), "0");
  std::set<std::string> sent;
  for (const std::string& f : posted())
    if (!before.count(f)) sent.insert(f.substr(f.find("-file-") + 6));
  EXPECT_EQ(sent, std::set<std::string>{"pending.zip.dul"});
}

// A report that cannot be saved is retried once, and both failures are
// logged under the number of the decision that wanted the save.
TEST_F(InstallReportTest, FailedSaveIsRetriedAndLogged) {
  struct Case {
    bool allow;
    int database_age_days;
    const char* first;
  };
  for (const Case& c :
       {Case{false, 5, "Ini.UpdateFile fail 1"}, Case{true, 90, "Ini.UpdateFile fail 2"},
        Case{true, 5, "Ini.UpdateFile fail 3"}}) {
    SCOPED_TRACE(c.first);
    const std::string name = "locked.zip.dul";
    WriteReport(name, c.allow, c.database_age_days);
    // A folder where the new text is written first makes every save fail.
    fs::create_directories(base_ / (name + std::string(IniFile::kTempSuffix)));
    BeginLogCapture();
    UploadToInstallStat(name);
    ASSERT_TRUE(WaitForInstallStatUploads(20s));
    const auto log = EndLogCapture();
    fs::remove_all(base_ / (name + std::string(IniFile::kTempSuffix)));
    EXPECT_TRUE(AnyContains(log, std::string(c.first) + " "));
    EXPECT_TRUE(AnyContains(log, std::string(c.first) + ".2"));
    EXPECT_EQ(ReportValue(name, "Upload"), "1");
  }
}

// A name from outside never leads out of the data folder.
TEST_F(InstallReportTest, ReportNameStaysInItsFolder) {
  for (const std::string name : {"..\\x.dul", "../x.dul", "C:x.dul", "x.txt"}) {
    SCOPED_TRACE(name);
    BeginLogCapture();
    UploadToInstallStat(name);
    const auto log = EndLogCapture();
    EXPECT_TRUE(AnyContains(log, "File name refused"));
  }
}

}  // namespace
}  // namespace vx

/*
 * Tests how the install code decides on and makes System Restore points. The first tests need no
 * machine: they parse WMI CIM date-times into UTC, build the restore point description field, and
 * map on-demand outcomes to messages. On Windows, one test runs only under Wine and checks that a
 * refused point ends up as a logged failure. On the simulated machine, RestorePointTest ages
 * points in the machine's store, switches its failure states, and writes the registry record that
 * LastRestorePointTime, AllowCreateRestorePoint and CreateRestorePoint read back.
 */
#include "install/restore_point.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iostream>

#include "base/civil_date.h"
#include "common/date_time.h"
#include "common/logger.h"
#include "common/settings.h"
#include "platform/archive_lib.h"
#include "platform/platform.h"
#include "platform/registry.h"
#include "support/test_machine.h"

#ifndef _WIN32
#include "platform/sim/machine.h"
#include "platform/sim/restore_point_store.h"
#endif

namespace vx {
namespace {

namespace fs = std::filesystem;
using platform::RegRoot;

// Date-time values count days, so an hour is 1/24 and a minute is 1/1440 of one unit.
constexpr double kHour = 1.0 / 24;
constexpr double kMinute = kHour / 60;

// Adds kUnixEpochDays to the civil day count and the time of day as a fraction of 86400 seconds;
// 12:00:00 adds 43200/86400 = 0.5.
double DateTimeOf(int y, int mo, int d, int h, int mi, int s) {
  return static_cast<double>(DaysFromCivil(y, mo, d)) + kUnixEpochDays +
         (h * 3600 + mi * 60 + s) / 86400.0;
}

// The offset suffix is in minutes east of UTC and is subtracted: "+120" turns 10:15 into 08:15,
// and "-300" turns 23:15 into 04:15 of the next day.
TEST(CimDateTimeTest, ParsesAndRejectsAsWindowsWritesThem) {
  struct Case {
    const char* text;
    CimTimeStatus status;
    double utc;
  } cases[] = {
      {"20261212101500.000000+000", CimTimeStatus::kOk, DateTimeOf(2026, 12, 12, 10, 15, 0)},
      // The suffix is the written time's offset from UTC.
      {"20261212101500.000000+120", CimTimeStatus::kOk, DateTimeOf(2026, 12, 12, 8, 15, 0)},
      {"20261212231500.000000-300", CimTimeStatus::kOk, DateTimeOf(2026, 12, 13, 4, 15, 0)},
      // 20 characters are enough: no suffix, read as UTC.
      {"20240229235959.00000", CimTimeStatus::kOk, DateTimeOf(2024, 2, 29, 23, 59, 59)},
      {"20261212101500.0000", CimTimeStatus::kTooShort, 0},
      {"", CimTimeStatus::kTooShort, 0},
      {"20230229101500.000000+000", CimTimeStatus::kInvalidDate, 0},  // no 29 February
      {"20261312101500.000000+000", CimTimeStatus::kInvalidDate, 0},
      {"20261212241500.000000+000", CimTimeStatus::kInvalidDate, 0},
      // A field with a stray character counts as 0: month 0 is no date.
      {"2026a112101500.000000+000", CimTimeStatus::kInvalidDate, 0},
      // ...but a minute of 0 is.
      {"202612121015x0.000000+000", CimTimeStatus::kOk, DateTimeOf(2026, 12, 12, 10, 15, 0)},
      {"20261212101500.000000+0x0", CimTimeStatus::kOk, DateTimeOf(2026, 12, 12, 10, 15, 0)},
  };
  for (const Case& c : cases) {
    // Starts at -1 so a parse that reports success without writing would still miss the expected
    // value.
    double utc = -1;
    EXPECT_EQ(CimDateTimeToUtc(c.text, utc), c.status) << c.text;
    if (c.status == CimTimeStatus::kOk) {
      // 0.1 * kMinute / 60 is a tenth of a second expressed in days.
      EXPECT_NEAR(utc, c.utc, 0.1 * kMinute / 60) << c.text;
    }
  }
}

// Each UTF-16 unit keeps only its low byte and the field stops at 63 bytes: "Ü" (U+00DC) becomes
// 0xDC, "€" (U+20AC) becomes 0xAC, and 70 x's become 63.
TEST(RestorePointDescriptionTest, LowBytesOfUtf16AtMost63) {
  EXPECT_EQ(RestorePointDescriptionField("Restore point"), "Restore point");
  EXPECT_EQ(RestorePointDescriptionField(std::string(70, 'x')), std::string(63, 'x'));
  EXPECT_EQ(RestorePointDescriptionField("\xC3\x9C"
                                         "ber"),
            "\xDC"
            "ber");                                                 // U+00DC
  EXPECT_EQ(RestorePointDescriptionField("\xE2\x82\xAC"), "\xAC");  // U+20AC
}

// Each outcome carries a translation key and a default text, and the test checks one of the two
// per outcome.
TEST(RestorePointMessageTest, EachOutcomeHasItsText) {
  EXPECT_EQ(OnDemandRestorePointMessage(OnDemandRestorePoint::kDisabled).default_text,
            "System restore point function is disabled!");
  EXPECT_EQ(OnDemandRestorePointMessage(OnDemandRestorePoint::kCreated).key, "SRPMessage1");
  EXPECT_EQ(OnDemandRestorePointMessage(OnDemandRestorePoint::kNotCreated).default_text,
            "System restore point not created!");
}

#ifdef _WIN32

// The rules are tested on the simulated machine, whose System Restore can
// be aged, switched off and made to fail.
TEST(RestorePointRulesTest, SimulatedOnly) {
  // Skipped on Windows so the day rule and failure states are counted only where they can be
  // driven.
  GTEST_SKIP() << "the once-a-day rule, the record and the failure states need the simulated "
                  "machine's System Restore; Wine's cannot be aged or switched";
}

// Through the real calls: Wine's SrClient.dll refuses every point, which
// must arrive as a logged failure, not as a point made.
class RestorePointWindowsTest : public test::MachineFixture {
 protected:
  void SetUp() override {
    test::MachineFixture::SetUp();
    // Logging starts here so each test can search the log lines after FlushLog.
    StartLog(log_dir_.path());
  }
  void TearDown() override {
    StopLog();
    test::MachineFixture::TearDown();
  }
  test::TempDir log_dir_;
};

// Loads ntdll.dll from the system folder and looks for the wine_get_version export, which only
// Wine's ntdll provides.
bool UnderWine() {
  auto ntdll = platform::LoadLibraryByPath(platform::Sys().Folder(platform::KnownFolder::kSystem) /
                                           "ntdll.dll");
  return ntdll && (*ntdll)->Proc("wine_get_version") != nullptr;
}

TEST_F(RestorePointWindowsTest, WineRefusesAndThatIsLogged) {
  // On real Windows this would make a real point, so the test runs only under Wine.
  if (!UnderWine()) GTEST_SKIP() << "not under Wine: the test would make a real restore point";
  EXPECT_GE(LastRestorePointTime(), 0);
  EXPECT_FALSE(CreateRestorePointReal());
  EXPECT_FALSE(CreateRestorePointOnDemand().outcome == OnDemandRestorePoint::kCreated);
  FlushLog();
  std::string failure;
  // Either line counts as the failure, depending on whether Wine loads SrClient.dll at all.
  for (const std::string& line : AllLogLines()) {
    if (line.find("SRSetRestorePoint 2 fail") != std::string::npos ||
        line.find("SrClient.dll not loaded") != std::string::npos)
      failure = line;
  }
  EXPECT_NE(failure, "");
  std::cout << "[   NOTE   ] Wine has no System Restore; logged: " << failure << "\n";
}

#else

// The log goes under the machine directory, so it is removed together with the machine.
class RestorePointTest : public test::MachineFixture {
 protected:
  void SetUp() override {
    test::MachineFixture::SetUp();
    log_dir_ = machine_dir() / "log";
    fs::create_directories(log_dir_);
    StartLog(log_dir_);
  }
  void TearDown() override {
    StopLog();
    test::MachineFixture::TearDown();
  }

  // A new store view over the current machine on each call, so it always reads the machine's
  // latest points.
  sim::RestorePointStore Store() { return sim::RestorePointStore(*sim::CurrentMachine()); }
  std::vector<sim::RestorePoint> Points() {
    auto points = Store().List();
    // A failed List fails the test and gives an empty list, so size checks then fail as well.
    EXPECT_TRUE(points);
    return points ? *points : std::vector<sim::RestorePoint>{};
  }
  void AddPoint(double hours_ago, uint32_t type = platform::kApplicationInstall) {
    // Turns hours into milliseconds before now; 23 hours gives 82,800,000 ms.
    ASSERT_TRUE(Store().Add(NowMs() - static_cast<int64_t>(hours_ago * 3600000), type, "Old"));
  }
  void SetState(sim::RestorePointState state) { ASSERT_EQ(Store().SetState(state), kErrorSuccess); }
  // Writes raw bytes under any registry type, so the tests can store records of the wrong length
  // or type.
  void WriteRecord(std::string bytes, uint32_t type = platform::kRegBinary) {
    ASSERT_EQ(
        platform::WriteRegValue(platform::Reg(), RegRoot::kLocalMachine, kRestorePointRecordKey,
                                kLastRestorePointValue, {type, std::move(bytes)}),
        kErrorSuccess);
  }
  static std::string Bytes(double value) {
    // The eight in-memory bytes of the double, the form a well-formed binary record holds.
    std::string bytes(sizeof value, '\0');
    std::memcpy(bytes.data(), &value, sizeof value);
    return bytes;
  }
  static int64_t NowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
  }
  bool RecordExists() {
    return RegValueExists(RegRoot::kLocalMachine, kRestorePointRecordKey, kLastRestorePointValue);
  }
  bool Logged(std::string_view text) {
    FlushLog();
    for (const std::string& line : AllLogLines())
      if (line.find(text) != std::string::npos) return true;
    return false;
  }
  // Re-attaches with another UTC offset in the machine's facts.
  void SetUtcOffsetMinutes(int minutes) {
    const fs::path facts = machine_dir() / "machine" / sim::Machine::kFactsFile;
    std::ifstream in(facts);
    std::string text, line;
    while (std::getline(in, line))
      text +=
          (line.rfind("UtcOffsetMinutes=", 0) == 0 ? "UtcOffsetMinutes=" + std::to_string(minutes)
                                                   : line) +
          "\n";
    in.close();
    std::ofstream(facts, std::ios::trunc) << text;
    platform::Detach();
    std::string error;
    ASSERT_TRUE(platform::Attach(facts.parent_path(), error)) << error;
    ASSERT_EQ(platform::Sys().Locale().utc_offset_minutes, minutes);
  }

  fs::path log_dir_;
};

TEST_F(RestorePointTest, NoPointAndNoRecordMakesOneAndRecordsIt) {
  EXPECT_EQ(LastRestorePointTime(), 0);
  const double before = NowDateTime();
  EXPECT_TRUE(CreateRestorePoint());
  auto points = Points();
  ASSERT_EQ(points.size(), 1u);
  EXPECT_EQ(points[0].description, "Restore point");
  EXPECT_EQ(points[0].type, platform::kApplicationInstall);
  EXPECT_FALSE(points[0].open);
  const double recorded =
      RegReadDateTime(RegRoot::kLocalMachine, kRestorePointRecordKey, kLastRestorePointValue);
  EXPECT_GE(recorded, before - kMinute);
  EXPECT_LE(recorded, NowDateTime() + kMinute);
  EXPECT_TRUE(Logged("CreateRestorePoint PARAMS: success"));
  EXPECT_TRUE(Logged("SRSetRestorePoint took"));
  // The point just made now holds off the next for a day.
  EXPECT_NEAR(LastRestorePointTime(), NowDateTime(), kMinute);
  EXPECT_TRUE(CreateRestorePoint());
  EXPECT_EQ(Points().size(), 1u);
}

TEST_F(RestorePointTest, OnePointADay) {
  struct Case {
    double hours_ago;
    bool allowed;
    const char* logged;
  } cases[] = {
      {23, false, "Forbid, it was created recently: "},
      {25, true, "Allow, it was created: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hours_ago);
    // Clears both the record and the store file so each case starts with exactly its one aged
    // point.
    platform::DeleteRegValue(platform::Reg(), RegRoot::kLocalMachine, kRestorePointRecordKey,
                             kLastRestorePointValue);
    fs::remove(machine_dir() / "machine" / "restore_points.db");
    AddPoint(c.hours_ago);
    // 23 hours is under a day and blocks a new point; 25 hours is over a day and allows one.
    EXPECT_EQ(AllowCreateRestorePoint(), c.allowed);
    EXPECT_TRUE(Logged(c.logged));
    EXPECT_TRUE(CreateRestorePoint());
    // Even when the day rule forbids a point, CreateRestorePoint returns true; it just adds
    // nothing and writes no record.
    EXPECT_EQ(Points().size(), c.allowed ? 2u : 1u);
    EXPECT_EQ(RecordExists(), c.allowed);
  }
}

TEST_F(RestorePointTest, CancelledPointsLeaveTheDecisionToTheRecord) {
  AddPoint(1, platform::kCancelledOperation);
  // A cancelled-operation point is ignored, so only the registry record decides: 30 hours old
  // allows a new point, 2 hours old does not.
  EXPECT_EQ(LastRestorePointTime(), 0);
  const double recorded = NowDateTime() - 30 * kHour;
  WriteRecord(Bytes(recorded));
  EXPECT_NEAR(LastRestorePointTime(), recorded, 1e-9);
  EXPECT_TRUE(AllowCreateRestorePoint());
  WriteRecord(Bytes(NowDateTime() - 2 * kHour));
  EXPECT_FALSE(AllowCreateRestorePoint());
}

TEST_F(RestorePointTest, WmiTimesAreTurnedIntoLocalTime) {
  SetUtcOffsetMinutes(150);
  // 23:30 UTC is already the next day at UTC+02:30.
  const int64_t created_ms = (DaysFromCivil(2026, 3, 1) * 86400 + 23 * 3600 + 30 * 60) * 1000;
  ASSERT_TRUE(Store().Add(created_ms, platform::kApplicationInstall, "Old"));
  // At UTC+150 minutes, 23:30 UTC on 1 March becomes 02:00 local time on 2 March.
  EXPECT_NEAR(LastRestorePointTime(), DateTimeOf(2026, 3, 2, 2, 0, 0), 1.0 / 86400);
  // The newest counts, whatever the order.
  ASSERT_TRUE(Store().Add(created_ms - 86400000, platform::kApplicationInstall, "Older"));
  EXPECT_NEAR(LastRestorePointTime(), DateTimeOf(2026, 3, 2, 2, 0, 0), 1.0 / 86400);
}

TEST_F(RestorePointTest, AnUnusableRecordAllowsANewPoint) {
  struct Case {
    const char* what;
    std::string bytes;
    uint32_t type = platform::kRegBinary;
  } cases[] = {
      {"four bytes", std::string("\x01\x02\x03\x04", 4)},
      {"twelve bytes", Bytes(NowDateTime()) + std::string(4, '\0')},
      {"a QWORD", Bytes(NowDateTime()), platform::kRegQword},
      {"two days ahead", Bytes(NowDateTime() + 2)},
      {"not a number", Bytes(std::nan(""))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteRecord(c.bytes, c.type);
    EXPECT_TRUE(AllowCreateRestorePoint());
  }
  // The same record, well formed and an hour old, holds the next point off.
  WriteRecord(Bytes(NowDateTime() - kHour));
  EXPECT_FALSE(AllowCreateRestorePoint());
}

TEST_F(RestorePointTest, DebugMarkerMakesAndRecordsNothing) {
  // With this marker file, both the real call and the install call report success yet leave no
  // point and no record.
  const fs::path marker = platform::Sys().HostPath("c:\\debug.pc");
  std::ofstream(marker).put('\n');
  EXPECT_TRUE(CreateRestorePointReal());
  EXPECT_TRUE(CreateRestorePoint());
  EXPECT_TRUE(Points().empty());
  EXPECT_FALSE(RecordExists());
  // The next install, without the marker, still gets its point.
  fs::remove(marker);
  EXPECT_TRUE(CreateRestorePoint());
  EXPECT_EQ(Points().size(), 1u);
}

TEST_F(RestorePointTest, AFailedEndCancelsTheBegunChange) {
  // When the end call fails, the begun point is left closed with the cancelled-operation type and
  // no record is written.
  SetState(sim::RestorePointState::kFailsEnd);
  EXPECT_FALSE(CreateRestorePoint());
  auto points = Points();
  ASSERT_EQ(points.size(), 1u);
  EXPECT_FALSE(points[0].open);
  EXPECT_EQ(points[0].type, platform::kCancelledOperation);
  EXPECT_FALSE(RecordExists());
  EXPECT_TRUE(Logged("SRSetRestorePoint 1 fail"));
  // The cancelled point does not count as made.
  SetState(sim::RestorePointState::kNormal);
  // With the cancelled point ignored and no record, the day rule allows a new point.
  EXPECT_TRUE(AllowCreateRestorePoint());
}

TEST_F(RestorePointTest, RefusalsEndWithoutAPoint) {
  struct Case {
    sim::RestorePointState state;
    const char* logged;
  } cases[] = {
      {sim::RestorePointState::kDisabled, "SRSetRestorePoint 2 fail"},
      {sim::RestorePointState::kFails, "SRSetRestorePoint 2 fail"},
      {sim::RestorePointState::kMissing, "SrClient.dll not loaded"},
  };
  // In each refusal state, both calls return false and the on-demand result is kNotCreated with a
  // nonzero error code.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(sim::RestorePointStateName(c.state)));
    SetState(c.state);
    EXPECT_FALSE(CreateRestorePointReal());
    EXPECT_FALSE(CreateRestorePoint());
    EXPECT_TRUE(Logged(c.logged));
    const OnDemandResult on_demand = CreateRestorePointOnDemand();
    EXPECT_EQ(on_demand.outcome, OnDemandRestorePoint::kNotCreated);
    EXPECT_NE(on_demand.error, 0u);
  }
  EXPECT_TRUE(Points().empty());
  EXPECT_FALSE(RecordExists());
}

TEST_F(RestorePointTest, PolicyDisablesTheButtonAndSystemRestore) {
  EXPECT_FALSE(IsSystemRestoreDisabledByPolicy());
  ASSERT_EQ(platform::WriteRegDword(platform::Reg(), RegRoot::kLocalMachine,
                                    kSystemRestorePolicyKey, kDisableSrValue, 1),
            kErrorSuccess);
  // The policy is the DWORD value 1 under kSystemRestorePolicyKey; it stops only the on-demand
  // button, while the install path still goes ahead and System Restore itself refuses.
  EXPECT_TRUE(IsSystemRestoreDisabledByPolicy());
  EXPECT_EQ(CreateRestorePointOnDemand().outcome, OnDemandRestorePoint::kDisabled);
  // The install path does not look at the policy; System Restore refuses.
  EXPECT_FALSE(CreateRestorePoint());
  EXPECT_TRUE(Points().empty());
}

TEST_F(RestorePointTest, TheButtonIgnoresTheDayRuleAndWritesNoRecord) {
  AddPoint(1);
  // A point one hour old does not block the button; its point is the newest one, with its own
  // description, and it writes no record.
  const OnDemandResult result = CreateRestorePointOnDemand();
  EXPECT_EQ(result.outcome, OnDemandRestorePoint::kCreated);
  auto points = Points();
  ASSERT_EQ(points.size(), 2u);
  EXPECT_EQ(result.sequence, points[1].sequence);
  EXPECT_EQ(points[1].description, "Vantrix restore point");
  EXPECT_FALSE(RecordExists());
}

#endif

}  // namespace
}  // namespace vx

/*
 * Exercises the common system helpers on a simulated test machine: text trimmed by characters,
 * registry multi-string reads, cached system facts, switching filesystem redirection, and
 * ZIP-backed diagnostic archives. On builds without _WIN32 it also checks the reboot and
 * debug-privilege requests that the simulated desktop records, for an administrator and for a
 * standard user. SystemHelpersTest starts a log in its own temp directory for each test.
 * StandardUserTest reattaches to the same machine with the admin flag cleared.
 */
#include "common/system_helpers.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>

#include "common/archive.h"
#include "common/date_time.h"
#include "common/logger.h"
#include "common/startup.h"
#include "platform/platform.h"
#include "support/test_machine.h"
#ifndef _WIN32
#include "platform/sim/desktop.h"
#include "platform/sim/machine.h"
#endif

namespace vx {
namespace {

// Taken during static initialization, before any test runs, so its distance to now bounds how long
// the whole test program has been running.
const auto kProgramStart = std::chrono::steady_clock::now();

namespace fs = std::filesystem;

TEST(TextCountTest, DeleteLeftAndRight) {
  struct Case {
    const char* text;
    int n;
    const char* left;
    const char* right;
  };
  // DeleteLeft drops n characters from the start and DeleteRight drops them from the end. Zero or
  // negative n keeps the text, and n at or past its length gives an empty string. Characters are
  // counted rather than bytes, so removing two from the left of "äöü€x" leaves "ü€x".
  const Case cases[] = {
      {"abcdef", 2, "cdef", "abcd"},   {"abcdef", 0, "abcdef", "abcdef"},
      {"abcdef", -3, "abcdef", "abcdef"}, {"abc", 3, "", ""},
      {"abc", 4, "", ""},              {"äöü€x", 2, "ü€x", "äöü"},
      {"", 1, "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DeleteLeft(c.text, c.n), c.left) << c.text << " " << c.n;
    EXPECT_EQ(DeleteRight(c.text, c.n), c.right) << c.text << " " << c.n;
  }
}

// Each test gets its own temp log directory. The log starts after the machine is set up and stops
// before the machine is torn down, the reverse of the set-up order.
class SystemHelpersTest : public test::MachineFixture {
 protected:
  void SetUp() override {
    MachineFixture::SetUp();
    StartLog(logs_.path());
  }
  void TearDown() override {
    StopLog();
    MachineFixture::TearDown();
  }
  test::TempDir logs_;
};

TEST_F(SystemHelpersTest, RegReadMultiStringTakesSmallMultiStringsOnly) {
  using platform::RegRoot;
  auto& reg = platform::Reg();
  const char* key = "Software\\VantrixTest\\Multi";
  // Three values under one key: a small multi-string with a non-ASCII item, one too large to be
  // taken, and a plain string of the wrong type.
  ASSERT_EQ(platform::WriteRegMultiString(reg, RegRoot::kCurrentUser, key, "List", {"a", "bé", "c"}), 0u);
  ASSERT_EQ(platform::WriteRegMultiString(reg, RegRoot::kCurrentUser, key, "Big",
                                          {std::string(1100, 'x')}), 0u);  // > 2048 bytes
  ASSERT_EQ(platform::WriteRegString(reg, RegRoot::kCurrentUser, key, "Text", "a"), 0u);
  struct Case {
    const char* name;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"List", {"a", "bé", "c"}}, {"Big", {}}, {"Text", {}}, {"Missing", {}}};
  for (const auto& c : cases) {
    // "stale" shows that each read replaces the list. The large, wrong-type and missing values all
    // leave it empty rather than untouched.
    std::vector<std::string> list{"stale"};
    RegReadMultiString(RegRoot::kCurrentUser, key, c.name, list);
    EXPECT_EQ(list, c.want) << c.name;
  }
}

TEST_F(SystemHelpersTest, CachedFacts) {
  EXPECT_EQ(IsWindows64(), platform::Sys().IsWindows64());
  double start = GetSystemStartTime();
  EXPECT_LT(start, NowDateTime());
  // Kept for the process's life: an earlier test's machine may have given
  // the answer, and each of those booted while this program ran.
  const double program_age_s =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - kProgramStart).count();
  // TickCount is in milliseconds and dates are in days, so dividing by 86,400,000 converts one to
  // the other. The tolerance turns seconds into days, so a program that is 10 seconds old allows
  // 15/86400 of a day.
  EXPECT_NEAR(start, NowDateTime() - platform::Sys().TickCount() / 86400000.0,
              (program_age_s + 5.0) / 86400);
  // A second call must return the identical value, not a fresh estimate.
  EXPECT_EQ(GetSystemStartTime(), start);
  EXPECT_EQ(IsAdminUser(), IsAdminUser());
}

TEST_F(SystemHelpersTest, RedirectionSwitchKeepsItsState) {
  // Disabling and then reverting must both succeed and must leave the state marked as not
  // disabled.
  platform::FsRedirectionState state;
  EXPECT_EQ(platform::DisableFsRedirection(state), 0u);
  EXPECT_EQ(platform::RevertFsRedirection(state), 0u);
  EXPECT_FALSE(state.disabled);
}

#ifndef _WIN32
// On the simulated machine requests are kept in the machine.
TEST_F(SystemHelpersTest, RebootIsRecordedNotPerformed) {
  // The capture shows that RebootSystem logs nothing. The simulated desktop then holds the
  // shutdown privilege request followed by the reboot itself.
  BeginLogCapture();
  RebootSystem();
  EXPECT_EQ(EndLogCapture(), std::vector<std::string>{});
  auto requests = sim::Desktop(*sim::CurrentMachine()).Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].kind, "privilege");
  EXPECT_EQ(requests[0].detail, "SeShutdownPrivilege");
  EXPECT_EQ(requests[1].kind, "reboot");
}

TEST_F(SystemHelpersTest, DebugPrivilegesOfAnAdministrator) {
  // The fixture's machine runs as an administrator, so all three privileges are granted in this
  // order with nothing logged.
  ASSERT_TRUE(platform::UserIsAdmin());
  BeginLogCapture();
  GetDebugPrivilege();
  EXPECT_EQ(EndLogCapture(), std::vector<std::string>{});
  std::vector<std::string> granted;
  for (const auto& r : sim::Desktop(*sim::CurrentMachine()).Requests()) granted.push_back(r.detail);
  EXPECT_EQ(granted, (std::vector<std::string>{"SeDebugPrivilege", "SeIncreaseQuotaPrivilege",
                                               "SeImpersonatePrivilege"}));
}

class StandardUserTest : public SystemHelpersTest {
 protected:
  void SetUp() override {
    SystemHelpersTest::SetUp();
    // Re-attach to the same machine as a standard user.
    const fs::path dir = sim::CurrentMachine()->dir();
    auto ini = dir / "machine.ini";
    std::ifstream in(ini);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    in.close();
    // Flipping the saved flag from IsAdmin=1 to IsAdmin=0 rewrites nine characters in place. The
    // assert stops the test before replace runs with npos, and the input stream is closed before
    // the file is rewritten.
    auto at = text.find("IsAdmin=1");
    ASSERT_NE(at, std::string::npos);
    text.replace(at, 9, "IsAdmin=0");
    std::ofstream(ini) << text;
    std::string error;
    // Detaching first makes Attach read the machine afresh from its rewritten files.
    platform::Detach();
    ASSERT_TRUE(platform::Attach(dir, error)) << error;
  }
};

TEST_F(StandardUserTest, DebugPrivilegesAreRefusedEachLogged) {
  EXPECT_FALSE(platform::UserIsAdmin());
  BeginLogCapture();
  GetDebugPrivilege();
  auto lines = EndLogCapture();
  // Each refused privilege logs one line, in the same order the administrator was granted them,
  // and no request reaches the desktop.
  ASSERT_EQ(lines.size(), 3u);
  const char* want[] = {"AdjustTokenPrivileges 1.2 fail PARAMS: SeDebugPrivilege",
                        "AdjustTokenPrivileges 2.2 fail PARAMS: SeIncreaseQuotaPrivilege",
                        "AdjustTokenPrivileges 3.2 fail PARAMS: SeImpersonatePrivilege"};
  for (int i = 0; i < 3; ++i) {
    EXPECT_NE(lines[i].find("GetDebugPrivilege MESS: "), std::string::npos) << lines[i];
    EXPECT_NE(lines[i].find(want[i]), std::string::npos) << lines[i];
  }
  EXPECT_TRUE(sim::Desktop(*sim::CurrentMachine()).Requests().empty());
  // A standard user still holds the shutdown privilege.
  BeginLogCapture();
  RebootSystem();
  EXPECT_EQ(EndLogCapture(), std::vector<std::string>{});
}
#endif

// The program's start wires the archive writer into the log, so the
// diagnostic archive is a real ZIP.
TEST_F(SystemHelpersTest, CommonServicesMakeDiagnosticArchivesReal) {
  test::TempDir dir, out;
  std::ofstream(dir.path() / "program.log") << "log line\n";
  // With no zip function set, no archive is made and the returned path is empty.
  SetLogZipFunction(nullptr);
  EXPECT_TRUE(ZipDiagnosticFiles(dir.path(), "diag.zip").empty());
  InstallCommonServices();
  fs::path zip = ZipDiagnosticFiles(dir.path(), "diag.zip");
  ASSERT_FALSE(zip.empty());
  std::ifstream in(zip, std::ios::binary);
  // The first four bytes must be the ZIP local file header signature before the archive is
  // unpacked and checked.
  char sig[4] = {};
  in.read(sig, 4);
  EXPECT_EQ(std::string(sig, 4), std::string("PK\x03\x04", 4));
  ASSERT_TRUE(UnZipFile(zip, out.path()));
  EXPECT_TRUE(fs::exists(out.path() / "program.log"));
  // Cleared again so that later tests start without the installed function.
  SetLogZipFunction(nullptr);
}

}  // namespace
}  // namespace vx

// INF files written by others: the ones Wine ships parse through our INF
// reader, and a model of each driver INF is chosen for a device with its
// hardware id on the simulated 64-bit PC. "wine.inf" comes from Wine's
// data folder; the driver INFs are the ones wineboot puts into a prefix's
// C:\windows\inf, so the fixture creates the prefix when it is missing
// (about a minute, once: it is the prefix the Windows tests use).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "base/text.h"
#include "platform/platform.h"
#include "platform/sim/driver_store.h"
#include "platform/system.h"
#include "support/test_machine.h"

namespace vx::sim {
namespace {

namespace fs = std::filesystem;

constexpr const char* kWineInf = "/usr/share/wine/wine.inf";

// The prefix: VX_WINE_INF_PREFIX, else the source tree's build/wine.
fs::path PrefixDir() {
  const char* env = std::getenv("VX_WINE_INF_PREFIX");
  return env && *env ? fs::path(env) : fs::path(VX_WINE_PREFIX_FOR_INF);
}

fs::path PrefixInfDir() { return PrefixDir() / "drive_c" / "windows" / "inf"; }

class WineInfFilesTest : public test::MachineFixture {
 protected:
  static void SetUpTestSuite() {
    std::error_code ec;
    if (fs::exists(PrefixInfDir() / "winebus.inf", ec)) return;
    if (std::system("command -v wine >/dev/null 2>&1") != 0) {
      prefix_note_ =
          "Wine is not installed (scripts/setup.sh installs it), so no prefix can be made";
      return;
    }
    // wine-env.sh picks the loader this kernel can run; the prefix's server
    // ends by itself once the boot is done.
    const std::string command =
        "WINEPREFIX='" + PrefixDir().string() + "' bash -c 'source \"" + VX_SOURCE_DIR +
        "/tests/wine/wine-env.sh\" && mkdir -p \"$WINEPREFIX\" && "
        "\"$VX_WINE\" wineboot -i </dev/null >/dev/null 2>&1; wineserver -w'";
    std::cout << "[   NOTE   ] creating the Wine prefix " << PrefixDir() << "\n";
    if (std::system(command.c_str()) != 0)
      prefix_note_ = "wineboot could not create " + PrefixDir().string();
  }

  bool is64() { return platform::Sys().IsWindows64(); }
  platform::WindowsVersion version() { return platform::Sys().Version(); }

  static std::string prefix_note_;
};

std::string WineInfFilesTest::prefix_note_;

// The file, or a skip that says why it is missing.
#define REQUIRE_FILE(var, file)                 \
  const fs::path var = (file);                  \
  if (std::error_code ec; !fs::exists(var, ec)) \
  GTEST_SKIP() << "missing " << (file) << (prefix_note_.empty() ? "" : " (" + prefix_note_ + ")")

TEST_F(WineInfFilesTest, WineInfParsesWithItsSectionsContinuationsAndStrings) {
  REQUIRE_FILE(file, fs::path(kWineInf));
  auto inf = ReadInf(file.string());
  ASSERT_TRUE(inf.ok()) << "error " << inf.error();
  // The decorated install sections the setup calls pick.
  EXPECT_EQ(inf->ActualSection("DefaultInstall", true), "DefaultInstall.ntamd64");
  EXPECT_EQ(inf->ActualSection("DefaultInstall", false), "DefaultInstall.NT");
  // "AddReg=\" continues over the following lines.
  const platform::InfLine* add_reg = inf->FindLine("DefaultInstall", "AddReg");
  ASSERT_NE(add_reg, nullptr);
  ASSERT_GT(add_reg->fields.size(), 10u);
  EXPECT_EQ(add_reg->fields.front(), "Classes");
  EXPECT_NE(std::find(add_reg->fields.begin(), add_reg->fields.end(), "Services"),
            add_reg->fields.end());
  EXPECT_EQ(add_reg->fields.back(), "LicenseInformation");
  // %CurrentVersion% from [Strings].
  const auto* current = inf->Section("CurrentVersion");
  ASSERT_NE(current, nullptr);
  ASSERT_FALSE(current->empty());
  ASSERT_GE((*current)[0].fields.size(), 2u);
  EXPECT_EQ((*current)[0].fields[1], "Software\\Microsoft\\Windows\\CurrentVersion\\Run");
  // Destinations with and without a subfolder.
  EXPECT_EQ(inf->DestinationOf("InfFiles").dirid, 17u);
  EXPECT_EQ(inf->DestinationOf("SortFiles").dirid, 10u);
  EXPECT_EQ(inf->DestinationOf("SortFiles").subdir, "globalization\\sorting");
  // It installs no device: no model for anything.
  EXPECT_FALSE(ChooseModel(*inf, {"X", {"ROOT\\WINEBUS"}, {}}, is64(), 10, 0).has_value());
}

TEST_F(WineInfFilesTest, DriverInfsOfThePrefixChooseTheirModel) {
  struct Case {
    const char* file;
    const char* hardware_id;  // as a device reports it (case differs from the INF's)
    const char* description;
  } cases[] = {
      {"winebus.inf", "ROOT\\WINEBUS", "Wine HID bus driver"},
      {"wineusb.inf", "ROOT\\WINEUSB", "Wine USB bus driver"},
      {"winehid.inf", "WINEBUS\\WINE_COMP_HID", "Wine HID compatible device"},
      {"winexinput.inf", "WINEBUS\\WINE_COMP_XINPUT", "Wine XInput compatible device"},
      // Its line ends in "HID\": a backslash there continues the line (onto
      // an empty one), so the id reads "HID", as SetupAPI reads it.
      {"input.inf", "hid", "Wine HID device"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    REQUIRE_FILE(file, PrefixInfDir() / c.file);
    auto inf = ReadInf(file.string());
    ASSERT_TRUE(inf.ok()) << "error " << inf.error();
    // The device's first id is unrelated, so the match is found further on.
    DeviceIds device{"ROOT\\VX\\0000", {"ROOT\\VX_OTHER", c.hardware_id}, {}};
    auto model = ChooseModel(*inf, device, is64(), version().major, version().minor);
    ASSERT_TRUE(model.has_value());
    EXPECT_EQ(model->manufacturer, "Wine");
    EXPECT_EQ(model->description, c.description);
    EXPECT_EQ(model->section, "device_section");
    EXPECT_EQ(model->rank, 1u);
    EXPECT_EQ(AsciiUpper(model->matching_id), AsciiUpper(c.hardware_id));
    // The INF has only the section's .Services part: the plain name is the
    // one installed, as SetupAPI names it.
    EXPECT_EQ(model->actual_section, "device_section");
    EXPECT_FALSE(ChooseModel(*inf, {"ROOT\\VX\\0001", {"PCI\\VEN_8086&DEV_1234"}, {}}, is64(),
                             version().major, version().minor)
                     .has_value());
  }
}

}  // namespace
}  // namespace vx::sim

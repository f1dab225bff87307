// The product's web pages: which addresses may be opened or recorded, the
// page of the first start, the override file and "UninstallURL".
#include "ui/model/web_pages.h"

#include <gtest/gtest.h>

#include <fstream>

#include "common/settings.h"
#include "support/test_machine.h"

namespace vx {
namespace {

// Only http or https addresses with a nonempty host pass, and the scheme's case is ignored.
// Spaces, a double quote or a backslash anywhere in the address make it fail.
TEST(WebPagesTest, OnlyWebAddressesWithAHostCount) {
  struct Case {
    const char* address;
    bool web;
  } cases[] = {
      {"https://www.vantrix.invalid/welcome?from=setup&v=4.0", true},
      {"HTTP://127.0.0.1:9/uninstall", true},
      {"", false},
      {"https://", false},
      {"http:///etc/passwd", false},
      {"file:///C:/Windows/System32/calc.exe", false},
      {"C:\\Windows\\System32\\calc.exe", false},
      {"javascript:alert(1)", false},
      {"https://host/a b", false},
      {"https://host/\"&calc", false},
      {"https://host\\share", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsWebAddress(c.address), c.web) << c.address;
}

// Only a start count of exactly 1 opens the page, and only when post_install is itself a web
// address. An empty value or "notepad.exe" yields "".
TEST(WebPagesTest, ThePostInstallPageOpensOnTheFirstStartOnly) {
  WebPages pages{"https://www.vantrix.invalid/welcome", ""};
  EXPECT_EQ(PageToOpenAtShow(1, pages), pages.post_install);
  EXPECT_EQ(PageToOpenAtShow(2, pages), "");
  EXPECT_EQ(PageToOpenAtShow(0, pages), "");
  EXPECT_EQ(PageToOpenAtShow(1, WebPages{"", ""}), "");
  EXPECT_EQ(PageToOpenAtShow(1, WebPages{"notepad.exe", ""}), "");
}

// Without a file, the built-in pages apply. A file that names only PostInstall with an empty value
// clears that page but leaves Uninstall built in, and values are trimmed of surrounding spaces.
TEST(WebPagesTest, TheOverrideFileReplacesOnlyTheKeysItHas) {
  test::TempDir dir;
  const auto file = dir.path() / "service.ini";
  EXPECT_EQ(LoadWebPages(file).post_install, BuiltInWebPages().post_install);
  std::ofstream(file) << "[Pages]\r\nPostInstall=\r\n";
  WebPages pages = LoadWebPages(file);
  EXPECT_EQ(pages.post_install, "") << "an empty value means no page";
  EXPECT_EQ(pages.uninstall, BuiltInWebPages().uninstall);
  std::ofstream(file) << "[Pages]\r\nUninstall=  http://127.0.0.1:8080/bye  \r\n";
  EXPECT_EQ(LoadWebPages(file).uninstall, "http://127.0.0.1:8080/bye");
  EXPECT_TRUE(IsWebAddress(BuiltInWebPages().post_install));
  EXPECT_TRUE(IsWebAddress(BuiltInWebPages().uninstall));
}

#ifndef _WIN32  // the registry of the shared Wine prefix stays untouched

class UninstallUrlTest : public test::MachineFixture {
 protected:
  // Reads UninstallURL from the settings key of the test machine.
  std::string Recorded() { return RegReadString(kSettingsRoot, kSettingsKey, "UninstallURL"); }
};

TEST_F(UninstallUrlTest, RecordedOnceAndKeptAfterwards) {
  // A non-web address is refused and nothing is written. A later valid address returns true even
  // when a value already exists, and the existing value is kept.
  EXPECT_FALSE(WriteUninstallUrl(WebPages{"", "calc.exe"}));
  EXPECT_FALSE(RegValueExists(kSettingsRoot, kSettingsKey, "UninstallURL"));
  EXPECT_TRUE(WriteUninstallUrl(WebPages{"", "https://www.vantrix.invalid/uninstall"}));
  EXPECT_EQ(Recorded(), "https://www.vantrix.invalid/uninstall");
  // A later build with another address keeps what the first one recorded.
  EXPECT_TRUE(WriteUninstallUrl(WebPages{"", "https://www.vantrix.invalid/bye"}));
  EXPECT_EQ(Recorded(), "https://www.vantrix.invalid/uninstall");
}

#endif

}  // namespace
}  // namespace vx

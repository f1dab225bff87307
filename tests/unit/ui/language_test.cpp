/*
 * Tests the language helpers: mapping a stored number to a supported language number and its file
 * name, loading that file so its texts override built-in defaults, and filling and unescaping
 * display strings. Unsupported numbers, missing files and files that are not valid UTF-8 all end
 * with the defaults.
 */
#include "ui/model/language.h"

#include <gtest/gtest.h>

#include <fstream>

#include "support/test_machine.h"

namespace vx {
namespace {

// Values 15, 19, 99, 0 and -3 all map to 1, while the listed supported numbers map to themselves.
// The file name is taken from the mapped number, so every fallback reads English.ini.
TEST(LanguageTest, NumberChoosesFileAndUnknownNumbersFallBackToEnglish) {
  struct Case {
    int value, number;
    std::string_view file;
  } cases[] = {{1, 1, "English.ini"}, {3, 3, "German.ini"},  {9, 9, "Swedish.ini"},
               {14, 14, "Norwegian.ini"}, {15, 1, "English.ini"}, {19, 1, "English.ini"},
               {20, 20, "Japanese.ini"}, {23, 23, "Arabic.ini"}, {99, 1, "English.ini"},
               {0, 1, "English.ini"},  {-3, 1, "English.ini"}};
  for (const auto& c : cases) {
    EXPECT_EQ(LanguageNumberFor(c.value), c.number) << c.value;
    EXPECT_EQ(LanguageFileName(LanguageNumberFor(c.value)), c.file) << c.value;
  }
}

TEST(LanguageTest, FileTextsWinAndMissingKeysKeepTheirDefault) {
  test::TempDir dir;
  // The file starts with a UTF-8 byte order mark and uses CRLF endings, so the first section must
  // still be found. Settings is present with an empty value, which must win over its default.
  std::ofstream(dir.path() / "German.ini", std::ios::binary)
      << "\xEF\xBB\xBF[Actions]\r\nScan=Pr\xC3\xBC" "fen\r\nSettings=\r\n";
  LanguageFile lang;
  lang.Load(dir.path(), 3);
  EXPECT_TRUE(lang.Loaded());
  EXPECT_EQ(lang.Number(), 3);
  EXPECT_EQ(lang.ReadString("Actions", "Scan", "Scan"), "Pr\xC3\xBC" "fen");
  EXPECT_EQ(lang.ReadString("Actions", "Settings", "Settings"), "");  // present, empty
  EXPECT_EQ(lang.ReadString("Actions", "BackupDrivers", "Backup drivers"), "Backup drivers");
  EXPECT_EQ(lang.ReadString("Nowhere", "Scan", "Scan"), "Scan");
}

TEST(LanguageTest, MissingOrBrokenFilesGiveEnglish) {
  test::TempDir dir;
  // The single high byte is not valid UTF-8, so this file is refused like a missing one. The
  // number is kept, 2 stays 2 and 4 stays 4, and only an unsupported value drops to 1.
  std::ofstream(dir.path() / "French.ini", std::ios::binary) << "[Actions]\r\nScan=Analyse \xE9tendue\r\n";
  struct Case {
    int value, number;
  } cases[] = {{2, 2} /* Latin-1, not UTF-8 */, {4, 4} /* no file */, {77, 1}};
  for (const auto& c : cases) {
    LanguageFile lang;
    lang.Load(dir.path(), c.value);
    EXPECT_FALSE(lang.Loaded()) << c.value;
    EXPECT_EQ(lang.Number(), c.number);
    EXPECT_EQ(lang.ReadString("Actions", "Scan", "Scan"), "Scan");
  }
}

TEST(LanguageTest, FormatFillsMarkersInOrderAndKeepsStrayOnes) {
  EXPECT_EQ(FormatText("Welcome to %s", {"Vantrix"}), "Welcome to Vantrix");
  EXPECT_EQ(FormatText("%d new drivers in %d packages", {"3", "2"}), "3 new drivers in 2 packages");
  // Markers are filled left to right whatever their letter, and markers beyond the arguments stay
  // as written.
  EXPECT_EQ(FormatText("%s and %s and %n", {"a"}), "a and %s and %n");
  EXPECT_EQ(CaptionText("Backup && restore"), "Backup & restore");
}

}  // namespace
}  // namespace vx

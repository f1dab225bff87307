/*
 * Tests the machine-information helpers: mapping an OS version to a code and name, recording the
 * version in an INI file on first run, joining maker and model text, formatting memory size, and
 * shortening labels to a pixel width. The RecordPcInfo tests work in a temporary directory, so
 * each run starts with no record.
 */
#include "ui/model/pc_info.h"

#include <gtest/gtest.h>

#include <fstream>

#include "common/ini_file.h"
#include "support/test_machine.h"

namespace vx {
namespace {

TEST(PcInfoTest, VersionCodesAndNames) {
  struct Case {
    uint32_t major, minor, build;
    int code;
    const char* name;
  } cases[] = {{5, 1, 2600, 5, "Windows XP"},    {6, 0, 6002, 6, "Windows Vista"},
               {6, 1, 7100, 6, "Windows Vista"}, {6, 1, 7601, 7, "Windows 7"},
               {6, 2, 9200, 8, "Windows 8"},     {6, 3, 9600, 81, "Windows 8.1"},
               {10, 0, 19045, 10, "Windows 10"}, {6, 4, 9841, 10, "Windows 10"}};
  // The build matters at 6.1, where 7100 still maps to Vista (code 6) and 7601 to Windows 7.
  // Version 6.4 maps to Windows 10, like 10.0.
  for (const auto& c : cases) {
    auto info = WinVersionFromOs(c.major, c.minor, c.build);
    EXPECT_EQ(info.code, c.code) << c.major << "." << c.minor;
    EXPECT_EQ(info.name, c.name);
  }
}

TEST(PcInfoTest, FirstRunRecordsTheVersionAndLaterRunsKeepIt) {
  test::TempDir dir;
  auto file = dir.path() / "PCInfo.ini";
  // The first call writes the build and architecture under General and returns the computed code
  // 7. A later call with a newer version returns the stored 7, not 10.
  EXPECT_EQ(RecordPcInfo(file, {6, 1, 7601, 64}, 7), 7);
  IniFile ini;
  ASSERT_TRUE(ini.LoadFromFile(file));
  EXPECT_EQ(ini.ReadInteger("General", "BuildNumber", 0), 7601);
  EXPECT_EQ(ini.ReadInteger("General", "ProcArch", 0), 64);
  // Windows was upgraded since: the recorded code stays.
  EXPECT_EQ(RecordPcInfo(file, {10, 0, 19045, 64}, 10), 7);
}

TEST(PcInfoTest, AnUnwritableRecordGivesTheComputedCode) {
  test::TempDir dir;
  auto file = dir.path() / "missing-folder" / "PCInfo.ini";
  // The parent folder does not exist, so no record can be written and the computed code comes back
  // unchanged.
  EXPECT_EQ(RecordPcInfo(file, {10, 0, 19045, 64}, 10), 10);
}

TEST(PcInfoTest, MakerAndModelJoin) {
  struct Case {
    const char *maker, *model, *text;
  } cases[] = {{"Acme", "ACME Box 5", "ACME Box 5"}, {"Acme", "Box 5", "Acme - Box 5"},
               {" Acme ", "", "Acme"},             {"", " Box 5", "Box 5"},
               {"", "", ""}};
  // A model that already contains the maker, ignoring case, is used alone. Otherwise maker and
  // model are trimmed and joined with " - ", and an empty side drops the separator.
  // ComputerModelText skips pairs that give no text and falls back to the computer name.
  for (const auto& c : cases) EXPECT_EQ(JoinMakerModel(c.maker, c.model), c.text) << c.model;
  EXPECT_EQ(ComputerModelText({{"", ""}, {"LENOVO", "ThinkPad T420"}}, "PC1"), "LENOVO - ThinkPad T420");
  EXPECT_EQ(ComputerModelText({{" ", ""}}, "PC1"), "PC1");
}

TEST(PcInfoTest, MemoryInGigabytesRoundsTenthsToEven) {
  struct Case {
    uint64_t bytes;
    const char* text;
  } cases[] = {{8ull << 30, "8.00"},
               {8482560000ull, "7.90"},
               {(1ull << 30) / 4, "0.20"},      // 2.5 tenths: the tie goes to the even 2
               {(3ull << 30) / 4, "0.80"},      // 7.5 tenths: to 8
               {0, "0.00"}};
  // 8482560000 bytes is just under 7.9 GiB and prints as 7.90. Zero bytes prints as 0.00.
  for (const auto& c : cases) EXPECT_EQ(MemorySizeText(c.bytes), c.text) << c.bytes;
}

TEST(PcInfoTest, FitLabelShortensByWholeCharacters) {
  // Counts each byte that is not a UTF-8 continuation byte, so every character measures 10 pixels.
  auto measure = [](std::string_view s) {  // 10 pixels per character, UTF-8 aware
    int n = 0;
    for (unsigned char c : s) n += (c & 0xC0) != 0x80;
    return n * 10;
  };
  bool shortened = true;
  EXPECT_EQ(FitLabelText("Short", 145, measure, &shortened), "Short");
  EXPECT_FALSE(shortened);
  // At 100 pixels the result is ten characters wide: seven kept characters plus the three dots.
  EXPECT_EQ(FitLabelText("Hewlett-Packard - Compaq", 100, measure, &shortened), "Hewlett...");
  EXPECT_TRUE(shortened);
  // The 60-pixel width leaves room for three characters before the dots, and the two-byte sequence
  // after "Gr" counts as one character kept whole.
  EXPECT_EQ(FitLabelText("Gr\xC3\xB6\xC3\x9F" "eres", 60, measure), "Gr\xC3\xB6...");  // never half of a character
  // The width is too small for any text, so only the dots are returned, even though they measure
  // 30 pixels.
  EXPECT_EQ(FitLabelText("Anything", 20, measure), "...");
  // WidestLabel returns the largest width, or 0 for an empty list.
  EXPECT_EQ(WidestLabel({12, 40, 33}), 40);
  EXPECT_EQ(WidestLabel({}), 0);
}

}  // namespace
}  // namespace vx

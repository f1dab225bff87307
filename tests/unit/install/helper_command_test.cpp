/*
 * These tests cover the helper's command-line handling and its outcome record. HelperArgumentText
 * drops the program name by Windows rules, HelperFirstArgument picks the command word, and the
 * split functions pull out the hardware id and INF path. The builders quote each part and refuse
 * text that could not survive the trip. RunHelperCommand parses a line, calls the injected
 * HelperCalls and writes error code, message and restart flag into a HelperResult block. Recorder
 * stands in for the system calls, and Dirty pre-fills the block so any byte left unwritten shows
 * up.
 */
#include "installhelper/helper_command.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace vx {
namespace {

// A quoted program name does not end at its closing quote but runs on to the next blank. Trailing
// blanks are trimmed, and a line with only a name, or no text at all, yields empty text.
TEST(HelperCommandTest, ArgumentTextSkipsTheProgramNameByWindowsRules) {
  struct Case {
    const char* line;
    const char* text;
  } cases[] = {
      {R"("C:\Program Files\Vantrix\Tolmark64.exe" diinstall "C:\a b\x.inf")", R"(diinstall "C:\a b\x.inf")"},
      {R"(C:\PROGRA~1\Vantrix\TOLMAR~1.EXE install "PCI\VEN_1" C:\x.inf)", R"(install "PCI\VEN_1" C:\x.inf)"},
      {R"(Tolmark64.exe   install "X"  C:\x.inf  )", R"(install "X"  C:\x.inf)"},
      {R"("..\Tolmark64")x install)", "install"},  // argv[0] runs on to the blank
      {R"("C:\T.exe")", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(HelperArgumentText(c.line), c.text) << c.line;

  // Worked: the blank plus 999 'a' make the 1000 characters kept, and trimming the leading blank
  // leaves 999.
  std::string longline = "T.exe " + std::string(1500, 'a');
  // 1000 characters from the blank after the name, then trimmed.
  EXPECT_EQ(HelperArgumentText(longline).size(), 999u);
}

// A quoted id is trimmed of inner blanks and the rest is trimmed as the INF path. With an unclosed
// quote the id is empty and the path is what follows the quote. With no quote at all the id is
// empty and the path is the whole text, command word included.
TEST(HelperCommandTest, SplitsHardwareIdAndInfPath) {
  struct Case {
    const char* text;
    const char* id;
    const char* inf;
  } cases[] = {
      {R"(install "PCI\VEN_10DE&DEV_1C03" C:\Pkg dir\nv.inf)", R"(PCI\VEN_10DE&DEV_1C03)", R"(C:\Pkg dir\nv.inf)"},
      {R"(install " USB\VID_1 "   C:\a.inf  )", R"(USB\VID_1)", R"(C:\a.inf)"},
      {R"(install "" C:\a.inf)", "", R"(C:\a.inf)"},
      {R"(install "only C:\a.inf)", "", R"(only C:\a.inf)"},
      {R"(install C:\a.inf)", "", R"(install C:\a.inf)"},
  };
  for (const auto& c : cases) {
    auto a = SplitInstallArguments(c.text);
    EXPECT_EQ(a.hardware_id, c.id) << c.text;
    EXPECT_EQ(a.inf_path, c.inf) << c.text;
  }
  // diinstall takes only the trimmed quoted path and drops anything after it; an unclosed quote or
  // an unquoted path gives an empty result.
  EXPECT_EQ(SplitDiInstallArguments(R"(diinstall " C:\a b\x.inf " trailing)"), R"(C:\a b\x.inf)");
  EXPECT_EQ(SplitDiInstallArguments(R"(diinstall "C:\x.inf)"), "");
  EXPECT_EQ(SplitDiInstallArguments(R"(diinstall C:\x.inf)"), "");
}

// Each built line is parsed back with the same functions, so a path with blanks and non-ASCII
// letters must come back unchanged.
TEST(HelperCommandTest, CommandLinesRoundTripAndRefuseQuotes) {
  auto line = HelperInstallCommandLine(R"(C:\Program Files\Vantrix\Tolmark64.exe)",
                                       R"(PCI\VEN_8086&DEV_1E31)", R"(C:\Users\Jörg\pkg 1\a.inf)");
  ASSERT_TRUE(line);
  std::string text = HelperArgumentText(*line);
  EXPECT_EQ(HelperFirstArgument(text), "install");
  auto a = SplitInstallArguments(text);
  EXPECT_EQ(a.hardware_id, R"(PCI\VEN_8086&DEV_1E31)");
  EXPECT_EQ(a.inf_path, R"(C:\Users\Jörg\pkg 1\a.inf)");

  auto di = HelperDiInstallCommandLine(R"(C:\T\Tolmark64.exe)", R"(C:\a b\x.inf)");
  ASSERT_TRUE(di);
  EXPECT_EQ(*di, R"("C:\T\Tolmark64.exe" diinstall "C:\a b\x.inf")");

  // A quote in any part makes the builder return an empty optional, because it would end the
  // quoted argument early.
  EXPECT_FALSE(HelperInstallCommandLine("T.exe", R"(PCI\"x)", "C:\\a.inf"));
  EXPECT_FALSE(HelperInstallCommandLine("T.exe", "PCI\\x", "C:\\\"a.inf"));
  EXPECT_FALSE(HelperDiInstallCommandLine("T.exe", "C:\\\"a.inf"));
  // A NUL would end the command line where Windows reads it.
  using namespace std::string_view_literals;
  // The sv literals keep the embedded NUL inside the string_view; a plain char pointer would stop
  // before it.
  EXPECT_FALSE(HelperDiInstallCommandLine("T.exe", "C:\\a.inf\0x"sv));
  EXPECT_FALSE(HelperInstallCommandLine("T.exe", "PCI\\x\0y"sv, "C:\\a.inf"));
  EXPECT_FALSE(HelperInstallCommandLine("T.exe", "PCI\\x", "C:\\a.inf\0"sv));
}

TEST(HelperCommandTest, FirstArgumentFollowsWindowsQuoting) {
  EXPECT_EQ(HelperFirstArgument("install \"x\""), "install");
  EXPECT_EQ(HelperFirstArgument("\"diinstall\" \"x\""), "diinstall");
  EXPECT_EQ(HelperFirstArgument("  INSTALL x"), "INSTALL");
  // Two backslashes before a quote become one, and that quote opens a quoted run, so the blank in
  // "b c" stays inside the first argument.
  EXPECT_EQ(HelperFirstArgument(R"(a\\"b c" d)"), R"(a\b c)");
  EXPECT_EQ(HelperFirstArgument(""), "");
}

// The message field may lack a terminator, so it is read through HelperMessageText rather than as
// a C string.
std::string Message(const HelperResult& r) { return HelperMessageText(r); }

// Logs each injected call with its arguments in order. exists answers every file check, and answer
// is returned by both install calls; its third field becomes the restart byte.
struct Recorder {
  std::vector<std::string> calls;
  bool exists = true;
  HelperCallResult answer{true, 0, false};
  HelperCalls Calls() {
    HelperCalls c;
    c.file_exists = [this](const std::string& p) {
      calls.push_back("exists " + p);
      return exists;
    };
    c.update_driver = [this](const std::string& id, const std::string& inf) {
      calls.push_back("update " + id + "|" + inf);
      return answer;
    };
    c.di_install = [this](const std::string& inf) {
      calls.push_back("di " + inf);
      return answer;
    };
    return c;
  }
};

// The 0x55 fill makes any byte RunHelperCommand leaves unwritten nonzero, so the zero-fill check
// catches it. Reserved is cleared so the restart byte starts at 0 and a spill into Reserved[0] can
// be seen.
HelperResult Dirty() {
  HelperResult r;
  std::memset(&r, 0x55, sizeof r);
  r.Reserved[0] = r.Reserved[1] = r.Reserved[2] = 0;
  return r;
}

// Each row gives the last recorded call, error code, message and restart byte. A missing file
// stops before the install call, and the command word must match case exactly.
TEST(HelperCommandTest, CommandsWriteTheirOutcome) {
  struct Case {
    const char* text;
    bool exists;
    HelperCallResult answer;
    const char* call;
    uint32_t error;
    const char* message;
    uint8_t restart;
  } cases[] = {
      {R"(install "PCI\VEN_1" C:\a.inf)", true, {true, 0, false}, R"(update PCI\VEN_1|C:\a.inf)", 0,
       "UpdateDriverForPlugAndPlayDevices success", 0},
      {R"(install "PCI\VEN_1" C:\a.inf)", true, {true, 0, true}, R"(update PCI\VEN_1|C:\a.inf)", 0,
       "UpdateDriverForPlugAndPlayDevices success", 1},
      {R"(install "PCI\VEN_1" C:\a.inf)", true, {false, 0xE0000235, false}, R"(update PCI\VEN_1|C:\a.inf)",
       0xE0000235, "UpdateDriverForPlugAndPlayDevices fail", 0},
      // An empty id wins over a missing file.
      {R"(install "" C:\missing.inf)", false, {}, "", 0, "Empty HardwareId", 0},
      {R"(install "PCI\VEN_1" C:\missing.inf)", false, {}, R"(exists C:\missing.inf)", 0,
       R"(File not exists: C:\missing.inf)", 0},
      {R"(diinstall "C:\a.inf")", true, {true, 0, false}, R"(di C:\a.inf)", 0, "DiInstallDriver success", 0},
      {R"(diinstall "C:\a.inf")", true, {false, 0xE0000244, false}, R"(di C:\a.inf)", 0xE0000244,
       "DiInstallDriver fail", 0},
      {R"(diinstall "C:\folder")", false, {}, R"(exists C:\folder)", 0, R"(File not exists: C:\folder)", 0},
      {"Install \"x\" C:\\a.inf", true, {}, "", 0, "Invalid parameter: Install", 0},
      {"", true, {}, "", 0, "Invalid parameter: ", 0},
  };
  for (const auto& c : cases) {
    Recorder rec;
    rec.exists = c.exists;
    rec.answer = c.answer;
    HelperResult r = Dirty();
    RunHelperCommand(c.text, rec.Calls(), &r);
    // When no call was made the last call is empty, which the rows that expect no system call rely
    // on.
    std::string last = rec.calls.empty() ? "" : rec.calls.back();
    EXPECT_EQ(last, c.call) << c.text;
    EXPECT_EQ(r.ErrorCode, c.error) << c.text;
    EXPECT_EQ(Message(r), c.message) << c.text;
    EXPECT_EQ(r.Reserved[kHelperRestartByte], c.restart) << c.text;
    // Everything after the text is zero, whatever the block held before.
    for (size_t i = Message(r).size(); i < kHelperMessageSize; ++i) ASSERT_EQ(r.Message[i], 0) << c.text;
  }
}

TEST(HelperCommandTest, MessagesAreLowBytesAndFillTheFieldWithoutTerminator) {
  HelperResult r = Dirty();
  Recorder rec;
  rec.exists = false;
  RunHelperCommand("diinstall \"C:\\Драйвер\\é.inf\"", rec.Calls(), &r);
  // Each UTF-16 unit's low byte: U+0414 -> 0x14, U+00E9 -> 0xE9.
  std::string m = Message(r);
  // Worked: "File not exists: C:\" is 20 bytes, then 7 Cyrillic letters, the backslash, é and
  // ".inf". So m[20] is the first Cyrillic letter and m[28] = 20 + 7 + 1 is é.
  ASSERT_EQ(m.size(), std::string("File not exists: C:\\").size() + 7 + 1 + 1 + 4);
  EXPECT_EQ(static_cast<unsigned char>(m[20]), 0x14);
  EXPECT_EQ(static_cast<unsigned char>(m[28]), 0xE9);

  // The 300-letter path plus the prefix exceeds kHelperMessageSize, so the message is cut to
  // exactly that size.
  std::string long_path = "C:\\" + std::string(300, 'p') + ".inf";
  r = Dirty();
  RunHelperCommand("diinstall \"" + long_path + "\"", rec.Calls(), &r);
  EXPECT_EQ(Message(r).size(), kHelperMessageSize);  // no terminator
  EXPECT_EQ(Message(r), ("File not exists: " + long_path).substr(0, kHelperMessageSize));
  EXPECT_EQ(r.Reserved[0], 0);  // the field never spills

  // Without a block the command still runs.
  rec.exists = true;
  // A null block skips only the writing; the install call still runs.
  RunHelperCommand(R"(diinstall "C:\a.inf")", rec.Calls(), nullptr);
  EXPECT_EQ(rec.calls.back(), R"(di C:\a.inf)");
}

}  // namespace
}  // namespace vx

// The words of installer script lines turned into what the verbs act on,
// without acting: the runner checks every line with these before it runs
// it, and the parsing can be exercised on any text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vx::script {

// A whole decimal number in [low, high]; false for anything else (empty,
// trailing text, out of range).
bool ParseNumber(const std::string& text, long long low, long long high, long long& out);

// Milliseconds as Windows' Sleep takes them (a DWORD): 0 to 4294967295.
inline constexpr long long kMaxScriptMs = 0xFFFFFFFFll;

// window NAME WIDTH HEIGHT [TITLE] [--at LEFT TOP] [--hidden] [--topmost] [--transparent]
struct WindowArgs {
  std::string name;
  std::string title;
  int32_t left = 100, top = 100, right = 0, bottom = 0;
  bool visible = true;
  uint32_t ex_style = 0;
};
// The rectangle must fit Windows' 32-bit coordinates, right and bottom
// included.
bool ParseWindowArgs(const std::vector<std::string>& words, WindowArgs& out, std::string& error);

// sleep MS / wait-file PATH [MS] / exit [CODE]
bool ParseSleepArgs(const std::vector<std::string>& words, long long& ms, std::string& error);
bool ParseWaitFileArgs(const std::vector<std::string>& words, long long& ms, std::string& error);
bool ParseExitArgs(const std::vector<std::string>& words, int& code, std::string& error);

// The lines of a script file's text, each without its line break ("\n" or
// "\r\n"), as the runner reads them.
std::vector<std::string> ScriptFileLines(std::string_view text);

// Why a line's words (verb first) cannot run: unknown verb, wrong number
// of words, or arguments the verb refuses; empty when the line may run.
std::string CheckScriptLine(const std::vector<std::string>& words);

}  // namespace vx::script

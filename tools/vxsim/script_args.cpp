/*
 * Turns the words of installer script lines into checked values without acting on them.
 * ParseNumber underlies each numeric argument, and the per-verb parsers fill the values their
 * verbs run with or set an error text. ScriptFileLines splits a script's text into lines, and
 * CheckScriptLine looks a line's verb up in the verb tables, then applies its word counts and its
 * check function. Each parser reports failure through its bool result and its error text, and the
 * caller decides what a refused line does.
 */
#include "script_args.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "platform/windows_msg.h"
#include "script_verbs.h"

namespace vx::script {

// strtoll sets errno only on failure, so it is cleared first. ERANGE catches values beyond long
// long before the range test, and end must reach the terminator, so "12x" is refused. strtoll
// itself accepts a leading sign, so "+5" passes.
bool ParseNumber(const std::string& text, long long low, long long high, long long& out) {
  if (text.empty()) return false;
  char* end = nullptr;
  errno = 0;
  const long long v = std::strtoll(text.c_str(), &end, 10);
  if (errno == ERANGE || !end || *end != '\0' || v < low || v > high) return false;
  out = v;
  return true;
}

bool ParseWindowArgs(const std::vector<std::string>& words, WindowArgs& out, std::string& error) {
  if (words.size() < 3) {
    error = "window needs NAME WIDTH HEIGHT";
    return false;
  }
  // left and top default to 100, as in WindowArgs. All four are held in long long so that the sums
  // below cannot overflow before the range test.
  long long width = 0, height = 0, left = 100, top = 100;
  if (!ParseNumber(words[1], 0, INT32_MAX, width) || !ParseNumber(words[2], 0, INT32_MAX, height)) {
    error = "window sizes must be numbers";
    return false;
  }
  out = WindowArgs{};
  out.name = words[0];
  out.title = words[0];
  for (size_t i = 3; i < words.size(); ++i) {
    const std::string& w = words[i];
    // Without two words after it, "--at" falls through to the "--" branch below and is reported as
    // an unknown window option.
    if (w == "--at" && i + 2 < words.size()) {
      if (!ParseNumber(words[i + 1], INT32_MIN, INT32_MAX, left) ||
          !ParseNumber(words[i + 2], INT32_MIN, INT32_MAX, top)) {
        error = "--at needs LEFT TOP";
        return false;
      }
      i += 2;
    } else if (w == "--hidden") {
      out.visible = false;
    } else if (w == "--topmost") {
      out.ex_style |= platform::kWsExTopMost;
    } else if (w == "--transparent") {
      out.ex_style |= platform::kWsExTransparent;
    } else if (w.rfind("--", 0) == 0) {
      error = "unknown window option " + w;
      return false;
    } else {
      // Any other word replaces the title, so with several such words the last one wins; the name
      // stays the first word.
      out.title = w;
    }
  }
  // Both sides in range: the sums stay far inside long long.
  if (left + width > INT32_MAX || top + height > INT32_MAX) {
    error = "window rectangle out of range";
    return false;
  }
  out.left = static_cast<int32_t>(left);
  out.top = static_cast<int32_t>(top);
  // right and bottom are edges, not sizes: --at 50 20 with 800 by 600 gives 50,20 to 850,620.
  out.right = static_cast<int32_t>(left + width);
  out.bottom = static_cast<int32_t>(top + height);
  return true;
}

bool ParseSleepArgs(const std::vector<std::string>& words, long long& ms, std::string& error) {
  if (words.size() == 1 && ParseNumber(words[0], 0, kMaxScriptMs, ms)) return true;
  error = "sleep needs milliseconds";
  return false;
}

bool ParseWaitFileArgs(const std::vector<std::string>& words, long long& ms, std::string& error) {
  // The wait defaults to ten minutes (600000 ms) unless a second word gives it. The first word is
  // the path and is not checked here.
  ms = 600000;
  if (!words.empty() && (words.size() == 1 || ParseNumber(words[1], 0, kMaxScriptMs, ms)))
    return true;
  error = "wait-file needs milliseconds";
  return false;
}

bool ParseExitArgs(const std::vector<std::string>& words, int& code, std::string& error) {
  long long v = 0;
  // Windows exit codes are DWORDs; negative ones stand for the same bits.
  if (words.empty() || ParseNumber(words[0], INT32_MIN, UINT32_MAX, v)) {
    // With no words, v stays 0. Both spellings of the same bits give the same int: "-1" and
    // "4294967295" both become -1.
    code = static_cast<int>(static_cast<uint32_t>(v));
    return true;
  }
  error = "exit needs a number";
  return false;
}

std::vector<std::string> ScriptFileLines(std::string_view text) {
  std::vector<std::string> lines;
  size_t start = 0;
  // A final "\n" ends the last line rather than starting an empty one; "a\n\nb" gives "a", "" and
  // "b".
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    const size_t next = end == std::string_view::npos ? text.size() : end + 1;
    if (end == std::string_view::npos) end = text.size();
    std::string line(text.substr(start, end - start));
    // Only one trailing "\r" is removed, which is enough to turn a "\r\n" ending into the plain
    // line.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    start = next;
  }
  return lines;
}

std::string CheckScriptLine(const std::vector<std::string>& words) {
  if (words.empty()) return {};
  const ScriptVerb* verb = FindVerb(words[0]);
  if (!verb) return "unknown verb";
  // The counts exclude the verb's own name, and so do the words handed to check.
  const size_t count = words.size() - 1;
  if (count < verb->min_words || count > verb->max_words)
    return "usage: " + std::string(verb->usage);
  std::string error;
  if (verb->check && !verb->check(std::vector<std::string>(words.begin() + 1, words.end()), error))
    return error.empty() ? "usage: " + std::string(verb->usage) : error;
  return {};
}

}  // namespace vx::script

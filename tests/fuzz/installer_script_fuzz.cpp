// Installer scripts of the simulated machine (sample packages, tests) on
// arbitrary text: every line is split into words and checked the way the
// runner checks it before acting, without acting. No crash, no undefined
// arithmetic on the numbers, and a window line that passes has a proper
// rectangle.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "script_args.h"
#include "script_runner.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  for (const std::string& line : vx::script::ScriptFileLines(text)) {
    if (line.find('\n') != std::string::npos) {
      std::fprintf(stderr, "a line holds a line break\n");
      std::abort();
    }
    const auto words = vx::script::ScriptWords(line);
    if (!vx::script::CheckScriptLine(words).empty() || words.empty() || words[0] != "window")
      continue;
    vx::script::WindowArgs w;
    std::string error;
    const std::vector<std::string> rest(words.begin() + 1, words.end());
    if (!vx::script::ParseWindowArgs(rest, w, error) || w.right < w.left || w.bottom < w.top) {
      std::fprintf(stderr, "a checked window line does not give a rectangle: %s\n", error.c_str());
      std::abort();
    }
  }
  return 0;
}

// Tolmark64's command line and the result record it shares with Vantrix,
// on arbitrary bytes. The first byte picks:
//   0  the command line as Tolmark64 gets it: argument text, command word,
//      the install/diinstall splits, and one run against stand-in install
//      calls writing a record; the message read back stays in its field;
//   1  a hardware id and INF path (split at the first NUL): a command line
//      Vantrix builds from them gives them back to Tolmark64 unchanged;
//   2  a record as found in the shared block: its message text is bounded.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "base/text.h"
#include "installhelper/helper_command.h"
#include "installhelper/helper_result.h"

namespace {

void Fail(const char* what, std::string_view a = {}, std::string_view b = {}) {
  std::fprintf(stderr, "%s [%.*s] [%.*s]\n", what, static_cast<int>(a.size()), a.data(),
               static_cast<int>(b.size()), b.data());
  std::abort();
}

size_t Chars(std::string_view s) {
  size_t n = 0;
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

void CommandLine(std::string_view line) {
  const std::string args = vx::HelperArgumentText(line);
  if (Chars(args) > 1000) Fail("argument text over 1000 characters", args);
  (void)vx::HelperFirstArgument(args);
  (void)vx::SplitInstallArguments(args);
  (void)vx::SplitDiInstallArguments(args);
  vx::HelperCalls calls;
  calls.file_exists = [](const std::string& path) { return path.size() % 2 == 0; };
  calls.update_driver = [](const std::string& id, const std::string&) {
    return vx::HelperCallResult{id.size() % 3 != 0, 5, id.size() % 2 == 0};
  };
  calls.di_install = [](const std::string& inf) {
    return vx::HelperCallResult{inf.size() % 3 != 0, 2, false};
  };
  vx::HelperResult record;
  std::memset(&record, 0xAB, sizeof record);
  vx::RunHelperCommand(args, calls, &record);
  if (vx::HelperMessageText(record).size() > vx::kHelperMessageSize) Fail("message over its field");
  vx::RunHelperCommand(args, calls, nullptr);  // no block: nothing to write
}

bool Plain(std::string_view s) {
  return !s.empty() && vx::Trim(std::string(s)) == s && s.find('"') == std::string_view::npos &&
         s.find('\0') == std::string_view::npos;
}

// The argument text is at most 1000 characters counted from the blank after
// the quoted helper path: a line within that comes back whole.
void RoundTrip(std::string_view input) {
  const size_t nul = input.find('\0');
  if (nul == std::string_view::npos) return;
  const std::string_view id = input.substr(0, nul), inf = input.substr(nul + 1);
  const std::string helper = "C:\\Program Files (x86)\\Vantrix\\Tolmark64.exe";
  if (auto line = vx::HelperInstallCommandLine(helper, id, inf)) {
    const std::string args = vx::HelperArgumentText(*line);
    if (Plain(id) && Plain(inf) && id.find('\0') == std::string_view::npos &&
        Chars(*line) - Chars(helper) - 2 <= 1000) {
      const auto split = vx::SplitInstallArguments(args);
      if (vx::HelperFirstArgument(args) != "install" || split.hardware_id != id ||
          split.inf_path != inf)
        Fail("install arguments do not come back", split.hardware_id, split.inf_path);
    }
  } else if (Plain(id) && Plain(inf)) {
    Fail("a plain id and path were refused", id, inf);
  }
  if (auto line = vx::HelperDiInstallCommandLine(helper, inf)) {
    const std::string args = vx::HelperArgumentText(*line);
    if (Plain(inf) && Chars(*line) - Chars(helper) - 2 <= 1000 &&
        vx::SplitDiInstallArguments(args) != inf)
      Fail("diinstall path does not come back", vx::SplitDiInstallArguments(args), inf);
  }
}

void Record(std::string_view bytes) {
  vx::HelperResult record;
  std::memset(&record, 0, sizeof record);
  std::memcpy(&record, bytes.data(), std::min(bytes.size(), sizeof record));
  const std::string text = vx::HelperMessageText(record);
  if (text.size() > vx::kHelperMessageSize || text.find('\0') != std::string::npos)
    Fail("record message not bounded");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
  switch (data[0] % 3) {
    case 0:
      CommandLine(rest);
      break;
    case 1:
      RoundTrip(rest);
      break;
    default:
      Record(rest);
      break;
  }
  return 0;
}

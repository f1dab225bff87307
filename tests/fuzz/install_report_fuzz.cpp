// The install report (".dul") and the outside text it takes in, on
// arbitrary bytes split at the first NUL: the first part is a system setup
// log whose new lines go into the report, the second the device readings
// written into it after a restart. Neither may open a section of its own
// or change the report's [Settings]; and the device's section is found
// again after a write-back.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "common/ini_file.h"
#include "install/install_report.h"

namespace {

std::vector<std::string> Lines(std::string_view text) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    out.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

void Fail(const char* what) {
  std::fprintf(stderr, "%s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const size_t nul = input.find('\0');
  const std::string_view log = input.substr(0, nul);
  const std::string_view after =
      nul == std::string_view::npos ? std::string_view() : input.substr(nul + 1);

  std::vector<std::string> out{"[Settings]", "Upload=0", "AllowUpload=0", "[1]",
                               "EnumKey=PCI\\DEV_1"};
  vx::AppendSetupLogSection(out, "SetupAPI", Lines(log), 0);
  std::string text;
  for (const auto& l : out) text += l + "\r\n";
  vx::IniFile report;
  report.LoadFromText(text);
  for (const auto& s : report.ReadSections())
    if (s != "Settings" && s != "1" && s != "SetupAPI") Fail("a setup log line opened a section");
  if (report.ReadString("Settings", "Upload", "") != "0" ||
      report.ReadString("Settings", "AllowUpload", "") != "0")
    Fail("a setup log line changed the settings");

  const std::string section = vx::DulDeviceSection(report, "PCI\\DEV_1");
  if (section != "1") Fail("the device's section is not found");
  vx::WriteAfterLines(report, section, Lines(after));
  vx::IniFile back;
  back.LoadFromText(report.ToText());
  for (const auto& s : back.ReadSections())
    if (s != "Settings" && s != "1" && s != "SetupAPI" && s != "1-after")
      Fail("a device reading opened a section");
  if (back.ReadString("Settings", "Upload", "") != "0" ||
      vx::DulDeviceSection(back, "PCI\\DEV_1") != "1")
    Fail("a device reading changed the report");
  return 0;
}

// The INI object on arbitrary text: every read the program makes of a file
// it did not write itself, and the write-back, which must keep what it read
// (writing the parsed text and reading it again gives the same content).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "common/ini_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  vx::IniFile ini;
  ini.LoadFromText(text);
  for (const std::string& section : ini.ReadSections()) {
    std::string lines;
    ini.AppendSectionValues(section, lines, "\n");
    for (const std::string& key : ini.ReadSection(section)) {
      (void)ini.ReadString(section, key);
      (void)ini.ReadInteger(section, key, 0);
      (void)ini.ReadFloat(section, key, 0);
      (void)ini.ReadBool(section, key, false);
    }
  }
  const std::string once = ini.ToText();
  vx::IniFile again;
  again.LoadFromText(once);
  if (again.ToText() != once) {
    std::fprintf(stderr, "write-back changed the content\n");
    std::abort();
  }
  return 0;
}

// The INF reader on arbitrary text (driver packages are outside input),
// followed by the look-ups installing a driver makes.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/sim/inf_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  vx::sim::InfText inf;
  uint32_t error_line = 0;
  if (!inf.Parse(text, &error_line)) return 0;
  for (const std::string& name : inf.SectionNames()) {
    const auto* lines = inf.Section(name);
    if (!lines) __builtin_trap();  // a listed section must exist
    for (bool is64 : {true, false}) (void)inf.ActualSection(name, is64);
    (void)inf.DestinationOf(name);
    for (const auto& line : *lines) (void)inf.FindLine(name, line.key);
  }
  (void)inf.FindLine("Version", "Signature");
  return 0;
}

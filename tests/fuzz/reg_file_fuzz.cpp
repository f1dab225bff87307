// The .reg reader on arbitrary bytes (machine images, backups): no crash,
// and what it accepts is written back in a form that reads as the same
// keys and values.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/sim/reg_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::vector<vx::sim::RegFileKey> keys;
  vx::sim::RegFileError error;
  if (!vx::sim::ParseRegFile(bytes, keys, error)) {
    if (!keys.empty()) {
      std::fprintf(stderr, "a failed read returned keys\n");
      std::abort();
    }
    return 0;
  }
  const std::string written = vx::sim::WriteRegFile(keys);
  std::vector<vx::sim::RegFileKey> back;
  if (!vx::sim::ParseRegFile(written, back, error)) {
    std::fprintf(stderr, "written file does not read back: line %d: %s\n", error.line,
                 error.reason.c_str());
    std::abort();
  }
  if (back != keys) {
    std::fprintf(stderr, "written file reads back differently\n");
    std::abort();
  }
  return 0;
}

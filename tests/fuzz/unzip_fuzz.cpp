// Feeds arbitrary bytes to the extraction path as a ZIP or a 7z archive
// (first byte decides) and aborts when anything lands outside the target
// (the target sits two levels down in a scratch folder, so names climbing
// out of it land where the walk below sees them) or a link is left in it.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "common/archive.h"

namespace fs = std::filesystem;

namespace {

fs::path Sandbox() {
  static const fs::path dir = [] {
    fs::path d = fs::temp_directory_path() / ("vx_fuzz_unzip_" + std::to_string(getpid()));
    fs::create_directories(d);
    return d;
  }();
  return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const fs::path box = Sandbox();
  const fs::path outer = box / "a";
  const fs::path target = outer / "b" / "t";
  const fs::path archive = box / ((data[0] & 1) ? "in.7z" : "in.zip");
  {
    std::ofstream out(archive, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data + 1), static_cast<std::streamsize>(size - 1));
  }
  std::error_code ec;
  fs::create_directories(outer / "b", ec);  // the call makes only the last level
  vx::UnZipFile(archive, target);
  const std::string inside = target.string() + "/";
  for (const auto& e : fs::recursive_directory_iterator(box)) {
    const fs::path& p = e.path();
    if (p == archive || p == outer || p == outer / "b" || p == target) continue;
    if (p.string().rfind(inside, 0) != 0 || e.is_symlink()) {
      std::fprintf(stderr, "escaped: %s\n", p.c_str());
      std::abort();
    }
  }
  fs::remove_all(outer, ec);
  fs::remove(archive, ec);
  return 0;
}

// Arbitrary bytes opened as a ZIP or a 7z archive (first byte decides) and
// listed without extracting anything: every entry name the library reports
// goes through the safe-name rule, whose answer must stay a relative path
// below the target folder. Nothing may be written.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "common/archive.h"
#include "platform/seven_zip.h"

namespace fs = std::filesystem;
namespace sz = vx::platform::seven_zip;

namespace {

fs::path Sandbox() {
  static const fs::path dir = [] {
    fs::path d = fs::temp_directory_path() / ("vx_fuzz_list_" + std::to_string(getpid()));
    fs::create_directories(d);
    return d;
  }();
  return dir;
}

void CheckSafe(const fs::path& rel) {
  if (rel.empty() || rel.is_absolute() || rel.has_root_name() || rel.has_root_directory())
    std::abort();
  for (const auto& part : rel)
    if (part == ".." || part == ".") std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const bool seven = data[0] & 1;
  const fs::path archive = Sandbox() / (seven ? "in.7z" : "in.zip");
  {
    std::ofstream out(archive, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data + 1), static_cast<std::streamsize>(size - 1));
  }
  sz::ExtractRequest request;
  request.place = [](const sz::EntryInfo& entry) -> std::optional<fs::path> {
    if (auto rel = vx::SafeEntryPath(entry.name)) CheckSafe(*rel);
    return std::nullopt;
  };
  const sz::ExtractReport report =
      sz::Extract(archive, seven ? sz::Format::kSevenZip : sz::Format::kZip, request);
  if (!report.written.empty()) {
    std::fprintf(stderr, "listing wrote %zu files\n", report.written.size());
    std::abort();
  }
  std::error_code ec;
  fs::remove(archive, ec);
  return 0;
}

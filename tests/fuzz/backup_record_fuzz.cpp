// A driver's "Log.txt" of a backup on arbitrary text: the record is read,
// and every file path the restore would accept must land inside the
// Windows folder under a name that stays in the backup's own folder.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "install/backup_catalogue.h"
#include "install/backup_restore.h"

namespace fs = std::filesystem;

namespace {

void Fail(const char* what, const std::string& path) {
  std::fprintf(stderr, "%s: %s\n", what, path.c_str());
  std::abort();
}

bool Inside(const fs::path& base, const fs::path& p) {
  const std::string b = base.string() + "/";
  const std::string n = p.lexically_normal().string();
  return n.size() > b.size() && n.compare(0, b.size(), b) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const vx::BackupRecord record = vx::ParseBackupRecord(text);
  if (!record.usable && !record.files.empty()) Fail("an unusable record names files", "");
  for (const std::string& path : record.files) {
    if (path.find('\n') != std::string::npos) Fail("a path holds a line break", path);
    if (!vx::IsRestorablePath(path, "C:\\Windows")) continue;
    for (unsigned char c : path)
      if (c < 0x20) Fail("a restorable path holds a control character", path);
    // Where the restore writes it, as a host path below a stand-in folder.
    std::string rest = path.substr(std::string_view("C:\\Windows\\").size());
    for (char& c : rest)
      if (c == '\\') c = '/';
    if (!Inside("/windows", fs::path("/windows") / rest))
      Fail("a restored path leaves the Windows folder", path);
    const std::string name = path.substr(path.find_last_of("\\/") + 1);
    if (vx::IsSafeFolderName(name) && !Inside("/backup", fs::path("/backup") / name))
      Fail("a saved file name leaves the backup folder", path);
  }
  return 0;
}

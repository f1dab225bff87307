// The backup catalogue ("Backups.ini") on arbitrary text, in a scratch
// backup folder holding one backup folder "B" with a driver folder "D":
// every backup and driver name the catalogue hands out must be one plain
// folder name, so nothing built from it leaves the backup folder.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "install/backup_catalogue.h"

namespace fs = std::filesystem;

namespace {

fs::path Folder() {
  static const fs::path dir = [] {
    fs::path d = fs::temp_directory_path() / ("vx_fuzz_catalogue_" + std::to_string(getpid()));
    fs::create_directories(d / "B" / "D");
    return d;
  }();
  return dir;
}

void CheckName(const fs::path& base, const std::string& name, const char* what) {
  const fs::path p = (base / fs::u8path(name)).lexically_normal();
  if (!vx::IsSafeFolderName(name) || p.parent_path() != base.lexically_normal()) {
    std::fprintf(stderr, "%s leaves its folder: %s\n", what, name.c_str());
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fs::path folder = Folder();
  {
    std::ofstream out(folder / "Backups.ini", std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  vx::BackupCatalogue catalogue(folder);
  if (!catalogue.Load()) return 0;
  std::vector<std::string> names{"B"};
  for (const auto& row : catalogue.Backups()) {
    CheckName(folder, row.name, "a backup name");
    names.push_back(row.name);
  }
  for (const auto& name : names) {
    for (const auto& e : catalogue.RestorableDrivers(name))
      CheckName(folder / name, e.driver_name, "a driver name");
  }
  return 0;
}

// The confined import of a backup's ".reg" export on arbitrary bytes: the
// first line names the device key (empty: taken from the export, as for
// older catalogues), the first byte picks the Enum or Class root, the rest
// is the export. Every key kept for import lies at or below the device's
// own key, and no kept key removes that key itself.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "base/text.h"
#include "install/backup_restore.h"
#include "platform/sim/reg_file.h"

namespace {

constexpr std::string_view kHklm = "HKEY_LOCAL_MACHINE\\";
constexpr std::string_view kEnumRoot = "SYSTEM\\CurrentControlSet\\Enum\\";
constexpr std::string_view kClassRoot = "SYSTEM\\CurrentControlSet\\Control\\Class\\";

bool AtOrBelow(std::string_view key, std::string_view top) {
  if (key.size() < top.size() || !vx::SameText(key.substr(0, top.size()), top)) return false;
  return key.size() == top.size() || key[top.size()] == '\\';
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const bool enum_root = data[0] & 1;
  const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
  const size_t eol = rest.find('\n');
  const std::string device_key(rest.substr(0, eol == std::string_view::npos ? rest.size() : eol));
  const std::string_view export_text =
      eol == std::string_view::npos ? std::string_view() : rest.substr(eol + 1);

  std::vector<vx::sim::RegFileKey> keys;
  vx::sim::RegFileError error;
  if (!vx::sim::ParseRegFile(export_text, keys, error)) return 0;
  const size_t total = keys.size();
  const std::string_view root = enum_root ? kEnumRoot : kClassRoot;
  const int depth = enum_root ? 3 : 2;
  // The device key the filter will confine to, worked out independently.
  std::string confined;
  if (!device_key.empty()) {
    confined = device_key;
  } else if (!keys.empty()) {
    const std::string full = std::string(kHklm) + std::string(root);
    const std::string& top = keys.front().path;
    if (top.size() > full.size() &&
        vx::SameText(std::string_view(top).substr(0, full.size()), full))
      confined = top.substr(full.size());
  }
  const int refused = vx::KeepDeviceKeys(keys, root, device_key, depth);
  if (refused < 0 || static_cast<size_t>(refused) + keys.size() != total) {
    std::fprintf(stderr, "kept and refused keys do not add up\n");
    std::abort();
  }
  if (keys.empty()) return 0;
  const std::string top = std::string(kHklm) + std::string(root) + confined;
  if (confined.empty() || confined.find("..") != std::string::npos) {
    std::fprintf(stderr, "keys kept without a usable device key\n");
    std::abort();
  }
  for (const auto& key : keys) {
    if (!AtOrBelow(key.path, top) || (key.remove && key.path.size() == top.size())) {
      std::fprintf(stderr, "kept a key outside the device: %s (device %s)\n", key.path.c_str(),
                   top.c_str());
      std::abort();
    }
  }
  return 0;
}

#include "platform/file_links.h"

namespace vx::platform {

bool IsLinkEntry(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::is_symlink(std::filesystem::symlink_status(path, ec));
}

Status RemoveLinkEntry(const std::filesystem::path& path) {
  std::error_code ec;
  // remove() on a symbolic link deletes the link, never its target.
  return std::filesystem::remove(path, ec) && !ec ? kErrorSuccess : kErrorAccessDenied;
}

}  // namespace vx::platform

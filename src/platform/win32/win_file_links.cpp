#include "platform/file_links.h"
#include "platform/win32/win_handles.h"

namespace vx::platform {

bool IsLinkEntry(const std::filesystem::path& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

Status RemoveLinkEntry(const std::filesystem::path& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return GetLastError();
  if (attributes & FILE_ATTRIBUTE_READONLY)
    SetFileAttributesW(path.c_str(), attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
  // A junction or directory link is a directory entry: removing it as one
  // leaves its target alone.
  const BOOL ok = (attributes & FILE_ATTRIBUTE_DIRECTORY) ? RemoveDirectoryW(path.c_str())
                                                          : DeleteFileW(path.c_str());
  return ok ? static_cast<Status>(kErrorSuccess) : static_cast<Status>(GetLastError());
}

}  // namespace vx::platform

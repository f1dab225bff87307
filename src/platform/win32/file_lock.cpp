// File locks on Windows: the file is opened without sharing, so a second
// opener fails with a sharing violation until the handle closes (also when
// the holding process ends).
#include "platform/file_lock.h"

#include <windows.h>

#include "platform/win32/win_handles.h"

namespace vx::platform {

struct FileLock::State {
  win32::UniqueFileHandle file;
};

FileLock::FileLock() = default;
FileLock::~FileLock() = default;
FileLock::FileLock(FileLock&&) noexcept = default;
FileLock& FileLock::operator=(FileLock&&) noexcept = default;

bool FileLock::TryLock(const std::filesystem::path& file, uint32_t* error) {
  Unlock();
  auto s = std::make_unique<State>();
  s->file.reset(CreateFileW(file.wstring().c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                            OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!s->file.valid()) {
    const DWORD e = GetLastError();
    if (error) *error = (e == ERROR_SHARING_VIOLATION || e == ERROR_LOCK_VIOLATION) ? 0 : e;
    return false;
  }
  if (error) *error = 0;
  state_ = std::move(s);
  return true;
}

void FileLock::Unlock() { state_.reset(); }

bool FileLock::locked() const { return state_ != nullptr; }

}  // namespace vx::platform

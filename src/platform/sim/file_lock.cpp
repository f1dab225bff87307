// File locks of the simulated machine: flock() on the host file, released
// by the kernel when the process ends.
#include "platform/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

namespace vx::platform {

// Owns the open descriptor; closing it in the destructor also releases the flock held on it.
struct FileLock::State {
  int fd = -1;
  ~State() {
    if (fd >= 0) ::close(fd);
  }
};

FileLock::FileLock() = default;
FileLock::~FileLock() = default;
FileLock::FileLock(FileLock&&) noexcept = default;
FileLock& FileLock::operator=(FileLock&&) noexcept = default;

bool FileLock::TryLock(const std::filesystem::path& file, uint32_t* error) {
  // Any lock already held is dropped first, so a failed attempt leaves the object unlocked.
  Unlock();
  auto s = std::make_unique<State>();
  s->fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (s->fd < 0) {
    if (error) *error = static_cast<uint32_t>(errno ? errno : EIO);
    return false;
  }
  if (::flock(s->fd, LOCK_EX | LOCK_NB) != 0) {
    const int e = errno;
    // A false result with error 0 means another holder has the lock; any other value is the errno.
    if (error) *error = e == EWOULDBLOCK ? 0 : static_cast<uint32_t>(e);
    return false;
  }
  if (error) *error = 0;
  // Kept only on success; on each failure path s is destroyed, closing the descriptor.
  state_ = std::move(s);
  return true;
}

void FileLock::Unlock() { state_.reset(); }

bool FileLock::locked() const { return state_ != nullptr; }

}  // namespace vx::platform

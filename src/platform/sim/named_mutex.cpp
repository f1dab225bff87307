// Named mutexes of the simulated machine: one lock file per name in the
// machine folder, held with an exclusive non-blocking flock. The lock is
// taken or refused in one step (the atomic create-or-open), belongs to the
// open file, and goes when the holder closes it or its process ends, as a
// Windows mutex goes with the last handle of an ended process.
#include "platform/named_mutex.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "platform/sim/machine.h"

namespace vx::platform {

namespace {

class SimMutex final : public NamedMutex {
 public:
  explicit SimMutex(int fd) : fd_(fd) {}
  ~SimMutex() override { ::close(fd_); }

 private:
  int fd_;
};

// Kernel object names are case-sensitive and may hold any character but
// "\": spelled out in hex they make a safe file name.
std::string FileNameOf(std::string_view name) {
  static const char* digits = "0123456789abcdef";
  std::string out = "mutex-";
  for (unsigned char c : name) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

}  // namespace

NamedMutexClaim CreateOrOpenNamedMutex(std::string_view name) {
  NamedMutexClaim claim;
  auto* m = sim::CurrentMachine();
  if (!m || name.empty() || name.size() > 100) {
    claim.error = kErrorInvalidParameter;
    return claim;
  }
  const std::filesystem::path dir = m->dir() / "mutexes";
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  const std::filesystem::path file = dir / FileNameOf(name);
  int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) {
    claim.error = errno == EACCES ? kErrorAccessDenied : kErrorGenFailure;
    // A lock file nobody may open belongs to someone else: it exists.
    if (errno == EACCES) claim.outcome = MutexOpen::kExists;
    return claim;
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
    claim.outcome = MutexOpen::kCreated;
    claim.handle = std::make_unique<SimMutex>(fd);
    return claim;
  }
  const int err = errno;
  ::close(fd);
  if (err == EWOULDBLOCK) {
    claim.outcome = MutexOpen::kExists;
    claim.error = kErrorAlreadyExists;
  } else {
    claim.error = kErrorGenFailure;
  }
  return claim;
}

}  // namespace vx::platform

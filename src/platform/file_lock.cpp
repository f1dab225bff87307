#include "platform/file_lock.h"

#include <thread>

namespace vx::platform {

bool FileLock::Lock(const std::filesystem::path& file, std::chrono::milliseconds wait,
                    const std::function<bool()>& give_up, uint32_t* error) {
  const auto end = std::chrono::steady_clock::now() + wait;
  for (;;) {
    uint32_t code = 0;
    if (TryLock(file, &code)) return true;
    if (error) *error = code;
    // Only a lock held elsewhere is worth waiting for.
    if (code != 0 || std::chrono::steady_clock::now() >= end || (give_up && give_up()))
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

}  // namespace vx::platform

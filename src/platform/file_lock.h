// An exclusive lock on a file, shared by every process of the machine: the
// lock ends when the owner releases it or its process dies, so a killed
// holder never leaves it taken.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>

namespace vx::platform {

class FileLock {
 public:
  FileLock();
  ~FileLock();
  FileLock(FileLock&&) noexcept;
  FileLock& operator=(FileLock&&) noexcept;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

  // Creates the file when missing and takes the lock without waiting; false
  // when another holder has it or the file cannot be opened (*error then
  // holds the system error code, 0 for "held elsewhere").
  bool TryLock(const std::filesystem::path& file, uint32_t* error = nullptr);
  // Tries until `wait` has passed or give_up answers true.
  bool Lock(const std::filesystem::path& file, std::chrono::milliseconds wait,
            const std::function<bool()>& give_up = {}, uint32_t* error = nullptr);
  void Unlock();
  bool locked() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace vx::platform

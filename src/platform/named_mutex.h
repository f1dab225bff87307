// Named mutexes shared by every process of the session (CreateMutex with a
// name). The program only ever asks one question of them: "did I create
// it, or does it exist already?", and asks it in one atomic call so two
// processes starting at the same moment cannot both believe they are
// first.
#pragma once

#include <memory>
#include <string_view>

#include "platform/result.h"

namespace vx::platform {

// Holding one keeps the mutex alive; destroying it closes the handle. The
// process ending closes it too, as Windows does.
class NamedMutex {
 public:
  virtual ~NamedMutex() = default;
  NamedMutex(const NamedMutex&) = delete;
  NamedMutex& operator=(const NamedMutex&) = delete;

 protected:
  NamedMutex() = default;
};

enum class MutexOpen {
  kCreated,  // this call made it: no other holder exists
  kExists,   // another holder has it; also when access to it was refused,
             // which is how a copy run by another user or elevated shows
  kFailed,   // neither could be told (error holds the system code)
};

struct NamedMutexClaim {
  MutexOpen outcome = MutexOpen::kFailed;
  std::unique_ptr<NamedMutex> handle;  // set for kCreated
  uint32_t error = 0;
};

// CreateMutex(no security attributes, not owned, name) and its last error.
NamedMutexClaim CreateOrOpenNamedMutex(std::string_view name);

}  // namespace vx::platform

/*
 * Tests FileLock, an exclusive lock taken on a file path. While one object holds the path, another
 * is refused without an error code. A timed Lock gives up after its wait and succeeds once the
 * holder unlocks. Paths that cannot be opened as a lock file report a non-zero code.
 */
#include "platform/file_lock.h"

#include <gtest/gtest.h>

#include "support/test_machine.h"

namespace vx::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(FileLock, OneHolderAtATime) {
  test::TempDir dir;
  const fs::path file = dir.path() / "update.lock";
  FileLock first, second;
  // Preset to 99 so the check below shows that a successful TryLock sets it to 0.
  uint32_t code = 99;
  ASSERT_TRUE(first.TryLock(file, &code));
  EXPECT_EQ(code, 0u);
  EXPECT_TRUE(first.locked());
  // Held elsewhere: no error code, and waiting gives up after the wait.
  EXPECT_FALSE(second.TryLock(file, &code));
  EXPECT_EQ(code, 0u);
  EXPECT_FALSE(second.Lock(file, 100ms, {}, &code));
  EXPECT_FALSE(second.locked());
  first.Unlock();
  EXPECT_TRUE(second.Lock(file, 1s));
  // The lock file exists while the lock is held.
  EXPECT_TRUE(fs::exists(file));
}

TEST(FileLock, AFileThatCannotBeMadeIsAnError) {
  test::TempDir dir;
  // A directory sits at the lock path, so TryLock must report a code rather than behave as if the
  // lock were busy.
  fs::create_directory(dir.path() / "folder.lock");
  FileLock lock;
  uint32_t code = 0;
  EXPECT_FALSE(lock.TryLock(dir.path() / "folder.lock", &code));
  EXPECT_NE(code, 0u);
  // A missing parent folder is not created for the lock.
  EXPECT_FALSE(lock.TryLock(dir.path() / "missing" / "x.lock", &code));
  EXPECT_NE(code, 0u);
}

}  // namespace
}  // namespace vx::platform

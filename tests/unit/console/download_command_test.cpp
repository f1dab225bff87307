/*
 * Checks the one-line download progress text: a twenty-cell bar filled in proportion (full when
 * more arrived than announced), sizes in KB up to one MiB and in MB above it, and long names
 * shortened.
 */
#include "app/console/download_command.h"

#include <gtest/gtest.h>

namespace vx::console {
namespace {

TEST(DownloadProgressLine, SizesSwitchFromKilobytesToMegabytesAboveOneMebibyte) {
  struct Case {
    uint64_t received, total;
    const char* line;
  } cases[] = {
      {0, 0, "pkg.zip [                    ] 0 KB"},
      {1048576, 2097152, "pkg.zip [##########          ] 1024 KB of 2.00 MB"},
      {1048577, 0, "pkg.zip [                    ] 1.00 MB"},
      {3 << 20, 3 << 20, "pkg.zip [####################] 3.00 MB of 3.00 MB"},
      {5000, 1000, "pkg.zip [####################] 4 KB of 0 KB"},  // a host that under-announced
  };
  for (const Case& c : cases)
    EXPECT_EQ(DownloadProgressLine("pkg.zip", c.received, c.total, 80), c.line) << c.received;
}

// A 204-character name at width 60 gives exactly 60 characters, with the cut marked by "..." just
// before the bar.
TEST(DownloadProgressLine, LongNamesAreCutToTheWidth) {
  const std::string line = DownloadProgressLine(std::string(200, 'n') + ".zip", 10, 100, 60);
  EXPECT_EQ(line.size(), 60u);
  EXPECT_NE(line.find("... ["), std::string::npos);
}

}  // namespace
}  // namespace vx::console

// System Restore's client and WMI through the platform seam. Natively they
// reach the simulated machine (tested in detail in unit.sim); under Wine
// the real calls run, and Wine has no System Restore: these tests show
// that the failure arrives as a failure value.
#include "platform/restore_points.h"

#include <gtest/gtest.h>

#include <iostream>

#include "platform/wmi.h"
#include "support/test_machine.h"

namespace vx::platform {
namespace {

class RestorePointsTest : public test::MachineFixture {};

TEST_F(RestorePointsTest, ClientLoadsAndAnswers) {
  auto client = LoadRestorePointClient();
#ifdef _WIN32
  if (!client) {
    // Wine ships no SrClient.dll; a missing library must be a plain error.
    std::cout << "[   NOTE   ] SrClient.dll not loaded here (error " << client.error()
              << "): no System Restore under Wine\n";
    EXPECT_TRUE(client.error() == kErrorModNotFound || client.error() == kErrorFileNotFound ||
                client.error() == kErrorProcNotFound)
        << client.error();
    return;
  }
#else
  ASSERT_TRUE(client) << client.error();
#endif
  RestorePointRequest begin{kBeginSystemChange, kApplicationInstall, 0, "Vantrix test point"};
  RestorePointStatus status;
  const Status answer = (*client)->SetRestorePoint(begin, status);
#ifdef _WIN32
  std::cout << "[   NOTE   ] SRSetRestorePointA answered " << answer << ", status " << status.status
            << "\n";
  if (answer == kErrorSuccess) {
    RestorePointRequest cancel{kEndSystemChange, kCancelledOperation, status.sequence, ""};
    RestorePointStatus ended;
    (*client)->SetRestorePoint(cancel, ended);
  }
#else
  ASSERT_EQ(answer, kErrorSuccess);
  RestorePointRequest end{kEndSystemChange, kApplicationInstall, status.sequence, ""};
  EXPECT_EQ((*client)->SetRestorePoint(end, status), kErrorSuccess);
#endif
}

TEST_F(RestorePointsTest, SystemRestoreRowsOrAnError) {
  WmiTable table = WmiQuery("", "root\\default", "SELECT * FROM SystemRestore");
#ifdef _WIN32
  // Wine's WMI has no SystemRestore class: an error text, or no instances.
  std::cout << "[   NOTE   ] SystemRestore under Wine: "
            << (table.error.empty() ? std::to_string(table.Instances()) + " instances"
                                    : table.error)
            << "\n";
  for (const auto& row : table.rows) {
    std::cout << "[   NOTE   ]";
    for (const auto& cell : row) std::cout << " [" << cell << "]";
    std::cout << "\n";
  }
  if (!table.error.empty()) {
    EXPECT_GT(table.error.size(), 1u);  // what the caller logs
    EXPECT_TRUE(table.rows.empty());
  }
#else
  EXPECT_EQ(table.error, "");
  EXPECT_EQ(table.Instances(), 0u);
#endif
}

#ifdef _WIN32
// The COM plumbing on a class Wine does answer: names, then one instance.
TEST_F(RestorePointsTest, WmiRowsOfARealClass) {
  WmiTable table = WmiQuery("", "root\\cimv2", "SELECT * FROM Win32_OperatingSystem");
  ASSERT_EQ(table.error, "");
  ASSERT_EQ(table.Instances(), 1u);
  const auto& names = table.rows[0];
  ASSERT_EQ(names.size(), table.rows[1].size());
  bool caption = false;
  for (size_t i = 0; i < names.size(); ++i) {
    if (names[i] == "Caption") {
      caption = true;
      EXPECT_FALSE(table.rows[1][i].empty());
    }
  }
  EXPECT_TRUE(caption);
}
#endif

}  // namespace
}  // namespace vx::platform

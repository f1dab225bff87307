/*
 * Tests the simulated restore point store through begin and end requests, its stored state and
 * policy, and the WMI SystemRestore query that reads it back. The fixture builds a fresh store
 * over the current machine for each call, so results carry over from one call to the next only
 * through the machine. Begin opens a change and End closes it by sequence; List and WmiQuery then
 * show what was closed.
 */
#include "platform/sim/restore_point_store.h"

#include <gtest/gtest.h>

#include "base/civil_date.h"
#include "platform/platform.h"
#include "platform/sim/machine.h"
#include "platform/wmi.h"
#include "support/test_machine.h"

namespace vx::sim {
namespace {

using platform::RestorePointRequest;
using platform::RestorePointStatus;

class RestorePointStoreTest : public test::MachineFixture {
 protected:
  // Each call wraps the same machine, so a begin made through one store is seen by the next.
  RestorePointStore Store() { return RestorePointStore(*CurrentMachine()); }
  // The request carries sequence 0; the store reports the sequence it gave in status.sequence.
  Status Begin(RestorePointStatus& status, std::string description = "Restore point") {
    return Store().Request(
        {platform::kBeginSystemChange, platform::kApplicationInstall, 0, std::move(description)},
        status);
  }
  // The type given at the end is kept as the point's type, which the listing below shows.
  Status End(int64_t sequence, uint32_t type = platform::kApplicationInstall) {
    RestorePointStatus status;
    return Store().Request({platform::kEndSystemChange, type, sequence, ""}, status);
  }
};

TEST_F(RestorePointStoreTest, BeginAndEndPairBySequence) {
  RestorePointStatus first, second;
  ASSERT_EQ(Begin(first), kErrorSuccess);
  // The 80-character description is stored cut to its first 63 characters, as checked below.
  ASSERT_EQ(Begin(second, std::string(80, 'd')), kErrorSuccess);
  EXPECT_EQ(second.sequence, first.sequence + 1);
  EXPECT_EQ(End(second.sequence), kErrorSuccess);
  // Ends need not come in begin order: the second change closes before the first.
  EXPECT_EQ(End(first.sequence, platform::kCancelledOperation), kErrorSuccess);
  // An end needs a change that is still begun.
  EXPECT_EQ(End(first.sequence), kErrorInvalidData);
  EXPECT_EQ(End(999), kErrorInvalidData);

  // Points come back in begin order, so the first one carries the cancelled type its end gave it.
  auto points = Store().List();
  ASSERT_TRUE(points);
  ASSERT_EQ(points->size(), 2u);
  EXPECT_EQ((*points)[0].type, platform::kCancelledOperation);
  EXPECT_EQ((*points)[1].type, platform::kApplicationInstall);
  EXPECT_EQ((*points)[1].description, std::string(63, 'd'));
  for (const RestorePoint& p : *points) {
    EXPECT_FALSE(p.open);
    EXPECT_EQ(p.event_type, platform::kEndSystemChange);
  }
}

// The store's state decides each answer; kFailsEnd lets a begin through but refuses the end, and a
// cancel must still close that change.
TEST_F(RestorePointStoreTest, StatesAndPolicyRefuseRequests) {
  struct Case {
    RestorePointState state;
    Status begin, end;
  } cases[] = {
      {RestorePointState::kNormal, kErrorSuccess, kErrorSuccess},
      {RestorePointState::kDisabled, kErrorServiceDisabled, kErrorServiceDisabled},
      {RestorePointState::kFails, kErrorInternalError, kErrorInternalError},
      {RestorePointState::kFailsEnd, kErrorSuccess, kErrorInternalError},
  };
  for (const Case& c : cases) {
    // The state's name must parse back to the same value.
    const std::string name(RestorePointStateName(c.state));
    SCOPED_TRACE(name);
    RestorePointState parsed{};
    ASSERT_TRUE(ParseRestorePointState(name, parsed));
    EXPECT_EQ(parsed, c.state);
    ASSERT_EQ(Store().SetState(c.state), kErrorSuccess);
    EXPECT_EQ(*Store().State(), c.state);
    RestorePointStatus status;
    EXPECT_EQ(Begin(status), c.begin);
    EXPECT_EQ(status.status, c.begin);
    if (c.begin == kErrorSuccess) {
      EXPECT_EQ(End(status.sequence), c.end);
      // A cancel always closes what was begun.
      if (c.end != kErrorSuccess) {
        EXPECT_EQ(End(status.sequence, platform::kCancelledOperation), kErrorSuccess);
      }
    }
  }
  // "off" is not a state name, so parsing it fails.
  RestorePointState unknown{};
  EXPECT_FALSE(ParseRestorePointState("off", unknown));

  // With the state back to normal, the policy value alone makes a begin fail.
  ASSERT_EQ(Store().SetState(RestorePointState::kNormal), kErrorSuccess);
  ASSERT_EQ(platform::WriteRegDword(platform::Reg(), platform::RegRoot::kLocalMachine,
                                    kSystemRestorePolicyKey, kDisableSrValue, 1),
            kErrorSuccess);
  RestorePointStatus status;
  EXPECT_EQ(Begin(status), kErrorServiceDisabled);
}

TEST_F(RestorePointStoreTest, WmiRowsComeFromTheStore) {
  // The time is in milliseconds, so the extra 6 ms appears as ".006000" in the WMI time string.
  const int64_t created = (DaysFromCivil(2026, 1, 2) * 86400 + 3 * 3600 + 4 * 60 + 5) * 1000 + 6;
  ASSERT_TRUE(Store().Add(created, platform::kCancelledOperation, "Cancelled"));
  ASSERT_TRUE(Store().Add(created + 1000, platform::kApplicationInstall, "Kept"));
  platform::WmiTable table = platform::WmiQuery("", "ROOT\\Default", "select * from SystemRestore");
  ASSERT_EQ(table.error, "");
  ASSERT_EQ(table.Instances(), 2u);
  // Row 0 holds the column names and row 1 the first stored point; Instances counts only point
  // rows.
  EXPECT_EQ(table.rows[0], (std::vector<std::string>{"CreationTime", "Description", "EventType",
                                                     "RestorePointType", "SequenceNumber"}));
  EXPECT_EQ(table.rows[1],
            (std::vector<std::string>{"20260102030405.006000+000", "Cancelled", "101", "13", "1"}));
  // Adding 1000 ms moves the second point one second later.
  EXPECT_EQ(table.rows[2][0], "20260102030406.006000+000");
  // A computer of "." and differently cased namespace and query reach the same rows.
  EXPECT_EQ(platform::WmiQuery(".", "root\\default", "SELECT * FROM SystemRestore").Instances(),
            2u);
}

// Each failure names the step that failed, either connecting or running the query, and returns no
// rows.
TEST_F(RestorePointStoreTest, WmiFailuresNameTheStep) {
  struct Case {
    const char* computer;
    const char* wmi_namespace;
    const char* query;
    const char* error;
  } cases[] = {
      {"", "root\\cimv3", "SELECT * FROM SystemRestore", "ConnectServer fail 0x8004100E"},
      {"OTHER-PC", "root\\default", "SELECT * FROM SystemRestore", "ConnectServer fail 0x800706BA"},
      {"", "root\\default", "SELECT * FROM NoSuchClass", "ExecQuery fail 0x80041010"},
      {"", "root\\default", "SELECT NoSuchProperty FROM SystemRestore", "ExecQuery fail 0x80041017"},
  };
  for (const Case& c : cases) {
    platform::WmiTable table = platform::WmiQuery(c.computer, c.wmi_namespace, c.query);
    EXPECT_EQ(table.error, c.error) << c.query;
    EXPECT_EQ(table.Instances(), 0u);
  }
}

}  // namespace
}  // namespace vx::sim

// WMI on the simulated machine: the main board from the machine's facts,
// and queries that name their properties.
#include <gtest/gtest.h>

#include "platform/wmi.h"
#include "support/test_machine.h"

namespace vx::platform {
namespace {

using Row = std::vector<std::string>;

class WmiClassesTest : public test::MachineFixture {};

TEST_F(WmiClassesTest, BaseBoardComesFromTheFactsWithTheNamedProperties) {
  WmiTable table = WmiQuery("", "root\\CIMV2", "SELECT Manufacturer, Product FROM Win32_BaseBoard");
  ASSERT_EQ(table.error, "");
  ASSERT_EQ(table.Instances(), 1u);
  EXPECT_EQ(table.rows[0], (Row{"Manufacturer", "Product"}));
  EXPECT_EQ(table.rows[1],
            (Row{"Micro-Star International Co., Ltd.", "B450 TOMAHAWK MAX (MS-7C02)"}));
  // The query's order and the class's spelling of the names.
  table = WmiQuery("", "ROOT\\cimv2", "select product,MANUFACTURER from win32_baseboard");
  ASSERT_EQ(table.error, "");
  EXPECT_EQ(table.rows[0], (Row{"Product", "Manufacturer"}));
  EXPECT_EQ(table.rows[1][0], "B450 TOMAHAWK MAX (MS-7C02)");
  EXPECT_EQ(WmiQuery("", "root\\cimv2", "SELECT * FROM Win32_BaseBoard").rows[0].size(), 2u);
}

TEST_F(WmiClassesTest, MalformedSelectionsAreInvalidQueries) {
  for (const char* query :
       {"SELECT Manufacturer, FROM Win32_BaseBoard", "SELECT FROM Win32_BaseBoard",
        "SELECT Serial FROM Win32_BaseBoard", "UPDATE Win32_BaseBoard"}) {
    WmiTable table = WmiQuery("", "root\\cimv2", query);
    EXPECT_EQ(table.error, "ExecQuery fail 0x80041017") << query;
    EXPECT_TRUE(table.rows.empty()) << query;
  }
}

}  // namespace
}  // namespace vx::platform

// The computer model line: the first place that names maker or model wins,
// the main board through WMI comes last, the computer name when nothing
// does. Natively on the simulated PC (its board in the machine's facts);
// under Wine only the real WMI answer, since the prefix is shared.
#include "ui/model/computer_model_text.h"

#include <gtest/gtest.h>

#include <fstream>

#include "common/settings.h"
#include "platform/platform.h"
#include "platform/system.h"
#include "support/test_machine.h"

#ifndef _WIN32
#include "platform/sim/machine.h"
#endif

namespace vx {
namespace {

namespace fs = std::filesystem;

TEST(ComputerModelTextTest, BoardColumnsAreFoundByName) {
  platform::WmiTable table;
  table.rows = {{"Product", "Tag", "Manufacturer"}, {"Box 5", "Base Board", "Acme"}};
  MakerModel board = BoardFromWmi(table);
  EXPECT_EQ(board.maker, "Acme");
  EXPECT_EQ(board.model, "Box 5");
  table.error = "ConnectServer fail 0x800706BA";
  EXPECT_EQ(BoardFromWmi(table).maker, "");
  EXPECT_EQ(BoardFromWmi(platform::WmiTable{}).model, "");
}

#ifndef _WIN32

constexpr const char* kOem = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\OEMInformation";
constexpr const char* kBios = "HARDWARE\\DESCRIPTION\\System\\BIOS";
constexpr const char* kSysInfo = "SYSTEM\\ControlSet001\\Control\\SystemInformation";

class ComputerModelMachineTest : public test::MachineFixture {
 protected:
  void SetUp() override {
    MachineFixture::SetUp();
    system_dir_ = platform::Sys().Folder(platform::KnownFolder::kSystem);
    for (const char* key : {kBios, kSysInfo})
      for (const char* name : {"SystemManufacturer", "SystemProductName"})
        RegRemoveValue(RegRoot::kLocalMachine, key, name);
  }
  void Set(const char* key, const char* maker_name, const char* model_name, const char* maker,
           const char* model) {
    ASSERT_TRUE(RegWriteString(RegRoot::kLocalMachine, key, maker_name, maker));
    ASSERT_TRUE(RegWriteString(RegRoot::kLocalMachine, key, model_name, model));
  }
  fs::path system_dir_;
};

TEST_F(ComputerModelMachineTest, TheFirstPlaceThatNamesTheModelWins) {
  // Nothing in the registry: the board from WMI (the machine's facts).
  EXPECT_EQ(ReadComputerModelText(system_dir_),
            "Micro-Star International Co., Ltd. - B450 TOMAHAWK MAX (MS-7C02)");
  Set(kSysInfo, "SystemManufacturer", "SystemProductName", "MSI", "MS-7C02 Rev 2");
  EXPECT_EQ(ReadComputerModelText(system_dir_), "MSI - MS-7C02 Rev 2");
  Set(kBios, "SystemManufacturer", "SystemProductName", "Micro-Star", "");
  EXPECT_EQ(ReadComputerModelText(system_dir_), "Micro-Star");
  fs::create_directories(system_dir_);
  std::ofstream(system_dir_ / "oeminfo.ini")
      << "[General]\r\nManufacturer=Contoso\r\nModel=Tower 9\r\n";
  EXPECT_EQ(ReadComputerModelText(system_dir_), "Contoso - Tower 9");
  Set(kOem, "Manufacturer", "Model", "Acme", "ACME Box 5");
  EXPECT_EQ(ReadComputerModelText(system_dir_), "ACME Box 5");
  // Blank values name nothing: the next place is asked.
  Set(kOem, "Manufacturer", "Model", " ", "");
  EXPECT_EQ(ReadComputerModelText(system_dir_), "Contoso - Tower 9");
}

TEST_F(ComputerModelMachineTest, WithoutBoardFactsTheComputerNameIsShown) {
  // The same PC whose facts state no main board.
  const fs::path machine = machine_dir() / "machine";
  const fs::path facts = machine / sim::Machine::kFactsFile;
  std::ifstream in(facts);
  std::string text, line;
  while (std::getline(in, line))
    if (line.rfind("Board", 0) != 0) text += line + "\n";
  in.close();
  std::ofstream(facts, std::ios::trunc) << text;
  platform::Detach();
  std::string error;
  ASSERT_TRUE(platform::Attach(machine, error)) << error;
  EXPECT_EQ(ReadComputerModelText(system_dir_), "DESKTOP-7Q4K2LM");
}

#else

// The real WMI client under Wine: the query the model line asks.
TEST(ComputerModelWmiTest, WineAnswersTheBoardQuery) {
  platform::WmiTable table =
      platform::WmiQuery("", "root\\CIMV2", "SELECT Manufacturer, Product FROM Win32_BaseBoard");
  std::cout << "[   NOTE   ] Win32_BaseBoard: " << (table.error.empty() ? "" : table.error);
  for (const auto& row : table.rows)
    for (const auto& cell : row) std::cout << " [" << cell << "]";
  std::cout << "\n";
  EXPECT_EQ(table.error, "");
  EXPECT_EQ(table.Instances(), 1u);
}

#endif

}  // namespace
}  // namespace vx

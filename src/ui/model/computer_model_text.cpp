/*
 * Builds the computer model text by trying five sources in a fixed order, each a lambda that
 * returns a maker and model pair. The first source whose joined text is not empty wins. When none
 * gives a text, the computer name is used. BoardFromWmi reads the table that the last source's WMI
 * query returns.
 */
#include "ui/model/computer_model_text.h"

#include <functional>
#include <vector>

#include "base/text.h"
#include "common/ini_file.h"
#include "common/logger.h"
#include "common/settings.h"
#include "platform/platform.h"
#include "platform/system.h"

namespace vx {

namespace {

// Used only to tag the log line of a failed WMI query.
constexpr std::string_view kTag = "TForm1a.GetPCInfo";

// Both values come from the same key below HKEY_LOCAL_MACHINE.
MakerModel FromRegistry(std::string_view key, std::string_view maker, std::string_view model) {
  return {RegReadString(RegRoot::kLocalMachine, key, maker),
          RegReadString(RegRoot::kLocalMachine, key, model)};
}

}  // namespace

MakerModel BoardFromWmi(const platform::WmiTable& table) {
  MakerModel board;
  // Row 0 holds the column names and row 1 the first instance's values. Row 1 is read only after
  // Instances() has been checked as non-zero.
  if (!table.error.empty() || table.Instances() == 0) return board;
  const auto& names = table.rows[0];
  const auto& first = table.rows[1];
  // The loop stops at the shorter of the two rows. If a column name appears twice, the later
  // column's value wins.
  for (size_t i = 0; i < names.size() && i < first.size(); ++i) {
    if (SameText(names[i], "Manufacturer")) board.maker = first[i];
    if (SameText(names[i], "Product")) board.model = first[i];
  }
  return board;
}

std::string ReadComputerModelText(const std::filesystem::path& system_dir) {
  const std::vector<std::function<MakerModel()>> places = {
      [] {
        return FromRegistry("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\OEMInformation",
                            "Manufacturer", "Model");
      },
      [&] {
        IniFile oem;
        // A missing or unreadable oeminfo.ini gives an empty pair, so the next source is tried.
        if (!oem.LoadFromFile(system_dir / "oeminfo.ini")) return MakerModel{};
        return MakerModel{oem.ReadString("General", "Manufacturer", ""),
                          oem.ReadString("General", "Model", "")};
      },
      [] {
        return FromRegistry("HARDWARE\\DESCRIPTION\\System\\BIOS", "SystemManufacturer",
                            "SystemProductName");
      },
      [] {
        return FromRegistry("SYSTEM\\ControlSet001\\Control\\SystemInformation",
                            "SystemManufacturer", "SystemProductName");
      },
      [] {
        platform::WmiTable table = platform::WmiQuery(
            "", "root\\CIMV2", "SELECT Manufacturer, Product FROM Win32_BaseBoard");
        // A failed query is logged, and it still yields an empty pair, so the search falls through
        // to the computer name.
        if (!table.error.empty()) LogError(kTag, "WMI Win32_BaseBoard fail", table.error);
        return BoardFromWmi(table);
      },
  };
  for (const auto& place : places) {
    MakerModel found = place();
    std::string text = JoinMakerModel(found.maker, found.model);
    if (!text.empty()) return text;
  }
  // Reached only when every source gave an empty joined text.
  return platform::Sys().ComputerName();
}

}  // namespace vx

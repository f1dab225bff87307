// The computer model line of the home page: maker and model from the first
// place that names them (the OEM information, oeminfo.ini, the BIOS, the
// system information, the main board through WMI), else the computer name.
#pragma once

#include <filesystem>
#include <string>

#include "platform/wmi.h"
#include "ui/model/pc_info.h"

namespace vx {

// Manufacturer and Product of the first instance of a Win32_BaseBoard
// answer, found by their column names; empty for a failed query.
MakerModel BoardFromWmi(const platform::WmiTable& table);

// Reads the places in order and stops at the first that gives a text, so
// WMI (slow to connect on a real PC) is asked only when the registry and
// oeminfo.ini in system_dir said nothing.
std::string ReadComputerModelText(const std::filesystem::path& system_dir);

}  // namespace vx

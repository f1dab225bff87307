// A device's class icon in the rows and their device lines: the system's
// class icon when its class image list has one, else our own picture for
// the class (Wine's list has none).
#pragma once

#include <windows.h>

#include <string_view>

namespace vx::ui {

// size: 32 (a row's package icon) or 16 (a device line).
void DrawClassIcon(HDC dc, int x, int y, int size, std::string_view class_guid,
                   std::string_view class_name, std::string_view device_name);

}  // namespace vx::ui

// How TfrmMain, the engine page host, looks: its font by Windows version,
// its text colour and the thin frame drawn around its client area.
#pragma once

#include <cstdint>
#include <string>

namespace vx {

struct EnginePageLook {
  // Empty: the window's own font stays (Windows before Vista has no
  // "Segoe UI", and a request by name would be mapped to some other face).
  std::string font_face;
  int font_points = 10;
  uint32_t text_colour = 0x004F4F51;   // 0x00BBGGRR: red 81, green 79, blue 79
  uint32_t frame_colour = 0x00AEAFB2;  // red 178, green 175, blue 174
};

// win_version_code: the code of "PCInfo.ini" (5 is Windows XP and 2003,
// 6 and above Vista and later).
EnginePageLook EnginePageLookFor(int win_version_code);

}  // namespace vx

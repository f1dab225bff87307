// The window's pictures: PNG resources decoded once by the system's own
// decoder (GDI+) into premultiplied 32-bit bitmaps, drawn with their alpha.
#pragma once

#include <windows.h>

#include <string_view>

#include "ui/win32/gdi.h"

namespace vx::ui {

struct Picture {
  GdiObject<HBITMAP> bitmap;  // 32-bit, premultiplied alpha, top-down
  int width = 0;
  int height = 0;
};

// Starts and ends the decoder; pictures are decoded on first use.
bool StartPictures();
void StopPictures();

// The picture of a resource name (matched without regard to case); null
// when it is missing or cannot be decoded (logged once).
const Picture* FindPicture(std::string_view name);

// Draws the picture at (x, y), blending with what is there.
void DrawPicture(HDC dc, const Picture& picture, int x, int y);
// Draws it stretched into the rectangle.
void DrawPictureStretched(HDC dc, const Picture& picture, const RECT& rect);

}  // namespace vx::ui

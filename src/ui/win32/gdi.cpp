#include "ui/win32/gdi.h"

#include <map>
#include <utility>

#include "base/text.h"

namespace vx::ui {

BufferDc::BufferDc(HDC target, int width, int height) : width_(width), height_(height) {
  dc_ = CreateCompatibleDC(target);
  bitmap_.reset(CreateCompatibleBitmap(target, width > 0 ? width : 1, height > 0 ? height : 1));
  old_ = SelectObject(dc_, bitmap_.get());
}

BufferDc::~BufferDc() {
  SelectObject(dc_, old_);
  DeleteDC(dc_);
}

void BufferDc::CopyTo(HDC target, int x, int y) const {
  BitBlt(target, x, y, width_, height_, dc_, 0, 0, SRCCOPY);
}

HFONT UiFont(int points, bool bold) {
  // Fonts live for the whole run, one per size and weight.
  static std::map<std::pair<int, bool>, GdiObject<HFONT>> fonts;
  auto& font = fonts[{points, bold}];
  if (!font) {
    font.reset(CreateFontW(-MulDiv(points, 96, 72), 0, 0, 0, bold ? FW_BOLD : FW_NORMAL, FALSE, FALSE, FALSE,
                           DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY,
                           DEFAULT_PITCH | FF_SWISS, L"Segoe UI"));
  }
  return font.get();
}

std::wstring Wide(std::string_view text) {
  std::u16string w = Utf8ToUtf16(text);
  return std::wstring(w.begin(), w.end());
}

std::string Narrow(std::wstring_view text) {
  return Utf16ToUtf8(std::u16string(text.begin(), text.end()));
}

void FillRectColour(HDC dc, const RECT& rect, COLORREF colour) {
  SetBkColor(dc, colour);
  ExtTextOutW(dc, 0, 0, ETO_OPAQUE, &rect, nullptr, 0, nullptr);
}

}  // namespace vx::ui

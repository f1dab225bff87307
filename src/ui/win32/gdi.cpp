#include "ui/win32/gdi.h"

#include <algorithm>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "base/text.h"

namespace vx::ui {

namespace {

// A back buffer kept for the thread's life: a new bitmap per paint costs
// an allocation of the control's size, and under Wine that allocation
// waited up to tens of milliseconds behind the engine's threads.
struct BackBuffer {
  HDC dc = nullptr;
  GdiObject<HBITMAP> bitmap;
  HGDIOBJ old = nullptr;
  int width = 0, height = 0, bits = 0;
  BackBuffer() = default;
  BackBuffer(const BackBuffer&) = delete;
  BackBuffer& operator=(const BackBuffer&) = delete;
  ~BackBuffer() {
    if (dc) {
      SelectObject(dc, old);
      DeleteDC(dc);
    }
  }
  // At least width x height, of the target's colour depth.
  bool Fit(HDC target, int w, int h) {
    const int target_bits = GetDeviceCaps(target, BITSPIXEL);
    if (!dc) dc = CreateCompatibleDC(target);
    if (!dc) return false;
    if (bitmap && w <= width && h <= height && bits == target_bits) return true;
    if (bits == target_bits) {
      w = std::max(w, width);
      h = std::max(h, height);
    }
    HBITMAP fresh = CreateCompatibleBitmap(target, w, h);
    if (!fresh) return false;
    HGDIOBJ previous = SelectObject(dc, fresh);
    if (!old) old = previous;
    bitmap.reset(fresh);  // the one before, no longer selected
    width = w;
    height = h;
    bits = target_bits;
    return true;
  }
};

// One buffer per nesting depth: a control's paint may ask its parent to
// paint into the buffer, and the parent may double-buffer too.
struct BackBuffers {
  std::vector<std::unique_ptr<BackBuffer>> slots;
  size_t in_use = 0;
};

thread_local BackBuffers t_buffers;

}  // namespace

BufferDc::BufferDc(HDC target, int width, int height)
    : width_(width > 0 ? width : 1), height_(height > 0 ? height : 1) {
  BackBuffers& pool = t_buffers;
  if (pool.in_use == pool.slots.size()) pool.slots.push_back(std::make_unique<BackBuffer>());
  BackBuffer& buffer = *pool.slots[pool.in_use];
  if (buffer.Fit(target, width_, height_)) {
    ++pool.in_use;
    dc_ = buffer.dc;
    saved_ = SaveDC(dc_);
  } else {
    // No buffer: draw straight to the target.
    dc_ = target;
    direct_ = true;
    return;
  }
  // As a new bitmap would be: black.
  PatBlt(dc_, 0, 0, width_, height_, BLACKNESS);
}

BufferDc::~BufferDc() {
  if (direct_) return;
  RestoreDC(dc_, saved_);
  --t_buffers.in_use;
}

void BufferDc::CopyTo(HDC target, int x, int y) const {
  if (direct_) return;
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

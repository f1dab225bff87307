// Owners of GDI objects and the small drawing helpers every view uses.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

namespace vx::ui {

// Deletes a GDI object (font, bitmap, brush, pen) when it goes.
template <typename T>
class GdiObject {
 public:
  GdiObject() = default;
  explicit GdiObject(T handle) : handle_(handle) {}
  ~GdiObject() { reset(); }
  GdiObject(GdiObject&& other) noexcept : handle_(other.release()) {}
  GdiObject& operator=(GdiObject&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  GdiObject(const GdiObject&) = delete;
  GdiObject& operator=(const GdiObject&) = delete;
  T get() const { return handle_; }
  T release() {
    T h = handle_;
    handle_ = nullptr;
    return h;
  }
  void reset(T handle = nullptr) {
    if (handle_) DeleteObject(handle_);
    handle_ = handle;
  }
  explicit operator bool() const { return handle_ != nullptr; }

 private:
  T handle_ = nullptr;
};

// Selects an object into a DC for the scope.
class SelectIn {
 public:
  SelectIn(HDC dc, HGDIOBJ object) : dc_(dc), old_(SelectObject(dc, object)) {}
  ~SelectIn() { SelectObject(dc_, old_); }
  SelectIn(const SelectIn&) = delete;
  SelectIn& operator=(const SelectIn&) = delete;

 private:
  HDC dc_;
  HGDIOBJ old_;
};

// A memory DC of the given size, black at first: drawing goes there first
// and reaches the screen in one copy (double buffering). The bitmaps are
// kept per thread and reused (nested buffers get their own), so a buffer
// lives only within one paint and must not be kept; its DC's state is
// restored when it goes. Without memory for one, drawing goes straight to
// the target.
class BufferDc {
 public:
  BufferDc(HDC target, int width, int height);
  ~BufferDc();
  BufferDc(const BufferDc&) = delete;
  BufferDc& operator=(const BufferDc&) = delete;
  HDC dc() const { return dc_; }
  void CopyTo(HDC target, int x = 0, int y = 0) const;

 private:
  HDC dc_ = nullptr;
  int saved_ = 0;
  bool direct_ = false;
  int width_, height_;
};

// BeginPaint/EndPaint for the scope.
class PaintScope {
 public:
  explicit PaintScope(HWND window) : window_(window) { dc_ = BeginPaint(window, &ps_); }
  ~PaintScope() { EndPaint(window_, &ps_); }
  PaintScope(const PaintScope&) = delete;
  PaintScope& operator=(const PaintScope&) = delete;
  HDC dc() const { return dc_; }

 private:
  HWND window_;
  PAINTSTRUCT ps_{};
  HDC dc_;
};

// "Segoe UI" (or the system's stand-in) at the given size in points.
HFONT UiFont(int points, bool bold = false);

// UTF-8 to the wide text Windows takes, and back.
std::wstring Wide(std::string_view text);
std::string Narrow(std::wstring_view text);

void FillRectColour(HDC dc, const RECT& rect, COLORREF colour);

}  // namespace vx::ui

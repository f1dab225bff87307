// The window's hints as one tooltip that follows a HintTable: controls get,
// change and lose their hover text as the pages set it.
#pragma once

#include <windows.h>

#include <string>

#include "ui/model/hints.h"

namespace vx::ui {

class HintSet {
 public:
  // The tooltip belongs to owner (the main window); it relays the mouse
  // over each control itself.
  explicit HintSet(HWND owner);
  ~HintSet();
  HintSet(const HintSet&) = delete;
  HintSet& operator=(const HintSet&) = delete;

  // The control's hint becomes text; empty removes it.
  void Set(HWND control, const std::string& text);
  std::string Get(HWND control) const { return table_.Get(reinterpret_cast<uintptr_t>(control)); }
  // Shows text in the label, shortened with "..." to width pixels; a
  // shortened label hints its full text.
  void FitLabel(HWND label, const std::string& text, int width);
  HWND tooltip() const { return tooltip_; }

 private:
  HWND owner_;
  HWND tooltip_ = nullptr;
  HintTable table_;
};

}  // namespace vx::ui

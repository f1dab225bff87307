// The window of one result row: a child window of its own class that draws
// a TResultItem (icon, caption, device class, links, tick box, status text)
// and holds its child controls (Install and Cancel buttons, the download
// bar, the device list). Clicks go to the row model; the row tells the view
// when to redraw. The page owns both and destroys the view first.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>

namespace vx {
class TResultItem;
}

namespace vx::ui {

inline constexpr wchar_t kResultItemClass[] = L"TResultItem";

bool RegisterResultItemClass();

class ResultItemView {
 public:
  // Creates the row window in parent at (x, y), width pixels wide, with
  // every element; the row model must outlive the view. Null when the
  // window cannot be created.
  static std::unique_ptr<ResultItemView> Create(HWND parent, TResultItem& item, int x, int y,
                                                int width);
  // The same made in steps: only the row window, hidden, now; MakeNext
  // makes one element per call and shows the row with the last. A list
  // makes a step per turn of its loop, so no message waits for a whole row.
  static std::unique_ptr<ResultItemView> Begin(HWND parent, TResultItem& item, int x, int y, int width);
  // Makes the next element; true once the row is whole and shown.
  bool MakeNext();
  bool Made() const;
  ~ResultItemView();
  ResultItemView(const ResultItemView&) = delete;
  ResultItemView& operator=(const ResultItemView&) = delete;

  HWND Handle() const { return hwnd_; }
  TResultItem& Item() const { return item_; }
  // Re-reads the model: elements shown, texts, bar, height.
  void Refresh();
  // Current height (46 collapsed, more with the device list open).
  int Height() const;
  // Places the row (its height from the model); nothing when it is there.
  void Move(int x, int y, int width);
  // Right margin of the elements: 12 with the page's vertical scroll bar,
  // 14 without.
  void SetScrollBarVisible(bool visible);

  // The page re-lays out its rows when one changes height, and scrolls on
  // the wheel (delta / 3).
  void SetOnResize(std::function<void(ResultItemView&)> on_resize) { on_resize_ = std::move(on_resize); }
  void SetOnWheel(std::function<void(int delta)> on_wheel) { on_wheel_ = std::move(on_wheel); }

  struct Impl;

 private:
  ResultItemView(TResultItem& item);

  TResultItem& item_;
  HWND hwnd_ = nullptr;
  RECT placed_{};  // where Move last put the window: an unchanged place costs no call
  std::unique_ptr<Impl> impl_;
  std::function<void(ResultItemView&)> on_resize_;
  std::function<void(int)> on_wheel_;
  friend struct Impl;
};

}  // namespace vx::ui

// vxui hint: the hover text a control shows. The mouse is moved onto the
// control as a user would, and the program's own tooltip window is read
// once it appears (tooltips answer WM_GETTEXT with the text they show).
#include "vxui_hint.h"

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "base/text.h"

namespace {

struct TipSearch {
  DWORD pid;
  HWND found;
};

BOOL CALLBACK FindTip(HWND w, LPARAM lp) {
  auto* s = reinterpret_cast<TipSearch*>(lp);
  wchar_t cls[64];
  DWORD pid = 0;
  GetWindowThreadProcessId(w, &pid);
  if (pid == s->pid && IsWindowVisible(w) && GetClassNameW(w, cls, 64) &&
      lstrcmpiW(cls, L"tooltips_class32") == 0) {
    s->found = w;
    return FALSE;
  }
  return TRUE;
}

std::string TipText(HWND tip) {
  wchar_t buf[2048];
  DWORD_PTR n = 0;
  if (!SendMessageTimeoutW(tip, WM_GETTEXT, 2048, reinterpret_cast<LPARAM>(buf), SMTO_ABORTIFHUNG,
                           2000, &n))
    return {};
  return vx::Utf16ToUtf8(
      std::u16string(reinterpret_cast<const char16_t*>(buf), static_cast<size_t>(n)));
}

HWND VisibleTip(DWORD pid) {
  TipSearch search{pid, nullptr};
  EnumWindows(FindTip, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

}  // namespace

int HoverHint(HWND control, int ms) {
  RECT r;
  if (!GetWindowRect(control, &r)) return 1;
  DWORD pid = 0;
  GetWindowThreadProcessId(control, &pid);
  // Off the program first, until no tooltip shows, so the one read is
  // this control's and not the last one's.
  SetCursorPos(0, 0);
  for (int i = 0; i < 30 && VisibleTip(pid); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const POINT centre{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  // Rarely: every move restarts the tooltip's wait before it shows. A move
  // the program missed (it was busy starting) is made again after a while,
  // one pixel aside.
  SetCursorPos(centre.x, centre.y);
  auto next_nudge = std::chrono::steady_clock::now() + std::chrono::milliseconds(2500);
  int nudges = 0;
  while (std::chrono::steady_clock::now() < end) {
    if (HWND tip = VisibleTip(pid)) {
      const std::string text = TipText(tip);
      if (!text.empty()) {
        std::printf("%s\n", text.c_str());
        return 0;
      }
    }
    if (std::chrono::steady_clock::now() > next_nudge) {
      SetCursorPos(centre.x + (++nudges % 2), centre.y);
      next_nudge += std::chrono::milliseconds(2500);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return 1;
}

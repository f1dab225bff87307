/*
 * Keeps, for each page window, a bitmap of the page's own painting with its shown pictures on top,
 * and lets a child copy its part from it. KeepComposedBackground only registers the page in a
 * GUI-thread map; nothing is drawn until CopyComposedBackground is first called for one of its
 * children. That call makes the bitmap again when it is absent or the client size differs, redraws
 * only the part DirtyArea reports as stale, then blits the child's rectangle out.
 * MarkComposedBackground adds stale rectangles, DropComposedBackground frees the bitmap but keeps
 * the entry, and ForgetComposedBackground removes the entry.
 */
#include "ui/win32/composed_background.h"

#include <memory>
#include <unordered_map>
#include <vector>

#include "common/logger.h"
#include "ui/model/dirty_area.h"
#include "ui/win32/controls.h"
#include "ui/win32/gdi.h"

namespace vx::ui {

namespace {

// The bitmap and its memory DC, selected into each other for their life.
class Composition {
 public:
  Composition() = default;
  Composition(const Composition&) = delete;
  Composition& operator=(const Composition&) = delete;
  ~Composition() { Free(); }

  bool Ready() const { return dc_ != nullptr; }
  HDC dc() const { return dc_; }

  // Frees any earlier pair first, so a remake never leaks; the bitmap is made compatible with the
  // page's screen DC, since one made from the fresh memory DC would be monochrome.
  bool Make(HWND page, int width, int height) {
    Free();
    HDC screen = GetDC(page);
    if (!screen) return false;
    dc_ = CreateCompatibleDC(screen);
    if (dc_) bitmap_.reset(CreateCompatibleBitmap(screen, width, height));
    ReleaseDC(page, screen);
    if (!dc_ || !bitmap_) {
      LogError("ComposedBackground", "bitmap fail", std::to_string(width) + "x" + std::to_string(height),
               GetLastError());
      Free();
      return false;
    }
    // The DC's original bitmap is kept so Free can select it back before deleting the DC and then
    // the bitmap.
    old_ = SelectObject(dc_, bitmap_.get());
    return true;
  }

  void Free() {
    if (dc_) {
      SelectObject(dc_, old_);
      DeleteDC(dc_);
      dc_ = nullptr;
    }
    bitmap_.reset();
  }

 private:
  HDC dc_ = nullptr;
  GdiObject<HBITMAP> bitmap_;
  HGDIOBJ old_ = nullptr;
};

// One page's entry: its stale region and its bitmap. The area's Width and Height follow the
// bitmap's size, and are zero after a drop.
struct Kept {
  DirtyArea area;
  Composition picture;
};

// Pages and their controls live on the GUI thread only.
std::unordered_map<HWND, std::unique_ptr<Kept>>& Pages() {
  static std::unordered_map<HWND, std::unique_ptr<Kept>> pages;
  return pages;
}

Kept* KeptFor(HWND page) {
  auto it = Pages().find(page);
  return it == Pages().end() ? nullptr : it->second.get();
}

RECT RectInParent(HWND w, HWND parent) {
  RECT r;
  GetWindowRect(w, &r);
  MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&r), 2);
  return r;
}

// Tests the WS_VISIBLE style bit rather than IsWindowVisible, so a picture still counts while its
// page is hidden.
bool IsShownPicture(HWND w) {
  if (!(GetWindowLongW(w, GWL_STYLE) & WS_VISIBLE)) return false;
  wchar_t cls[16];
  return GetClassNameW(w, cls, 16) && lstrcmpW(cls, kImageClass) == 0;
}

// Draws the stale part again: the page, then its pictures bottom-most
// first, clipped to that part.
void Redraw(HWND page, Kept& kept) {
  const AreaRect stale = kept.area.Stale();
  if (stale.Empty()) return;
  HDC dc = kept.picture.dc();
  // The clip is limited to the stale rectangle and restored afterwards, so painting the whole page
  // and every picture touches only that part.
  const int saved = SaveDC(dc);
  IntersectClipRect(dc, stale.left, stale.top, stale.right, stale.bottom);
  // A page that leaves parts unpainted shows black there, as a fresh
  // bitmap would.
  PatBlt(dc, stale.left, stale.top, stale.right - stale.left, stale.bottom - stale.top, BLACKNESS);
  SendMessageW(page, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(dc), PRF_CLIENT);
  std::vector<HWND> pictures;
  // Children come top of the z-order first; walking the list backwards paints the bottom-most
  // first, so upper pictures cover lower ones.
  for (HWND w = GetWindow(page, GW_CHILD); w; w = GetWindow(w, GW_HWNDNEXT)) {
    if (IsShownPicture(w)) pictures.push_back(w);
  }
  const RECT area{stale.left, stale.top, stale.right, stale.bottom};
  for (auto it = pictures.rbegin(); it != pictures.rend(); ++it) {
    RECT theirs = RectInParent(*it, page), overlap;
    if (!IntersectRect(&overlap, &area, &theirs)) continue;
    POINT old;
    // Moving the viewport origin to the picture's place lets it print at its own (0,0) yet land at
    // its page position; the clip set earlier is held in device units and still applies.
    SetViewportOrgEx(dc, theirs.left, theirs.top, &old);
    SendMessageW(*it, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(dc), PRF_CLIENT);
    SetViewportOrgEx(dc, old.x, old.y, nullptr);
  }
  RestoreDC(dc, saved);
  kept.area.Clean();
}

}  // namespace

void KeepComposedBackground(HWND page) {
  if (!page) return;
  // operator[] makes an empty slot on the first call; a second call keeps the existing entry and
  // its bitmap.
  auto& kept = Pages()[page];
  if (!kept) kept = std::make_unique<Kept>();
}

void DropComposedBackground(HWND page) {
  if (Kept* kept = KeptFor(page)) {
    kept->picture.Free();
    // Zero size keeps the area in step with the freed bitmap; the next copy sees no bitmap and
    // rebuilds it.
    kept->area.Resize(0, 0);
  }
}

// Erasing the entry destroys its Composition, which frees the bitmap; a page never kept is
// ignored.
void ForgetComposedBackground(HWND page) { Pages().erase(page); }

void MarkComposedBackground(HWND page, const RECT& rect) {
  if (Kept* kept = KeptFor(page)) kept->area.Mark(AreaRect{rect.left, rect.top, rect.right, rect.bottom});
}

bool CopyComposedBackground(HWND child, HDC dc) {
  HWND page = GetParent(child);
  Kept* kept = KeptFor(page);
  if (!kept) return false;
  RECT client;
  GetClientRect(page, &client);
  // A long scrolled page would need a bitmap of its whole length.
  constexpr long long kMostPixels = 2'000'000;
  // Example: an 800x600 client is 480,000 pixels and is kept; a 1000x2500 one (2,500,000) falls
  // back to the caller's own painting, as does an empty client.
  if (client.right <= 0 || client.bottom <= 0 || 1LL * client.right * client.bottom > kMostPixels) return false;
  // Rebuilds when there is no bitmap or the client size changed; the area then spans the new size.
  if (!kept->picture.Ready() || client.right != kept->area.Width() || client.bottom != kept->area.Height()) {
    if (!kept->picture.Make(page, client.right, client.bottom)) return false;
    kept->area.Resize(client.right, client.bottom);
    kept->area.MarkAll();  // a new bitmap, even at the same size
  }
  Redraw(page, *kept);
  RECT mine;
  GetClientRect(child, &mine);
  POINT origin{0, 0};
  // The child's client origin in page coordinates is the source offset: a child at (40,20) copies
  // from (40,20) of the bitmap into its own (0,0).
  MapWindowPoints(child, page, &origin, 1);
  BitBlt(dc, 0, 0, mine.right, mine.bottom, kept->picture.dc(), origin.x, origin.y, SRCCOPY);
  return true;
}

}  // namespace vx::ui

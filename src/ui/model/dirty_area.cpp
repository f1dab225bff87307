/*
 * Keeps one stale rectangle inside the picture's size: each mark is clipped to the picture and
 * merged into the stale rectangle's bounding box.
 */
#include "ui/model/dirty_area.h"

#include <algorithm>

namespace vx {

void DirtyArea::Resize(int width, int height) {
  width = std::max(width, 0);
  height = std::max(height, 0);
  // An unchanged size keeps the current stale part as it is.
  if (width == width_ && height == height_) return;
  width_ = width;
  height_ = height;
  MarkAll();
}

void DirtyArea::MarkAll() { stale_ = AreaRect{0, 0, width_, height_}; }

void DirtyArea::Mark(const AreaRect& rect) {
  // The mark is clipped to the picture: {-5,10,50,20} in a 40x30 picture becomes {0,10,40,20}.
  AreaRect r{std::max(rect.left, 0), std::max(rect.top, 0), std::min(rect.right, width_),
             std::min(rect.bottom, height_)};
  if (r.Empty()) return;
  if (stale_.Empty()) {
    stale_ = r;
    return;
  }
  stale_ = AreaRect{std::min(stale_.left, r.left), std::min(stale_.top, r.top), std::max(stale_.right, r.right),
                    std::max(stale_.bottom, r.bottom)};
}

}  // namespace vx

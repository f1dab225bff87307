// The part of a kept picture that no longer matches what it shows: a page's
// composed background (its own picture and the pictures lying on it) is
// drawn once and then copied behind each transparent control, and only
// what changed since is drawn again. One rectangle holds the union of the
// changes: the few pictures that change on a page are close together, and
// drawing a little more than needed is cheaper than tracking every piece.
#pragma once

namespace vx {

struct AreaRect {
  int left = 0, top = 0, right = 0, bottom = 0;
  bool Empty() const { return right <= left || bottom <= top; }
  friend bool operator==(const AreaRect&, const AreaRect&) = default;
};

class DirtyArea {
 public:
  // The picture's size; a new size makes all of it stale (the kept
  // picture is made again at that size).
  void Resize(int width, int height);
  int Width() const { return width_; }
  int Height() const { return height_; }
  // Marks a part stale; parts outside the picture are ignored.
  void Mark(const AreaRect& rect);
  void MarkAll();
  // What must be drawn again, within the picture; empty when nothing.
  AreaRect Stale() const { return stale_; }
  // The stale part was drawn again.
  void Clean() { stale_ = {}; }

 private:
  int width_ = 0, height_ = 0;
  AreaRect stale_;
};

}  // namespace vx

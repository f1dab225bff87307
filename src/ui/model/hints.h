// Hover texts ("hints") of the window's controls: which control says what,
// kept in step as pages change their texts, so a tooltip is added once,
// updated in place and removed when its text goes (a label that fits again
// after being shortened has no hint).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>

namespace vx {

enum class HintChange { kNone, kAdd, kUpdate, kRemove };

class HintTable {
 public:
  // The control's hint becomes text (empty: no hint); says what the
  // tooltip must do to follow.
  HintChange Set(uintptr_t control, std::string_view text);
  // The control's hint, or empty.
  std::string Get(uintptr_t control) const;
  size_t size() const { return hints_.size(); }

 private:
  std::map<uintptr_t, std::string> hints_;
};

// A label's text fitted to width (FitLabelText) and the hint that goes
// with it: the full text when it had to be shortened, else none.
struct FittedLabel {
  std::string shown;
  std::string hint;
};
FittedLabel FitLabelWithHint(std::string_view text, int width,
                             const std::function<int(std::string_view)>& measure);

}  // namespace vx

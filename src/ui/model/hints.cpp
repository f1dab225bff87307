/*
 * Keeps one hint text per control and reports the tooltip action each change needs;
 * FitLabelWithHint pairs a fitted label with its full text as the hint.
 */
#include "ui/model/hints.h"

#include "ui/model/pc_info.h"

namespace vx {

HintChange HintTable::Set(uintptr_t control, std::string_view text) {
  auto it = hints_.find(control);
  if (text.empty()) {
    // Clearing a control that has no hint needs no tooltip action.
    if (it == hints_.end()) return HintChange::kNone;
    hints_.erase(it);
    return HintChange::kRemove;
  }
  if (it == hints_.end()) {
    hints_.emplace(control, std::string(text));
    return HintChange::kAdd;
  }
  // An unchanged text returns kNone, so the tooltip is left alone.
  if (it->second == text) return HintChange::kNone;
  it->second = std::string(text);
  return HintChange::kUpdate;
}

std::string HintTable::Get(uintptr_t control) const {
  auto it = hints_.find(control);
  return it == hints_.end() ? std::string() : it->second;
}

FittedLabel FitLabelWithHint(std::string_view text, int width,
                             const std::function<int(std::string_view)>& measure) {
  bool shortened = false;
  FittedLabel fitted;
  fitted.shown = FitLabelText(text, width, measure, &shortened);
  if (shortened) fitted.hint = std::string(text);
  return fitted;
}

}  // namespace vx

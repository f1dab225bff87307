// The result page's bottom band without the window: which of its four
// panels is in front for the selected row (summary, device details,
// pending notice, installed notice), the texts the details show, where
// their value columns start, and the pointer watch that hides the details
// once the pointer has left the result page. The view
// (ui/win32/result_details_view.h) runs the timer and draws the panels.
#pragma once

#include <string>

#include "ui/model/language.h"

namespace vx {

class TResultItem;

enum class BottomPanel { kSummary, kDetails, kPending, kInstalled };

inline constexpr TextRef kDetailLatestVersion{"Panel2", "DetailInfo4", "Latest driver version"};
inline constexpr TextRef kDetailLatestDate{"Panel2", "DetailInfo3", "Latest driver date"};
inline constexpr TextRef kDetailCurrentVersion{"Panel2", "DetailInfo2", "Current driver version"};
inline constexpr TextRef kDetailCurrentDate{"Panel2", "DetailInfo1", "Current driver date"};
inline constexpr TextRef kHintPending{"Engine", "HintPending",
                                      "This driver did not install correctly. We are looking for a better solution."};
inline constexpr TextRef kHintInstalled{"Engine", "HintInstalled", "This driver was successfully installed"};

// What the bottom band shows for a selection.
struct BottomBand {
  BottomPanel panel = BottomPanel::kSummary;
  std::string device_name;
  std::string current_version, current_date;  // of the device's installed driver
  std::string latest_version, latest_date;    // of the package
  std::string notice;                         // pending or installed notice

  bool operator==(const BottomBand&) const = default;
};

// The band for the page's selected row (null: none selected). A single-
// device row shows its device; an expandable row the device selected in
// its list, none without one. An installed package shows the installed
// notice, a package whose install failed the pending notice.
BottomBand BottomBandFor(const TResultItem* selected);

// A value as the details show it: "Unknown" (translated) for an empty or
// unknown one.
std::string DetailValue(const std::string& value);

// Where a caption column's values start, from the left of the captions:
// 21 pixels right of the widest caption (19 for the date pair), 3 more
// when that caption is wider than 140 pixels.
int DetailValueOffset(int widest_caption, bool date_pair);

// The bottom band's state across selections, downloads and the pointer.
class ResultDetailsModel {
 public:
  static constexpr int kPointerWatchMs = 150;

  // A click selected a row or one of its devices (null: the selection
  // went away): the band follows it, even when it was hidden before.
  const BottomBand& Select(const TResultItem* selected);
  // A row changed (its state, a download): the band follows the same
  // selection, but stays on the summary when the pointer watch hid it.
  const BottomBand& Refresh(const TResultItem* selected);
  // Download selected, a refill: the summary in front until the next click.
  void ShowSummary();
  // One tick of the pointer watch; true when it hid the details now.
  bool PointerTick(bool pointer_inside_page);
  // The watch runs while anything but the summary is in front.
  bool Watching() const { return band_.panel != BottomPanel::kSummary; }
  const BottomBand& Band() const { return band_; }

 private:
  BottomBand band_;
  bool dismissed_ = false;
};

}  // namespace vx

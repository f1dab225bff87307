/*
 * Builds the contents of the result page's bottom band from the selected row, and keeps the band's
 * state across clicks, row changes and the pointer watch. BottomBandFor is a pure function that
 * picks the panel and fills the texts. ResultDetailsModel wraps it with one dismissed_ flag:
 * ShowSummary and PointerTick set it, Select clears it, and Refresh keeps the summary while it is
 * set.
 */
#include "ui/model/result_details.h"

#include "ui/model/result_item.h"

namespace vx {

namespace {

constexpr TextRef kSystemVersion{"Engine", "SystemVersion", "System"};
constexpr TextRef kUnknown{"Engine", "Unknown", "Unknown"};

// The latest version and date as the installed notice carries them.
std::string NoticeWithLatest(const TextRef& notice, const BottomBand& band) {
  // Builds the installed notice followed by "(Latest driver version: v, Latest driver date: d)".
  // It reads the band's latest fields, which are set before the call.
  return ReadText(notice) + " (" + ReadText(kDetailLatestVersion) + ": " + band.latest_version + ", " +
         ReadText(kDetailLatestDate) + ": " + band.latest_date + ")";
}

}  // namespace

std::string DetailValue(const std::string& value) {
  // Only an empty value and the literal "Unknown" are replaced; any other text shows as given.
  if (value.empty() || value == "Unknown") return ReadText(kUnknown);
  return value;
}

int DetailValueOffset(int widest_caption, bool date_pair) {
  // Widest caption 150 with the date pair gives 150 + 19 + 3 = 172. Widest caption 100 without it
  // gives 100 + 21 = 121.
  return widest_caption + (date_pair ? 19 : 21) + (widest_caption > 140 ? 3 : 0);
}

BottomBand BottomBandFor(const TResultItem* selected) {
  BottomBand band;
  // No row, an unselected row or a history row all give the default summary band.
  if (!selected || !selected->Selected() || selected->HistoryMode()) return band;
  const RowPackage& package = selected->Package();
  band.latest_version = DetailValue(package.version);
  band.latest_date = DetailValue(package.date);
  // The notices speak of the package, whichever of its devices is picked.
  if (selected->State() == RowState::kInstalled) {
    band.panel = BottomPanel::kInstalled;
    band.notice = NoticeWithLatest(kHintInstalled, band);
    return band;
  }
  if (selected->PendingNow()) {
    band.panel = BottomPanel::kPending;
    band.notice = ReadText(kHintPending);
    return band;
  }
  // A single-device row always shows device 0; other rows show the device picked in their list,
  // which is -1 when none is picked.
  int device = selected->SingleDevice() ? 0 : selected->SelectedDevice();
  // A bad index returns a fresh band, so the latest version and date filled above are dropped as
  // well and the summary shows.
  if (device < 0 || device >= static_cast<int>(package.devices.size())) return BottomBand{};
  const RowDevice& d = package.devices[static_cast<size_t>(device)];
  band.panel = BottomPanel::kDetails;
  band.device_name = d.name;
  if (d.system_driver) {
    band.current_version = band.current_date = ReadText(kSystemVersion);
  } else {
    band.current_version = DetailValue(d.second_text);
    band.current_date = DetailValue(d.date);
  }
  return band;
}

const BottomBand& ResultDetailsModel::Select(const TResultItem* selected) {
  dismissed_ = false;
  band_ = BottomBandFor(selected);
  return band_;
}

const BottomBand& ResultDetailsModel::Refresh(const TResultItem* selected) {
  // After a dismissal, row changes keep the summary until the next Select.
  band_ = dismissed_ ? BottomBand{} : BottomBandFor(selected);
  return band_;
}

void ResultDetailsModel::ShowSummary() {
  dismissed_ = true;
  band_ = BottomBand{};
}

bool ResultDetailsModel::PointerTick(bool pointer_inside_page) {
  // Nothing happens while the summary is already in front or while the pointer is still on the
  // page.
  if (!Watching() || pointer_inside_page) return false;
  ShowSummary();
  return true;
}

}  // namespace vx

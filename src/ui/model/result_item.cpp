/*
 * Holds one result-list row's logic without its controls: its download state machine, its progress
 * bar, the texts and flags its view draws (RowView), and the install stages. The row reaches the
 * outside only through ResultItemHost (downloads, questions, pages, the busy overlay), and calls
 * on_changed_ after each visible change so the view can redraw. A package enters through
 * RowPackageFrom. Clicks go through UpdateState and the host's questions, download reports arrive
 * in OnDownloadReport, and installer statuses 0 to 11 pass from InstallCallback to
 * RowInstallStage, which looks the row up again by package name at every step.
 */
#include "ui/model/result_item.h"

#include <algorithm>
#include <climits>
#include <cstdio>

#include "common/closing.h"
#include "common/logger.h"
#include "common/settings.h"
#include "engine/core_driver_list.h"
#include "engine/package_downloads.h"
#include "engine/package_status.h"
#include "ui/model/form_question.h"

namespace vx {

namespace {

constexpr TextRef kQueued = TextRef{"Engine", "StatusQueued", "Queued"};
constexpr TextRef kPreparing = TextRef{"Engine", "SubStatusPreparing", "Preparing"};
constexpr TextRef kInstallCaption = TextRef{"Panel4", "Install", "Install"};
// Fixed, not looked up: the caption stays English in every language.
constexpr std::string_view kReinstallCaption = "Reinstall";
constexpr TextRef kShowDevices = TextRef{"Engine", "ShowDevices", "Show all %d devices"};
constexpr TextRef kHideDevices = TextRef{"Engine", "HideDevices", "Hide all %d devices"};
constexpr TextRef kUnknownType = TextRef{"Engine", "UnknownType", "Unknown type"};
constexpr TextRef kDownloadDisconnected = TextRef{
    "Panel4", "DownloadDisconnected",
    "The device associated with this driver package is no longer attached to your PC. Drivers "
    "for disconnected devices do not always install correctly.\\n\\rDo you wish to proceed with "
    "this driver download?"};
constexpr TextRef kWantReinstall = TextRef{
    "Engine", "WantReinstall",
    "The last install of this driver failed. Would you like to try installing this driver again?"};
constexpr TextRef kInstallDisconnected = TextRef{
    "Panel4", "Disconnected",
    "The device associated with this driver package is no longer attached to your PC. Do you "
    "still want to install this driver package?"};
constexpr TextRef kCancelQuestion = TextRef{"Update", "Message1b",
                                  "Are you sure you want to cancel updating your drivers?"};

struct StatusSpec {
  RowStatusText status;
  TextRef text;
  uint32_t colour;
  int points;
};
constexpr uint32_t kGreyText = 0x00808080;
// The first entry, kNone, has no text, colour or size, and SpecOf falls back to it for a status
// not in the table.
constexpr StatusSpec kStatusSpecs[] = {
    {RowStatusText::kNone, {}, 0, 0},
    {RowStatusText::kPending, TextRef{"Panel4", "Pending", "Pending"}, kGreyText, 14},
    {RowStatusText::kInstalled, TextRef{"Panel4", "Installed", "Installed"}, 0x00008000, 0},
    {RowStatusText::kRebootRequired, TextRef{"Engine", "StatusReboot", "Reboot required"}, kRowLinkOrange, 0},
    {RowStatusText::kDownloaded, TextRef{"Panel1C", "Downloaded", "Downloaded"}, kRowCaptionColour, 0},
    {RowStatusText::kWaiting, TextRef{"Engine", "StatusWaiting", "Waiting"}, kRowCaptionColour, 0},
    {RowStatusText::kDisconnected, TextRef{"Engine", "StatusDisconnected", "Disconnected"}, 0x00C0C0C0, 0},
};

const StatusSpec& SpecOf(RowStatusText status) {
  for (const StatusSpec& s : kStatusSpecs)
    if (s.status == status) return s;
  return kStatusSpecs[0];
}

// The language file's "\n\r" pairs stand for line breaks.
std::string WithLineBreaks(std::string text) {
  // The language file holds the two-character escapes \n and \r; each is replaced by its control
  // character. This gives the disconnected-download question a real break before "Do you wish".
  for (size_t at; (at = text.find("\\n")) != std::string::npos;) text.replace(at, 2, "\n");
  for (size_t at; (at = text.find("\\r")) != std::string::npos;) text.replace(at, 2, "\r");
  return text;
}

bool IsDisplayedAsUnknown(std::string_view class_name) {
  // Both an empty class name and "Unknown" show as the translated "Unknown type".
  return class_name.empty() || class_name == "Unknown";
}

}  // namespace

TextRef StatusTextRef(RowStatusText status) { return SpecOf(status).text; }
uint32_t StatusTextColour(RowStatusText status) { return SpecOf(status).colour; }
int StatusTextPoints(RowStatusText status) { return SpecOf(status).points; }

bool ResultItemHost::ProgramClosing() const { return vx::ProgramClosing(); }

// Copies the entry's fields into a plain package, so the row does not keep the engine entry.
RowPackage RowPackageFrom(const TDriverPackageEntry& entry) {
  RowPackage p;
  p.title = entry.Title();
  p.file_name = entry.file_name;
  p.package_name = entry.package_name;
  p.md5 = entry.md5_hash;
  p.version = entry.version;
  p.date = entry.date;
  p.package_state = entry.state;
  p.present = entry.present;
  p.has_connected_device = entry.HasConnectedDevice();
  p.fresh = entry.fresh;
  p.sort_key = entry.SortKey();
  p.download_day = entry.download_day;
  for (const auto& d : entry.devices) {
    RowDevice rd;
    rd.name = d->device_name;
    rd.second_text = d->version;
    rd.date = d->date;
    rd.system_driver = d->is_system_driver;
    rd.class_name = d->class_name;
    rd.class_description = d->class_description;
    rd.class_guid = d->class_guid;
    rd.connected = d->is_connected;
    p.devices.push_back(std::move(rd));
  }
  // The class image of the package's first device (asked once, here).
  if (!entry.devices.empty()) p.icon_index = entry.devices.front()->ClassImageIndex();
  return p;
}

std::string DownloadSizeCaption(uint64_t bytes) {
  char text[64];
  // Up to and including 1 MiB, the size is shown in whole KB, rounded down: 1048576 gives "1024
  // KB". Above that it is shown in MB with two decimals, padded to eight characters: 1048577 gives
  // "    1.00 MB".
  if (bytes <= 1048576) {
    std::snprintf(text, sizeof text, "%llu KB", static_cast<unsigned long long>(bytes / 1024));
  } else {
    std::snprintf(text, sizeof text, "%8.2f MB", static_cast<double>(bytes) / 1048576.0);
  }
  return text;
}

BarRange ScaleBarRange(uint64_t received, uint64_t total) {
  // A zero total gives the default range. Received is clamped so the bar never passes its end.
  if (total == 0) return {};
  received = std::min(received, total);
  // An int bar cannot hold sizes above 2 GiB: both numbers lose the same
  // low bits, so the fill stays in proportion.
  while (total > static_cast<uint64_t>(INT_MAX)) {
    total >>= 1;
    received >>= 1;
  }
  return {static_cast<int>(received), static_cast<int>(total)};
}

// --- TResultItem -----------------------------------------------------------

TResultItem::TResultItem(ResultItemHost& host, bool history_mode, bool parity_grey,
                         RowPackage package)
    : host_(host), history_mode_(history_mode), parity_grey_(parity_grey),
      package_(std::move(package)) {
  // During construction constructed_ is still false, so the kRecompute guard and the same-state
  // shortcut do not apply: the first state is always computed and stored. constructed_ is set only
  // afterwards.
  bar_caption_ = ReadText(kQueued);
  UpdateState(RowRequest::kRecompute);
  constructed_ = true;
}

TResultItem::~TResultItem() {
  // The queue finds rows by package name, so a finishing download never
  // reaches a freed row; it is only told to stop.
  if (downloading_) host_.StopDownload(package_.package_name);
}

void TResultItem::Changed() {
  if (on_changed_) on_changed_();
}

RowState TResultItem::Recomputed() const {
  // A running download wins over everything else. Otherwise a file on disk means downloaded, or
  // pending when the engine marks the package pending.
  if (downloading_) return RowState::kDownloading;
  RowState s = RowState::kNotDownloaded;
  if (host_.DownloadFileExists(package_.package_name))
    s = package_.package_state == kPackagePending ? RowState::kPending : RowState::kDownloaded;
  // An installed package counts as installed only on history rows. A package waiting to be checked
  // after a restart overrides all of these except downloading.
  if (history_mode_ && package_.package_state == kPackageInstalled) s = RowState::kInstalled;
  if (package_.package_state == kPackageCheckAfterRestart) s = RowState::kRebootRequired;
  return s;
}

void TResultItem::UpdateState(RowRequest request) {
  RowState next = state_;
  switch (request) {
    case RowRequest::kRecompute:
      // Once the row is built, failed and installed stay as they are: a recompute leaves them
      // alone.
      if (constructed_ && (state_ == RowState::kFailed || state_ == RowState::kInstalled)) return;
      next = Recomputed();
      break;
    case RowRequest::kStop:
      if (downloading_) {
        downloading_ = false;
        LogMessage("TResultItem.UpdateState", "Stop downloading: " + package_.package_name);
        host_.StopDownload(package_.package_name);
        bar_caption_ = ReadText(kQueued);
      }
      // Only a download is stopped: a row whose file is here (downloaded,
      // pending, installed...) keeps its state, so an install cancelled
      // from the result page never hides a package that is on disk.
      if (state_ == RowState::kDownloading) next = RowState::kNotDownloaded;
      break;
    case RowRequest::kQueue:
      // Queuing only starts from not downloaded with no download running; otherwise the call does
      // nothing and the view is not notified.
      if (state_ != RowState::kNotDownloaded || downloading_) return;
      downloading_ = true;
      next = RowState::kDownloading;
      break;
    case RowRequest::kSetDownloaded:
    case RowRequest::kSetFailed:
    case RowRequest::kSetInstalled:
    case RowRequest::kSetRebootRequired:
      // A set request ends any running download first.
      if (downloading_) {
        downloading_ = false;
        host_.StopDownload(package_.package_name);
      }
      // The request becomes a state by its numeric value, so each of these four requests must
      // share its number with the matching RowState.
      next = static_cast<RowState>(static_cast<int>(request));
      break;
    default:
      // An unknown request is logged and nothing changes.
      LogError("TResultItem.UpdateState", "Invalid request", std::to_string(static_cast<int>(request)));
      return;
  }
  // When the state is unchanged, the view is still notified, but the bar reset and the queuing
  // below are skipped.
  if (next == state_ && constructed_) {
    Changed();
    return;
  }
  state_ = next;
  // Once pending or failed, the button reads "Reinstall" from then on; nothing shown resets it.
  if (next == RowState::kPending || next == RowState::kFailed) reinstall_caption_ = true;
  if (next == RowState::kDownloading) {
    // Each new download starts with an empty bar and "Queued".
    bar_max_ = 0;
    bar_position_ = 0;
    bar_caption_ = ReadText(kQueued);
  }
  Changed();
  if (request == RowRequest::kQueue) {
    LogMessage("TResultItem.UpdateState", "Starting download: " + package_.file_name);
    // QueueDownload is called after the view has been told about Downloading. A refusal puts the
    // row back to not downloaded, counts it as a failed download and notifies the view again.
    if (!host_.QueueDownload(*this)) {
      // Refused (an unsafe name, no digest): counted like a failed one.
      downloading_ = false;
      state_ = RowState::kNotDownloaded;
      host_.CountFailedDownload();
      Changed();
    }
  }
}

void TResultItem::SetTicked(bool ticked) {
  if (ticked_ == ticked) return;
  ticked_ = ticked;
  Changed();
}

void TResultItem::TickClick() {
  // Unticking never asks. Ticking asks only for a package with no connected device.
  if (ticked_) {
    SetTicked(false);
    return;
  }
  // Only a Yes goes on: a question that could not be shown (0) is no consent.
  if (!package_.has_connected_device &&
      host_.Ask(WithLineBreaks(ReadText(kDownloadDisconnected)), kQuestionYesNo) != kAnswerYes)
    return;
  SetTicked(true);
}

void TResultItem::SetInstallEnabled(bool enabled) {
  if (install_enabled_ == enabled) return;
  install_enabled_ = enabled;
  Changed();
}

void TResultItem::SetSelected(bool selected) {
  // Deselecting always drops the picked device, even when the row was already unselected.
  if (!selected) selected_device_ = -1;
  if (selected_ == selected) return;
  selected_ = selected;
  Changed();
}

void TResultItem::SelectClick() {
  SetSelected(true);
  // The host hears of every click, even when the row was already selected.
  host_.RowSelected(*this);
}

void TResultItem::JustClick() {
  SelectClick();
  // Expand does nothing on a row that cannot expand, so a click then only selects.
  if (expanded_) {
    Collapse();
  } else {
    Expand();
  }
}

void TResultItem::Expand() {
  if (!Expandable() || expanded_) return;
  expanded_ = true;
  Changed();
  // The height changes with expanded_ (see Height), so the host is told after the state has
  // changed.
  host_.RowResized(*this);
}

void TResultItem::Collapse() {
  if (!expanded_) return;
  expanded_ = false;
  selected_device_ = -1;
  Changed();
  host_.RowResized(*this);
}

void TResultItem::ListClick(int device_index) {
  // An index outside the device list, for example -1, clears the selection. On the result page the
  // host is told, so the details band can drop the device.
  if (device_index < 0 || device_index >= static_cast<int>(package_.devices.size())) {
    selected_device_ = -1;
    SetSelected(false);
    Changed();
    // The result page's details band follows the selection away.
    if (!history_mode_) host_.RowSelected(*this);
    return;
  }
  selected_device_ = device_index;
  // The device is stored before SelectClick, so the host's RowSelected already sees it.
  SelectClick();
  Changed();
}

int TResultItem::Height(int line_height) const {
  if (!expanded_) return kRowCollapsedHeight;
  // For example, 3 devices at a line height of 17 add 51 pixels below the collapsed height; a line
  // height of 0 is treated as 1.
  return kRowCollapsedHeight + static_cast<int>(package_.devices.size()) * std::max(line_height, 1);
}

bool TResultItem::PendingNow() const {
  // The engine's pending mark counts too, even when the row's own state is something else.
  return state_ == RowState::kPending || state_ == RowState::kFailed ||
         package_.package_state == kPackagePending;
}

InstallContext TResultItem::MakeInstallContext() const {
  InstallContext c;
  c.package_name = package_.package_name;
  c.title = package_.title;
  c.history_mode = history_mode_;
  // reinstall follows PendingNow, which CountInstall later uses to decide what to count.
  c.reinstall = PendingNow();
  return c;
}

void TResultItem::InstallClick() {
  // A pending row first asks whether to reinstall, then a disconnected package asks again. A No to
  // either question stops before anything starts.
  if (PendingNow() && host_.Ask(ReadText(kWantReinstall), kQuestionYesNo) != kAnswerYes) return;
  if (!package_.has_connected_device &&
      host_.Ask(ReadText(kInstallDisconnected), kQuestionYesNo) != kAnswerYes)
    return;
  // The context is stored before StartInstall, so the stage callbacks find it.
  install_ = MakeInstallContext();
  host_.StartInstall(*this);
}

void TResultItem::CancelClick() {
  if (host_.Ask(ReadText(kCancelQuestion), kQuestionYesNo) != kAnswerYes) return;
  LogMessage("TResultItem.CancelClick", package_.file_name);
  // Stopping changes the state only of a downloading row; the buttons are refreshed afterwards.
  UpdateState(RowRequest::kStop);
  host_.UpdateButtons();
}

void TResultItem::DeleteClick() {
  // The row goes when the package file is gone, whatever became of its
  // side files; a refused delete (the package is being installed, a name
  // that would leave its folder) keeps it: hiding it would claim the file
  // is gone.
  host_.DeletePackage(package_.file_name);
  // The row stays while the package file still exists, whatever DeletePackage did.
  if (host_.DownloadFileExists(package_.package_name)) return;
  hidden_ = true;
  const bool was_selected = selected_;
  selected_ = false;
  Changed();
  // The host hears of the hidden row only if it was selected; PackageDeleted is always called once
  // the row is hidden.
  if (was_selected) host_.RowHidden(*this);
  host_.PackageDeleted(package_.package_name);
}

void TResultItem::SetPackageState(uint8_t state) { package_.package_state = state; }

void TResultItem::InstallCallback(int status, bool& answer, uint64_t first, uint64_t second) {
  // An install that did not start from InstallClick gets its context built on the first stage.
  if (install_.package_name.empty()) install_ = MakeInstallContext();
  RowInstallStage(host_, install_, status, answer, first, second);
}

void TResultItem::OnDownloadReport(const DownloadReport& report) {
  switch (report.status) {
    case DownloadStatus::kPreparing:
      bar_caption_ = ReadText(kPreparing);
      bar_position_ = 0;
      Changed();
      break;
    case DownloadStatus::kProgress:
      SetBar(report.received, report.total);
      break;
    case DownloadStatus::kDownloaded:
      // downloading_ is cleared first, so kSetDownloaded does not ask the host to stop a download
      // that has already ended.
      downloading_ = false;
      UpdateState(RowRequest::kSetDownloaded);
      host_.UpdateButtons();
      break;
    case DownloadStatus::kFailed:
      downloading_ = false;
      // While the program closes the row keeps its state, but the failure is still counted and the
      // buttons refreshed.
      if (!host_.ProgramClosing()) UpdateState(RowRequest::kStop);
      host_.CountFailedDownload();
      host_.UpdateButtons();
      break;
    case DownloadStatus::kCancelled:
      // Stopped from elsewhere (all stopped, the program closing): the
      // row goes back unless the program is ending anyway.
      if (downloading_) {
        downloading_ = false;
        if (!host_.ProgramClosing()) UpdateState(RowRequest::kStop);
        host_.UpdateButtons();
      }
      break;
  }
}

void TResultItem::SetBar(uint64_t received, uint64_t total) {
  const BarRange range = ScaleBarRange(received, total);
  bar_max_ = range.max;
  bar_position_ = range.position;
  // The caption shows the bytes received, not the total.
  bar_caption_ = DownloadSizeCaption(received);
  Changed();
}

uint32_t TResultItem::Background() const {
  // The selection colour overrides the alternating background.
  if (selected_) return kRowSelected;
  return parity_grey_ ? kRowGrey : kRowWindow;
}

RowStatusText TResultItem::StatusNow() const {
  // Each text's own condition, as the row's table gives them; the first
  // wins if a change ever lets two hold at once (logged).
  const bool downloaded = state_ == RowState::kDownloaded;
  const std::pair<RowStatusText, bool> shown[] = {
      {RowStatusText::kPending, state_ == RowState::kPending || state_ == RowState::kFailed},
      {RowStatusText::kInstalled, state_ == RowState::kInstalled},
      {RowStatusText::kRebootRequired, state_ == RowState::kRebootRequired},
      {RowStatusText::kDownloaded, history_mode_ && downloaded},
      {RowStatusText::kWaiting, !history_mode_ && downloaded && !install_enabled_},
      {RowStatusText::kDisconnected,
       !package_.has_connected_device && state_ == RowState::kNotDownloaded},
  };
  RowStatusText first = RowStatusText::kNone;
  int count = 0;
  for (const auto& [status, visible] : shown) {
    if (!visible) continue;
    if (count++ == 0) first = status;
  }
  // When more than one text holds, the first in table order is shown: pending comes before
  // installed, and so on down the table.
  if (count > 1) LogError("TResultItem.UpdateStatusVisibility", "Fail", package_.package_name);
  return first;
}

RowView TResultItem::View() const {
  RowView v;
  // The warning icon, like the buttons, shows only on result-page rows.
  v.warning_icon = !history_mode_ && !package_.has_connected_device;
  v.install_button = !history_mode_ && state_ == RowState::kDownloaded && install_enabled_;
  v.install_caption =
      reinstall_caption_ ? std::string(kReinstallCaption) : ReadText(kInstallCaption);
  v.tick_box = !history_mode_ && state_ == RowState::kNotDownloaded && !v.install_button;
  v.ticked = ticked_;
  v.cancel_button = v.download_bar = !history_mode_ && state_ == RowState::kDownloading;
  const std::string count = std::to_string(package_.devices.size());
  v.show_devices_link = Expandable() && !expanded_;
  v.hide_devices_link = Expandable() && expanded_;
  // The devices link has a text only on expandable rows; it says Hide while expanded and Show
  // otherwise, with the device count as a decimal string.
  if (Expandable())
    v.devices_link_text = FormatText(ReadText(expanded_ ? kHideDevices : kShowDevices), {count});
  v.device_list = expanded_;
  // Only a single-device row names its device class.
  if (SingleDevice()) {
    const std::string& name = package_.devices.front().class_name;
    v.device_class_text = IsDisplayedAsUnknown(name) ? ReadText(kUnknownType) : name;
  }
  v.status = StatusNow();
  if (v.status != RowStatusText::kNone) v.status_text = ReadText(StatusTextRef(v.status));
  v.background = Background();
  v.bar_max = bar_max_;
  v.bar_position = bar_position_;
  v.bar_caption = bar_caption_;
  return v;
}

// --- Install stages --------------------------------------------------------

namespace {

constexpr TextRef kInstalling = TextRef{"Engine", "StatusInstalling", "Installing"};
constexpr TextRef kRestorePoint = TextRef{"Engine", "SubStatusRestorePoint", "Creating Restore Point"};
constexpr TextRef kExtracting = TextRef{"Engine", "SubStatusExtracting", "Extracting"};
constexpr TextRef kChecking = TextRef{"Engine", "SubStatusChecking", "Checking"};
constexpr TextRef kNetworkQuestion = TextRef{
    "Panel4", "Message4",
    "Your internet connection will be temporary closed. Are you sure you want to continue "
    "installation?"};
constexpr TextRef kSuccess = TextRef{"Panel4", "Message1", "Driver was successfully installed!"};
constexpr TextRef kRestartHint = TextRef{"Panel4", "MessageRestart", "Please restart your PC to apply changes."};
constexpr TextRef kWantReboot = TextRef{
    "Engine", "WantReboot",
    "You need to reboot your PC to finish the installation. Would you like to reboot now?"};

int32_t ReadCounter(std::string_view name) {
  return RegReadInteger(kSettingsRoot, kSettingsKey, name);
}
void WriteCounter(std::string_view name, int32_t value) {
  RegWriteInteger(kSettingsRoot, kSettingsKey, name, value);
}

// Statuses 6 and 7 count as success. InstalledDrivers grows on every success and on every failure
// that is not a reinstall, and CorrectlyInstalled grows on successes only. For a first install,
// OutdatedDrivers drops by first, floored at 0: 5 minus 2 gives 3, 5 minus 7 gives 0, and a stored
// negative value is read as 0.
void CountInstall(int status, bool reinstall, uint64_t first) {
  const bool success = status == 6 || status == 7;
  if (success || !reinstall) WriteCounter("InstalledDrivers", ReadCounter("InstalledDrivers") + 1);
  if (success) WriteCounter("CorrectlyInstalled", ReadCounter("CorrectlyInstalled") + 1);
  if (reinstall) return;
  const int32_t outdated = std::max<int32_t>(ReadCounter("OutdatedDrivers"), 0);
  WriteCounter("OutdatedDrivers",
               first >= static_cast<uint64_t>(outdated) ? 0 : outdated - static_cast<int32_t>(first));
}

}  // namespace

// Handles one installer status (0 to 11) for the row of context.package_name. answer is set true
// to make the install stop, as the closing and refused-network branches do; status 8 leaves it as
// passed in.
void RowInstallStage(ResultItemHost& host, InstallContext& context, int status, bool& answer,
                     uint64_t first, uint64_t second) {
  // While the program closes, every stage answers true and nothing on screen changes.
  if (host.ProgramClosing()) {
    answer = true;
    return;
  }
  const BackSheet back = context.history_mode ? BackSheet::kHistory : BackSheet::kResult;
  // Rows are found anew at every step: a refill of the page in between
  // (the history's refresh is one) replaces them.
  auto row = [&]() { return host.FindRow(context.package_name, context.history_mode); };
  auto refresh = [&]() {
    if (context.history_mode) {
      host.RefreshHistory();
    } else {
      host.UpdateButtons();
    }
  };
  auto select = [&]() {
    if (TResultItem* r = row()) r->SelectClick();
  };
  auto set_state = [&](RowRequest request) {
    if (TResultItem* r = row()) r->UpdateState(request);
  };
  auto finish = [&]() {
    host.HideBusyOverlay();
    host.SetPageBusy(false);
  };
  auto wait_page = [&](const std::string& third, int position, int max, bool moving) {
    host.ShowWaitPage(ReadText(kInstalling), context.title, third, position, max, moving);
  };
  // Computed once here and given back by most stages, so a Cancel pressed on the wait page takes
  // effect at the next stage.
  const bool abort_default = host.CancelRequested() || host.ProgramClosing();

  switch (status) {
    case 0:
      // The page is marked busy and the partial overlay shown before the wait page. reinstall is
      // taken again from the row as it is now.
      host.SetPageBusy(true);
      host.ShowBusyOverlay(false);
      if (TResultItem* r = row()) context.reinstall = r->MakeInstallContext().reinstall;
      wait_page(ReadText(kPreparing), 0, 0, false);
      answer = abort_default;
      return;
    case 1:
      // Unconfirmed (No, or the question could not be shown): the
      // connection stays up and the install stops.
      if (host.Ask(ReadText(kNetworkQuestion), kQuestionYesNo) != kAnswerYes) {
        // Only result-page rows are put back; a history row stays as it was.
        if (!context.history_mode) {
          set_state(RowRequest::kStop);
          host.UpdateButtons();
        }
        host.ShowSheet(back);
        answer = true;
        return;
      }
      answer = abort_default;
      return;
    case 2:
      wait_page(ReadText(kRestorePoint), 0, 0, false);
      answer = abort_default;
      return;
    case 3: {
      // Extraction progress is scaled like the download bar, so sizes above INT_MAX still fit.
      const BarRange range = ScaleBarRange(first, second);
      wait_page(ReadText(kExtracting), range.position, range.max, false);
      answer = abort_default;
      return;
    }
    case 4:
      // Stages without numbers show a moving bar.
      wait_page(ReadText(kInstalling), 0, 0, true);
      answer = abort_default;
      return;
    case 5:
      wait_page(ReadText(kChecking), 0, 0, true);
      answer = abort_default;
      return;
    case 6:
    case 7: {
      // Counts the install, removes the dim, marks the row installed, refreshes, selects it and
      // shows the success page; status 7 adds the restart hint.
      CountInstall(status, context.reinstall, first);
      finish();
      set_state(RowRequest::kSetInstalled);
      refresh();
      select();
      std::string message = ReadText(kSuccess);
      if (status == 7) message += " " + ReadText(kRestartHint);
      host.ShowSuccessPage(message, back);
      answer = abort_default;
      return;
    }
    case 8:
      return;
    case 9:
      CountInstall(status, context.reinstall, first);
      finish();
      // History is refreshed before the state is set. On the result page the buttons are refreshed
      // only when the user declines the reboot.
      if (context.history_mode) host.RefreshHistory();
      set_state(RowRequest::kSetRebootRequired);
      select();
      if (host.Ask(ReadText(kWantReboot), kQuestionYesNo) == kAnswerYes) {
        // The window is marked as shutting down before Windows is asked to reboot.
        host.SetShuttingDown();
        host.RebootWindows();
      } else {
        refresh();
        host.ShowSheet(back);
      }
      answer = abort_default;
      return;
    case 10:
      // Unlike status 11, this counts the attempt before showing the failure page.
      CountInstall(status, context.reinstall, first);
      // The failure sheet is a page of its own: the window is not left dim
      // behind it.
      finish();
      set_state(RowRequest::kSetFailed);
      refresh();
      select();
      host.ShowFailedPage(back);
      answer = abort_default;
      return;
    case 11:
      finish();
      if (context.history_mode) {
        host.RefreshHistory();
      } else {
        // Result-page rows go back through kStop; a history row is left to the refresh.
        set_state(RowRequest::kStop);
      }
      select();
      refresh();
      host.ShowSheet(back);
      answer = abort_default;
      return;
    default:
      // An unknown status is logged and answered with the default.
      LogError("TResultItem.InstallCallback", "Invalid status", std::to_string(status));
      answer = abort_default;
      return;
  }
}

}  // namespace vx

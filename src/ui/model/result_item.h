// One driver package as a row of the result page or of the download
// history page (TResultItem), without the window: what the row shows in
// each state, the requests that move it between states, its download
// through the download queue, and the install it starts.
//
// The row keeps a copy of the package data (RowPackage), so a row never
// points into a package list that a later refill frees. Everything the row
// needs from its page, the engine host and the window goes through
// ResultItemHost; the view (ui/win32/result_item_view.h) draws RowView()
// and forwards clicks. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/model/language.h"

namespace vx {

class TDriverPackageEntry;
struct DownloadReport;

// Row states; the numbers are the ones UpdateState's requests use.
enum class RowState : int {
  kNotDownloaded = 2,
  kDownloading = 3,
  kDownloaded = 4,
  kPending = 5,
  kFailed = 6,
  kInstalled = 7,
  kRebootRequired = 9,
};

// UpdateState's requests: recompute, stop, queue, or set a state.
enum class RowRequest : int {
  kRecompute = 1,
  kStop = 2,
  kQueue = 3,
  kSetDownloaded = 4,
  kSetFailed = 6,
  kSetInstalled = 7,
  kSetRebootRequired = 9,
};

// The status texts a row can show; at most one at a time.
enum class RowStatusText {
  kNone,
  kPending,
  kInstalled,
  kRebootRequired,
  kDownloaded,
  kWaiting,
  kDisconnected,
};
// The language text of a status (empty TextRef for kNone).
TextRef StatusTextRef(RowStatusText status);
// Its colour, 0x00BBGGRR.
uint32_t StatusTextColour(RowStatusText status);
// Its size in points (0: the row's font).
int StatusTextPoints(RowStatusText status);

// Colours the rows use (0x00BBGGRR).
inline constexpr uint32_t kRowGrey = 0x00F6F6F6;       // 246, 246, 246
inline constexpr uint32_t kRowWindow = 0x00FFFFFF;     // the window colour
inline constexpr uint32_t kRowSelected = 0x00FFE7CC;   // 204, 231, 255
inline constexpr uint32_t kRowLinkOrange = 0x000061FE; // 254, 97, 0
inline constexpr uint32_t kRowCaptionColour = 0x00464646;
inline constexpr uint32_t kBarFill = 0x00DBD9D8;       // 216, 217, 219
inline constexpr uint32_t kBarBorder = 0x00B2AFAE;     // 174, 175, 178

inline constexpr int kRowCollapsedHeight = 46;

// One device of the package, as the row shows it.
struct RowDevice {
  std::string name;
  std::string second_text;  // right-aligned, grey: the installed driver's version
  std::string date;         // the installed driver's date (short date format)
  bool system_driver = false;  // runs an inbox Windows driver
  std::string class_name;   // "Unknown" when the system does not know it
  std::string class_description;
  std::string class_guid;
  int class_image_index = 0;
  bool connected = true;
};

// The package data a row needs, copied from the package list.
struct RowPackage {
  std::string title;         // vendor + " - " + title, as the lists make it
  std::string file_name;     // "FName": the name on the download host
  std::string package_name;  // the local file name
  std::string md5;
  std::string version;       // latest version and date of the package
  std::string date;
  uint8_t package_state = 0;  // PackageState of the status file
  bool present = true;
  bool has_connected_device = true;
  bool fresh = false;
  int sort_key = 0;
  int icon_index = -1;       // the package's class image index (-1: default)
  double download_day = 0;
  std::vector<RowDevice> devices;
};
RowPackage RowPackageFrom(const TDriverPackageEntry& entry);

// The elements a row shows now.
struct RowView {
  bool warning_icon = false;
  bool tick_box = false;
  bool ticked = false;
  bool install_button = false;
  std::string install_caption;
  bool cancel_button = false;
  bool download_bar = false;
  bool show_devices_link = false;
  bool hide_devices_link = false;
  bool device_list = false;
  std::string devices_link_text;  // the visible link's text
  std::string device_class_text;  // single-device rows; empty otherwise
  RowStatusText status = RowStatusText::kNone;
  std::string status_text;
  uint32_t background = kRowWindow;
  // The bar: maximum and position scaled into int, and its caption.
  int bar_max = 0;
  int bar_position = 0;
  std::string bar_caption;
};

// Which sheet an install returns to.
enum class BackSheet { kResult, kHistory };

class TResultItem;

// What an install started from a row remembers, so its stages are handled
// even when a refill has replaced the row since.
struct InstallContext {
  std::string package_name;
  std::string title;
  bool history_mode = false;
  bool reinstall = false;  // the package was pending when the install started
};

// What a row needs from its page, the engine page host and the window.
// Defaults do nothing, so pages and tests implement only what they use.
class ResultItemHost {
 public:
  virtual ~ResultItemHost() = default;

  // A question (kind as ShowFormQuestion: kQuestionOk, kQuestionYesNo);
  // the message-box number of the answer.
  virtual int Ask(std::string_view text, int kind) { (void)text; (void)kind; return 6; }

  // Downloads: queue the row's package, stop it. Queue answers false when
  // the package cannot be queued (the row then stays not downloaded).
  virtual bool QueueDownload(TResultItem& row) { (void)row; return false; }
  virtual void StopDownload(std::string_view package_name) { (void)package_name; }
  virtual bool DownloadFileExists(std::string_view package_name) const { (void)package_name; return false; }

  // Installs: start the engine's install of the package; the stages come
  // back to the row found by package name. False when none started.
  virtual bool StartInstall(TResultItem& row) { (void)row; return false; }
  // Deletes the package's files (DeletePackage).
  virtual bool DeletePackage(std::string_view file_name) { (void)file_name; return false; }
  // A package's files were deleted (on the history page): the result page
  // recomputes its row of that package.
  virtual void PackageDeleted(std::string_view package_name) { (void)package_name; }

  // The page's row of a package now (null when it has none).
  virtual TResultItem* FindRow(std::string_view package_name, bool history_mode) {
    (void)package_name; (void)history_mode; return nullptr;
  }

  // Page.
  virtual void UpdateButtons() {}
  virtual void RefreshHistory() {}
  virtual void RowSelected(TResultItem& row) { (void)row; }
  virtual void RowHidden(TResultItem& row) { (void)row; }
  virtual void RowResized(TResultItem& row) { (void)row; }
  virtual void CountFailedDownload() {}

  // Engine page host and main window.
  virtual void ShowBusyOverlay(bool whole) { (void)whole; }
  virtual void HideBusyOverlay() {}
  virtual void SetPageBusy(bool busy) { (void)busy; }
  virtual void ShowWaitPage(std::string_view main, std::string_view second, std::string_view third,
                            int position, int max, bool indeterminate) {
    (void)main; (void)second; (void)third; (void)position; (void)max; (void)indeterminate;
  }
  virtual void ShowSuccessPage(std::string_view message, BackSheet back) { (void)message; (void)back; }
  virtual void ShowFailedPage(BackSheet back) { (void)back; }
  virtual void ShowSheet(BackSheet back) { (void)back; }
  virtual bool CancelRequested() const { return false; }
  virtual bool ProgramClosing() const;
  virtual void SetShuttingDown() {}
  virtual void RebootWindows() {}
};

class TResultItem {
 public:
  // parity_grey: the page's background rule (top row light grey, then
  // alternating). Ends with UpdateState(kRecompute).
  TResultItem(ResultItemHost& host, bool history_mode, bool parity_grey, RowPackage package);
  // A running download is stopped.
  ~TResultItem();
  TResultItem(const TResultItem&) = delete;
  TResultItem& operator=(const TResultItem&) = delete;

  void UpdateState(RowRequest request);
  void UpdateState(int request) { UpdateState(static_cast<RowRequest>(request)); }
  RowState State() const { return state_; }
  bool Downloading() const { return downloading_; }

  void SetTicked(bool ticked);
  bool Ticked() const { return ticked_; }
  // A click on the tick box (asks first for a package without a
  // connected device).
  void TickClick();
  void SetInstallEnabled(bool enabled);
  bool InstallEnabled() const { return install_enabled_; }

  // Selection (the row, its icon or caption) and the device list.
  void SelectClick();
  void SetSelected(bool selected);
  bool Selected() const { return selected_; }
  // The show/hide link.
  void JustClick();
  void Expand();
  void Collapse();
  bool Expandable() const { return package_.devices.size() > 1; }
  bool Expanded() const { return expanded_; }
  bool SingleDevice() const { return package_.devices.size() == 1; }
  // A device of the open list (-1: empty list space, JustListClick).
  void ListClick(int device_index);
  int SelectedDevice() const { return selected_device_; }
  // Height for a device-list line height.
  int Height(int line_height) const;

  void InstallClick();
  void CancelClick();
  // History rows: deletes the package's files and hides the row.
  void DeleteClick();
  bool Hidden() const { return hidden_; }

  // The install's stages for this row; the answer is abort. (The page's
  // install flow routes them here by package name.)
  void InstallCallback(int status, bool& answer, uint64_t first, uint64_t second);

  // The context of an install starting from this row now.
  InstallContext MakeInstallContext() const;

  // A report of the row's download (owner thread).
  void OnDownloadReport(const DownloadReport& report);

  RowView View() const;
  const RowPackage& Package() const { return package_; }
  const std::string& Caption() const { return package_.title; }
  bool HistoryMode() const { return history_mode_; }
  bool ParityGrey() const { return parity_grey_; }
  int SortKey() const { return package_.sort_key; }
  uint32_t CaptionColour() const { return kRowCaptionColour; }
  uint32_t Background() const;
  // The package is pending (its last install failed), here or on file.
  bool PendingNow() const;
  // The package's install state after its files changed (deleted: new).
  void SetPackageState(uint8_t state);

  // The view refreshes when the row changes.
  void SetOnChanged(std::function<void()> on_changed) { on_changed_ = std::move(on_changed); }

 private:
  void Changed();
  RowState Recomputed() const;
  RowStatusText StatusNow() const;
  void SetBar(uint64_t received, uint64_t total);

  ResultItemHost& host_;
  const bool history_mode_;
  const bool parity_grey_;
  RowPackage package_;
  RowState state_ = RowState::kNotDownloaded;
  bool constructed_ = false;
  bool ticked_ = false;
  bool downloading_ = false;
  bool install_enabled_ = true;
  bool expanded_ = false;
  bool selected_ = false;
  bool hidden_ = false;
  bool reinstall_caption_ = false;
  int selected_device_ = -1;
  int bar_max_ = 0;
  int bar_position_ = 0;
  std::string bar_caption_;
  InstallContext install_;
  std::function<void()> on_changed_;
};

// One install stage: the counters, the busy state, the sheets, and the
// package's row as the host finds it at that moment (none: the rest still
// happens). The answer is abort.
void RowInstallStage(ResultItemHost& host, InstallContext& context, int status, bool& answer,
                     uint64_t first, uint64_t second);

// "%d KB" (bytes / 1024) up to 1048576 bytes, "%8.2f MB" above.
std::string DownloadSizeCaption(uint64_t bytes);
// Position and maximum for a bar that takes int: clamped to the maximum
// and scaled down together when the total is above INT32_MAX.
struct BarRange {
  int position = 0;
  int max = 0;
};
BarRange ScaleBarRange(uint64_t received, uint64_t total);

}  // namespace vx

/*
 * Builds and drives TfrmMain's engine sheets inside one host panel. Eight full-size sheets (slot 0
 * unused) lie under a four-strip frame and hold three progress sheets, three end sheets, the
 * history sheet and the result sheet's ResultFrame. The MainFormModel is created last, over the
 * scan engine and this object, and sheet changes requested here go through it. Button clicks reach
 * it through OnCommand. Indeterminate progress is animated by a thread timer that moves an orange
 * block along the bar. The timer stops itself when no such block is visible, and only the host in
 * g_bouncing is animated.
 */
#include "ui/win32/engine_pages.h"

#include <algorithm>

#include "common/logger.h"
#include "common/settings.h"
#include "updates/core_updater.h"
#include "ui/model/engine_page_look.h"
#include "ui/model/form_question.h"
#include "ui/model/language.h"
#include "ui/win32/controls.h"
#include "ui/win32/form_parent.h"
#include "ui/win32/gdi.h"
#include "ui/win32/image_button.h"
#include "ui/win32/image_progress_bar.h"
#include "ui/win32/pictures.h"
#include "ui/win32/result_frame.h"

namespace vx::ui {

namespace {

// The ids start at EnginePages::kFirstId, and OnCommand checks them only after the result frame
// has declined the id.
enum : int {
  kCancelScan = EnginePages::kFirstId,
  kSuccessOk,
  kFailedClose,
  kHistoryScan,
};

constexpr int kWidth = 760, kHeight = 450;
constexpr COLORREF kOrange = RGB(254, 97, 0);
constexpr int kBarMax = 1000;
constexpr int kBlockWidth = 60;
constexpr UINT kBounceInterval = 10;
// The number of device names the scanning sheet's list keeps.
constexpr size_t kDeviceLines = 8;

// The one host whose indeterminate bars the thread timer moves.
EnginePages* g_bouncing = nullptr;

// The pages' labels draw with the window's font, "Segoe UI": the look's
// face from Vista on, and before Vista the window's font the look keeps.
LabelStyle Centred(const EnginePageLook& look, int points, bool bold = false, bool clickable = false) {
  LabelStyle s;
  s.points = points;
  s.bold = bold;
  // Clickable labels take a fixed link blue whatever the look; the others use the look's text
  // colour.
  s.colour = clickable ? RGB(0, 102, 204) : static_cast<COLORREF>(look.text_colour);
  // Single line, centred both ways, with & drawn literally and long text cut with an ellipsis.
  s.format = DT_CENTER | DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS;
  s.clickable = clickable;
  return s;
}

// Maps the three progress sheets to their slot in progress_, and any other sheet to -1, on which
// ShowProgress does nothing.
int ProgressIndex(EngineSheet sheet) {
  switch (sheet) {
    case EngineSheet::kUpdate: return 0;
    case EngineSheet::kScanning: return 1;
    case EngineSheet::kWait: return 2;
    default: return -1;
  }
}

// The outer height in pixels; screen coordinates do no harm since only the difference is used.
int Height(HWND w) {
  RECT r;
  GetWindowRect(w, &r);
  return r.bottom - r.top;
}

}  // namespace

EnginePages::EnginePages(HWND page, Dialogs& dialogs, WindowMainThread& main, EnginePagesHost host)
    : page_(page),
      dialogs_(dialogs),
      main_(main),
      host_(std::move(host)),
      look_(EnginePageLookFor(host_.win_version_code)) {
  // TfrmMain: client-aligned in PanelDrivers, created once.
  host_panel_ = CreatePanel(page_, "frmMain", RECT{0, 0, kWidth, kHeight}, "", RGB(255, 255, 255));
  const char* names[] = {"", "tsUpdate", "tsScanning", "tsWait", "tsResult", "tsSuccess",
                         "tsFailedInstall", "tsHistory", "tsHistoryEmpty"};
  // Slot 0 stays empty, so sheets_ is indexed directly by the EngineSheet value, as sheet() does.
  for (int i = 1; i < 9; ++i) {
    sheets_[i] = CreatePanel(host_panel_, names[i], RECT{0, 0, kWidth, kHeight}, "", RGB(255, 255, 255));
    // The frame lies above the sheets: a sheet and what it holds paint
    // around it, never over it.
    SetWindowLongPtrW(sheets_[i], GWL_STYLE, GetWindowLongPtrW(sheets_[i], GWL_STYLE) | WS_CLIPSIBLINGS);
    ShowWindow(sheets_[i], SW_HIDE);
  }
  // The sheets must exist before the frame strips go above them and before the progress and end
  // controls are built into them.
  BuildFrame();
  BuildProgress(EngineSheet::kUpdate, "Update");
  BuildProgress(EngineSheet::kScanning, "Scanning");
  BuildProgress(EngineSheet::kWait, "Wait");
  // Only the success label is kept, because ShowInstallEnd rewrites its text; the other two
  // messages are fixed when built, from the language strings.
  success_text_ = BuildEnd(EngineSheet::kSuccess, "Success", "icon_install_success", "", kSuccessOk, "ButtonOkay152x29",
           ReadString("Buttons", "OK", "OK"));
  BuildEnd(EngineSheet::kFailedInstall, "FailedInstall", "icon_install_fail",
           ReadString("Engine", "FailMessage",
                      "It seems something went wrong. While we work on finding a better solution we will mark this "
                      "driver as \"Pending\". If you wish to try installing this driver again you will find it on "
                      "the History menu."),
           kFailedClose, "ButtonCancel152x29", ReadString("Buttons", "Close", "Close"));
  // With no picture, BuildEnd lays out only the text and the button.
  BuildEnd(EngineSheet::kHistoryEmpty, "HistoryEmpty", "",
           ReadString("Engine", "NothingDownloaded", "Nothing was downloaded yet. Click Start Scan button to scan"),
           kHistoryScan, "StartScan", ReadString("Buttons", "StartScan", "Start Scan"));

  // The result frame's busy state goes through this host's overlay hooks.
  result_ = std::make_unique<ResultFrame>(sheets_[static_cast<int>(EngineSheet::kResult)], dialogs_,
                                          [this] { ShowBusyOverlay(); }, [this] { HideBusyOverlay(); });
  // The engine counts as busy while downloads run, either in the main window (through the hook) or
  // in the result frame.
  engine_ = MakeScanEngine(main_, ProgramUpdaterConfig(main_), [this] {
    return (host_.downloads_running && host_.downloads_running()) || result_->DownloadsRunning();
  });
  model_ = std::make_unique<MainFormModel>(*this, *engine_);
}

EnginePages::~EnginePages() {
  if (bounce_timer_) KillTimer(nullptr, bounce_timer_);
  if (g_bouncing == this) g_bouncing = nullptr;
}

HWND EnginePages::sheet(EngineSheet s) const { return sheets_[static_cast<int>(s)]; }

void EnginePages::BuildFrame() {
  // A thin frame around the client area, whichever sheet is shown: four
  // one-pixel strips above the sheets.
  const COLORREF colour = static_cast<COLORREF>(look_.frame_colour);
  // Top and bottom span the full width, while left and right skip the corner pixels already
  // covered; the left strip, for one, is x 0..1, y 1..449.
  const RECT strips[4] = {{0, 0, kWidth, 1}, {0, kHeight - 1, kWidth, kHeight}, {0, 1, 1, kHeight - 1},
                          {kWidth - 1, 1, kWidth, kHeight - 1}};
  const char* names[4] = {"frmMainFrameTop", "frmMainFrameBottom", "frmMainFrameLeft", "frmMainFrameRight"};
  for (int i = 0; i < 4; ++i) {
    frame_[i] = CreatePanel(host_panel_, names[i], strips[i], "", colour);
    // Each strip is raised above the sheets, which carry WS_CLIPSIBLINGS.
    BringToFront(frame_[i]);
  }
}

void EnginePages::BuildProgress(EngineSheet which, const std::string& name) {
  HWND s = sheet(which);
  ProgressControls& p = progress_[ProgressIndex(which)];
  // The labels start at y 0 and are placed vertically by LayoutProgress; main is 40 high, second
  // and third 22.
  p.main = CreateLabel(s, "lbl" + name + "Main", 0, RECT{40, 0, kWidth - 40, 40}, "", Centred(look_, 20));
  p.second = CreateLabel(s, "lbl" + name + "Second", 0, RECT{40, 0, kWidth - 40, 22}, "", Centred(look_, 10));
  p.third = CreateLabel(s, "lbl" + name + "Third", 0, RECT{40, 0, kWidth - 40, 22}, "", Centred(look_, 10));
  if (which == EngineSheet::kScanning) {
    // The newest devices examined, as lines of one label: it repaints
    // later by itself, so a scan's report never waits for the list.
    LabelStyle list = Centred(look_, 10);
    list.format = DT_LEFT | DT_TOP | DT_NOPREFIX | DT_END_ELLIPSIS;
    p.devices = CreateLabel(s, "lstDevices", 0, RECT{100, 0, kWidth - 100, 150}, "", list);
  }
  // Bar and block share the track's left edge; the 60 px block shows only for indeterminate
  // progress.
  ProgressTrack track = ProgressTrackFor(kWidth);
  ProgressColours colours;
  colours.background = RGB(236, 239, 243);
  colours.fill = kOrange;
  p.bar = CreateImageProgressBar(s, "ProgressBar" + name, RECT{track.left, 0, track.left + track.width, 18}, colours);
  // The bar works in kBarMax steps; ShowProgress converts each report's position into them.
  SetProgressMax(p.bar, kBarMax);
  p.block = CreatePanel(s, "ProgressBlock" + name, RECT{track.left, 0, track.left + kBlockWidth, 18}, "", kOrange);
  ShowWindow(p.block, SW_HIDE);
  if (which == EngineSheet::kScanning) {
    // Cancel is a clickable label with id kCancelScan, so its click arrives in OnCommand. It joins
    // the layout only while cancel_shown is set.
    p.cancel = CreateLabel(s, "btnCancel", kCancelScan, RECT{kWidth / 2 - 80, 0, kWidth / 2 + 80, 28},
                           ReadString("Buttons", "Cancel", "Cancel"), Centred(look_, 12, false, true));
  }
  LayoutProgress(p, false);
}

void EnginePages::LayoutProgress(ProgressControls& p, bool has_third) {
  std::vector<HWND> items = {p.main, p.second};
  if (has_third) items.push_back(p.third);
  if (p.devices) items.push_back(p.devices);
  items.push_back(p.bar);
  if (p.cancel && p.cancel_shown) items.push_back(p.cancel);
  ShowWindow(p.third, has_third ? SW_SHOW : SW_HIDE);
  int used = 0;
  for (HWND w : items) used += Height(w);
  const int count = static_cast<int>(items.size());
  // The free height is shared by the item count and clamped to 0..45. For the update sheet, main
  // 40, second 22 and bar 18 give used 80 over 3 items: 370/3 = 123, clamped to 45, so y starts at
  // (450 - 80 - 90)/2 = 140.
  const int gap = std::min(45, std::max(0, (kHeight - used) / count));
  int y = (kHeight - used - gap * (count - 1)) / 2;
  for (HWND w : items) {
    RECT r;
    GetWindowRect(w, &r);
    // GetWindowRect gives screen coordinates; mapped to the parent, each control keeps its x and
    // only y changes.
    MapWindowPoints(nullptr, GetParent(w), reinterpret_cast<POINT*>(&r), 2);
    SetWindowPos(w, nullptr, r.left, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    // The block follows the bar's new y, offset by its current bounce position.
    if (w == p.bar) SetWindowPos(p.block, nullptr, r.left + p.bounce.x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    y += Height(w) + gap;
  }
}

HWND EnginePages::BuildEnd(EngineSheet which, const std::string& name, const std::string& picture,
                           const std::string& text, int button_id, const std::string& button_picture,
                           const std::string& caption) {
  HWND s = sheet(which);
  int picture_h = 0;
  HWND image = nullptr;
  // A picture name not found still creates the image, but it is laid out as 48 by 48.
  if (!picture.empty()) {
    const Picture* p = FindPicture(picture);
    int w = p ? p->width : 48;
    picture_h = p ? p->height : 48;
    image = CreatePicture(s, "img" + name, 0, (kWidth - w) / 2, 0, picture);
  }
  LabelStyle wrap = Centred(look_, 11);
  wrap.format = DT_CENTER | DT_WORDBREAK | DT_NOPREFIX;
  HWND message = CreateLabel(s, "lbl" + name, 0, RECT{80, 0, kWidth - 80, 66}, text, wrap);
  HWND button = CreateImageButton(s, "btn" + name, button_id, 0, 0, caption);
  SetImageActiveResID(button, button_picture);
  RECT br;
  GetWindowRect(button, &br);
  const int bw = br.right - br.left, bh = br.bottom - br.top;
  // Picture, text and button centred with gaps of a quarter of the free height.
  const int used = picture_h + 66 + bh;
  // The free height is split in four. With a 48 px picture, the 66 px text and a button 29 high,
  // used is 143 and gap is 76: the picture goes at 76, the text at 200, the button at 304.
  const int gap = std::max(0, (kHeight - used) / 4);
  int y = gap;
  if (image) {
    SetWindowPos(image, nullptr, (kWidth - (FindPicture(picture) ? FindPicture(picture)->width : 48)) / 2, y, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER);
    y += picture_h + gap;
  } else {
    // Without a picture the text starts one and a half gaps down.
    y += gap / 2;
  }
  SetWindowPos(message, nullptr, 80, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  y += 66 + gap / 2;
  SetWindowPos(button, nullptr, (kWidth - bw) / 2, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  return message;
}

bool EnginePages::StartScanPage(int spread_seconds) { return model_->btnScanClick(spread_seconds); }

void EnginePages::ShowHistoryPage() { model_->ShowSheet(EngineSheet::kHistoryEmpty); }

void EnginePages::FillAndShowResult() { model_->ShowLatestResult(); }

void EnginePages::ShowInstallEnd(bool success, std::string_view message, EngineSheet back) {
  // A failure keeps its fixed text, and message is ignored then.
  if (success) SetText(success_text_, message);
  model_->ShowSheet(success ? EngineSheet::kSuccess : EngineSheet::kFailedInstall, back);
}

void EnginePages::HideSheets() {
  for (int i = 1; i < 9; ++i) ShowWindow(sheets_[i], SW_HIDE);
}

bool EnginePages::OnCommand(int id) {
  // A false result means the id belongs neither to the result frame nor to these sheets.
  if (result_->OnCommand(id)) return true;
  switch (id) {
    case kCancelScan:
      model_->btnCancelClick();
      return true;
    case kSuccessOk:
      model_->btnSuccessClick();
      return true;
    case kFailedClose:
      model_->btnFailedInstallClick();
      return true;
    case kHistoryScan:
      ShowBusyOverlay();
      // The overlay is shown before the scan starts and removed at once if the start is refused;
      // otherwise it stays up.
      if (!StartScanPage()) HideBusyOverlay();
      return true;
  }
  return false;
}

void EnginePages::ShowSheet(EngineSheet which) {
  // Painting is held during the switch so no half-switched page shows.
  SendMessageW(host_panel_, WM_SETREDRAW, FALSE, 0);
  for (int i = 1; i < 9; ++i) ShowWindow(sheets_[i], i == static_cast<int>(which) ? SW_SHOW : SW_HIDE);
  SendMessageW(host_panel_, WM_SETREDRAW, TRUE, 0);
  // Nothing was painted while redraw was off, so the whole panel, frame and children included, is
  // invalidated and erased.
  RedrawWindow(host_panel_, nullptr, nullptr, RDW_ERASE | RDW_FRAME | RDW_INVALIDATE | RDW_ALLCHILDREN);
  // The main window is told of the switch afterwards, when the hook is set.
  if (host_.show_engine_page) host_.show_engine_page();
}

void EnginePages::ShowProgress(EngineSheet which, const ProgressSheet& progress) {
  const int index = ProgressIndex(which);
  if (index < 0) return;
  ProgressControls& p = progress_[index];
  const std::string* texts[3] = {&progress.main, &progress.second, &progress.third};
  HWND lines[3] = {p.main, p.second, p.third};
  for (int i = 0; i < 3; ++i) {
    // Each line is set only when its text differs from the cached copy, so unchanged reports cause
    // no repaint.
    if (p.shown[i] == *texts[i]) continue;
    p.shown[i] = *texts[i];
    SetText(lines[i], p.shown[i]);
  }
  const bool cancel = p.cancel && progress.cancel_visible;
  if (cancel != p.cancel_shown && p.cancel) ShowWindow(p.cancel, cancel ? SW_SHOW : SW_HIDE);
  p.cancel_shown = cancel;
  // Indeterminate only when no range is known: a report with both a maximum and the flag shows the
  // real position.
  p.indeterminate = progress.indeterminate && progress.maximum <= 0;
  // The scanning sheet shows no bar before its first device.
  const bool bar_visible = progress.maximum > 0 || p.indeterminate || which != EngineSheet::kScanning;
  const int position = progress.maximum > 0 ? ProgressBarWidth(kBarMax, progress.position, progress.maximum) : 0;
  if (bar_visible != p.bar_visible) ShowWindow(p.bar, bar_visible ? SW_SHOW : SW_HIDE);
  p.bar_visible = bar_visible;
  if (position != p.bar_position) {
    // A zero position resets the bar and sets kBarMax again, instead of moving the bar to 0.
    if (position == 0) {
      ResetProgress(p.bar);
      SetProgressMax(p.bar, kBarMax);
    } else {
      SetProgressPosition(p.bar, position);
    }
    p.bar_position = position;
  }
  if (p.indeterminate != p.block_visible) ShowWindow(p.block, p.indeterminate ? SW_SHOW : SW_HIDE);
  p.block_visible = p.indeterminate;
  if (p.indeterminate) {
    // The block is raised over the bar on every indeterminate report, and StartBounce makes this
    // host the animated one.
    BringToFront(p.block);
    StartBounce();
  }
  // Layout depends only on whether the third line and the cancel label show. The two bits give
  // four layouts, and the sheet is laid out again only when the key changes.
  const int layout_key = (progress.third.empty() ? 0 : 1) | (p.cancel_shown ? 2 : 0);
  if (layout_key != p.layout_key) {
    p.layout_key = layout_key;
    LayoutProgress(p, !progress.third.empty());
  }
}

void EnginePages::StartBounce() {
  g_bouncing = this;
  // A thread timer with no window: its ticks reach BounceTick through this thread's message loop,
  // about every 10 ms.
  if (!bounce_timer_) bounce_timer_ = SetTimer(nullptr, 0, kBounceInterval, &EnginePages::BounceTick);
}

void CALLBACK EnginePages::BounceTick(HWND, UINT, UINT_PTR, DWORD) {
  // A static callback with no window, so the host is found through g_bouncing; when it is null,
  // nothing moves.
  EnginePages* self = g_bouncing;
  if (!self) return;
  bool moving = false;
  const ProgressTrack track = ProgressTrackFor(kWidth);
  for (int i = 0; i < 3; ++i) {
    ProgressControls& p = self->progress_[i];
    // Only indeterminate sheets whose block is really visible (its sheet shown too) move; the
    // others stay still.
    if (!p.indeterminate || !IsWindowVisible(p.block)) continue;
    moving = true;
    BounceStep(p.bounce, track.width, kBlockWidth);
    RECT r;
    GetWindowRect(p.bar, &r);
    MapWindowPoints(nullptr, GetParent(p.bar), reinterpret_cast<POINT*>(&r), 2);
    // The block goes to the bar's left plus the bounce offset, at the bar's top, in the parent's
    // coordinates.
    SetWindowPos(p.block, nullptr, r.left + p.bounce.x, r.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  // The timer stops itself once no such sheet is shown.
  if (!moving && self->bounce_timer_) {
    KillTimer(nullptr, self->bounce_timer_);
    self->bounce_timer_ = 0;
  }
}

void EnginePages::ClearDeviceList() {
  devices_.clear();
  // Only the scanning sheet, slot 1, has a device list.
  SetText(progress_[1].devices, "");
}

void EnginePages::AppendDevice(const std::string& name) {
  devices_.push_back(name);
  // The lines that fit, the newest at the bottom.
  while (devices_.size() > kDeviceLines) devices_.pop_front();
  std::string text;
  // The names are joined by newlines, with none after the last.
  for (const std::string& d : devices_) text += (text.empty() ? "" : "\n") + d;
  SetText(progress_[1].devices, text);
}

void EnginePages::ShowInformation(const std::string& text) { ui::ShowInformation(dialogs_, text); }

int EnginePages::Question(const std::string& text, int kind) {
  // The main window's shutting-down state goes to ShowFormQuestion; an unset hook counts as not
  // shutting down.
  return ShowFormQuestion(dialogs_, host_.shutting_down && host_.shutting_down(), text, kind);
}

void EnginePages::ShowBusyOverlay() {
  if (host_.show_overlay) host_.show_overlay();
}

void EnginePages::HideBusyOverlay() {
  if (host_.hide_overlay) host_.hide_overlay();
}

void EnginePages::ShowHomePage() {
  if (host_.show_home) host_.show_home();
}

// Filling the result and the scan summary go straight to the result frame.
size_t EnginePages::FillResult(int& drivers) { return result_->Fill(drivers); }

void EnginePages::SetScanSummary(const std::string& text) { result_->SetSummary(text); }

}  // namespace vx::ui

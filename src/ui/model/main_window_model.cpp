/*
 * Keeps the main window's page, selected tab, busy overlay and shutdown state apart from the
 * window, and decides how it answers tab clicks, close requests, session end and registered
 * messages. page_busy_ blocks tab changes, scans and closing, and shutting_down_, set at session
 * end, suppresses the reboot question.
 */
#include "ui/model/main_window_model.h"

#include "base/text.h"

namespace vx {

std::string_view PageName(MainPage page) {
  switch (page) {
    case MainPage::kHome: return "Panel1";
    case MainPage::kDrivers: return "PanelDrivers";
    case MainPage::kBackup: return "Panel3";
    case MainPage::kSettings: return "Panel5";
    case MainPage::kAbout: return "Panel6";
  }
  return "Panel1";
}

bool MainWindowModel::TabClick(int tab) {
  // Tabs run from 1 to 5 and index kMainTabs from 0.
  if (page_busy_ || tab < 1 || tab > 5) return false;
  selected_tab_ = tab;
  page_ = kMainTabs[tab - 1].page;
  return true;
}

bool MainWindowModel::ShowScanResult() {
  if (page_busy_) return false;
  selected_tab_ = 1;
  page_ = MainPage::kDrivers;
  return true;
}

uint32_t MainWindowModel::CaptionColour(int tab) const {
  return tab == selected_tab_ ? 0x00800000u : 0x00FFFFFFu;
}

// Example: language 0 or 1 gives 10 points on every tab; language 9 gives 8 on tab 1 and 9
// elsewhere; any other language gives 9.
int MainWindowModel::CaptionPoints(int language, int tab) {
  if (language <= 1) return 10;
  if (language == 9 && tab == 1) return 8;
  return 9;
}

bool MainWindowModel::StartScan() {
  if (page_busy_) return false;
  // A scan refuses to start while an overlay already shows; its overlay does not cover the whole
  // window.
  if (!ShowBusyOverlay(false)) return false;
  page_ = MainPage::kDrivers;
  return true;
}

bool MainWindowModel::ShowBusyOverlay(bool whole) {
  if (overlay_visible_) return false;
  overlay_visible_ = true;
  overlay_whole_ = whole;
  return true;
}

void MainWindowModel::HideBusyOverlay() {
  overlay_visible_ = false;
  overlay_whole_ = false;
}

CloseDecision MainWindowModel::OnCloseRequest(const EngineState& engine, bool question_visible) const {
  // An install that is cut off half way leaves a device without a working
  // driver: the window stays until it reached a final stage.
  if (page_busy_ || engine.install_running) return CloseDecision::kRefuse;
  // No reboot question while the session ends or another question is open.
  if (engine.reboot_needed && !shutting_down_ && !question_visible) return CloseDecision::kAskReboot;
  return CloseDecision::kClose;
}

bool MainWindowModel::OnQueryEndSession(const EngineState& engine) {
  if (!engine.install_running) return false;
  shutting_down_ = true;
  return true;
}

MessageAction MainWindowModel::OnRegisteredMessage(std::string_view name, uint64_t wparam) {
  auto is = [&](const RegisteredMessage& m) {
    // Names match without regard to ASCII case, and wparam must match exactly.
    return AsciiLower(name) == AsciiLower(m.name) && wparam == m.wparam;
  };
  if (is(kRestoreMsg)) return MessageAction::kRestore;
  if (is(kStartMsg)) return page_busy_ ? MessageAction::kNone : MessageAction::kStartScan;
  // An uninstall request while busy clears page_busy_ and asks for termination instead of a normal
  // close.
  if (is(kUninstallMsg)) {
    if (!page_busy_) return MessageAction::kClose;
    page_busy_ = false;
    return MessageAction::kTerminate;
  }
  return MessageAction::kNone;
}

// Example: tab strip top 40 and help button at 500 make a caption point of any y below 40 with x
// below 492.
bool IsCaptionPoint(int x, int y, int tab_strip_top, int help_button_left) {
  return y < tab_strip_top && x < help_button_left - 8;
}

}  // namespace vx

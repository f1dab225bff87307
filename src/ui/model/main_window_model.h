// The main window's rules without the window: which page a tab opens,
// when clicks are ignored, when the window may close, what the registered
// messages do, and the busy overlay's state.
#pragma once

#include <cstdint>
#include <string_view>

#include "ui/model/language.h"

namespace vx {

enum class MainPage { kHome, kDrivers, kBackup, kSettings, kAbout };

// The five tab captions (TabLabel1..TabLabel5) and the pages they open.
struct TabSpec {
  TextRef caption;
  MainPage page;
  bool visible;
};
inline constexpr TabSpec kMainTabs[5] = {
    {TextRef{"Actions", "Scan", "Scan"}, MainPage::kHome, true},
    {TextRef{"Actions", "BackupDrivers", "Backup drivers"}, MainPage::kBackup, true},
    {TextRef{"Actions", "DownloadHistory", "Download history"}, MainPage::kDrivers, true},
    {TextRef{"Actions", "Settings", "Settings"}, MainPage::kSettings, true},
    {TextRef{"About", "About", "About"}, MainPage::kAbout, false},
};

// The page panels' names, as the window and the tools call them.
std::string_view PageName(MainPage page);

// What the engine tells the window; the engine facade fills it.
struct EngineState {
  bool install_running = false;
  bool reboot_needed = false;
};

enum class CloseDecision {
  kRefuse,      // a page is busy or an install runs: the window stays
  kAskReboot,   // ask "Would you like to reboot your PC now?", then close
  kClose,
};

enum class MessageAction { kNone, kRestore, kStartScan, kClose, kTerminate };

// The registered messages this window answers, with the only wParam each
// acts on.
struct RegisteredMessage {
  std::string_view name;
  uint32_t wparam;
};
inline constexpr RegisteredMessage kRestoreMsg{"VXRestore", 1026};
inline constexpr RegisteredMessage kUninstallMsg{"VXUninstall", 1027};
inline constexpr RegisteredMessage kStartMsg{"VXStart", 1030};

// Private message the window posts itself when shown (start-up work).
inline constexpr uint32_t kStartUpMessage = 1025;
// Private message the window posts itself after its first paint (work that
// can wait until the window is seen).
inline constexpr uint32_t kAfterFirstPaintMessage = 1040;

class MainWindowModel {
 public:
  // Tab n (1..5): false (nothing changes) while a page is busy.
  bool TabClick(int tab);
  int SelectedTab() const { return selected_tab_; }
  MainPage Page() const { return page_; }
  // Brings a page to the front without a tab (Start Scan, sub-pages).
  void ShowPage(MainPage page) { page_ = page; }
  // A scan's result page in front without a scan (the developer's Ctrl+R):
  // the Scan tab is the selected one, as after a scan; false (nothing
  // changes) while a page is busy.
  bool ShowScanResult();
  // The caption colour of tab n: navy when selected, white otherwise.
  uint32_t CaptionColour(int tab) const;  // 0x00BBGGRR
  // Tab caption font size: 9 points for languages other than English, 8
  // for the first caption of language 9; else the window's 10.
  static int CaptionPoints(int language, int tab);

  // Start Scan: dims the window; false when the overlay is already shown
  // or a page is busy.
  bool StartScan();
  bool ShowBusyOverlay(bool whole);
  void HideBusyOverlay();
  bool OverlayVisible() const { return overlay_visible_; }
  bool OverlayWhole() const { return overlay_whole_; }

  void SetPageBusy(bool busy) { page_busy_ = busy; }
  bool PageBusy() const { return page_busy_; }
  bool ShuttingDown() const { return shutting_down_; }
  void SetShuttingDown() { shutting_down_ = true; }

  // The Close button, Alt+F4 and a close request from outside.
  CloseDecision OnCloseRequest(const EngineState& engine, bool question_visible) const;
  // Windows asks to end the session: true when an install must be forced
  // to finish (the window then stops the engine before it goes).
  bool OnQueryEndSession(const EngineState& engine);
  // A registered message by name and wParam.
  MessageAction OnRegisteredMessage(std::string_view name, uint64_t wparam);

 private:
  int selected_tab_ = 1;
  MainPage page_ = MainPage::kHome;
  bool page_busy_ = false;
  bool shutting_down_ = false;
  bool overlay_visible_ = false;
  bool overlay_whole_ = false;
};

// The window is dragged by a press above the tab strip and more than 8
// pixels left of the Help button (screen coordinates).
bool IsCaptionPoint(int x, int y, int tab_strip_top, int help_button_left);

}  // namespace vx

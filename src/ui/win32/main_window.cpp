/*
 * Builds and runs the program's frameless main window: title buttons, a strip of five tab labels
 * over tab pictures, five stacked pages and a grey busy overlay. It wires the engine pages,
 * download pages, settings, about and backup views to shared dialogs and a main-thread hand-over.
 * Create must run before Show. Show posts the start-up message, and the first paint posts a chain
 * of messages that builds the backup pages one at a time. WM_COMMAND ids go first to the sub-views
 * and then to this window's own switch. Closing stops the views, threads and engine before the
 * window is destroyed.
 */
#include "ui/win32/main_window.h"

#include <commctrl.h>
#include <shellapi.h>

#include <fstream>
#include <thread>
#include <iterator>

#include "common/ini_file.h"
#include "common/logger.h"
#include "common/settings.h"
#include "common/system_helpers.h"
#include "common/tray_startup.h"
#include "common/window_helpers.h"
#include "engine/package_downloads.h"
#include "platform/platform.h"
#include "telemetry/events.h"
#include "ui/model/about_page.h"
#include "ui/model/computer_model_text.h"
#include "ui/model/language.h"
#include "ui/model/pc_info.h"
#include "ui/model/web_pages.h"
#include "ui/win32/backup_pages.h"
#include "ui/win32/composed_background.h"
#include "ui/win32/controls.h"
#include "ui/win32/debug_trace.h"
#include "ui/win32/gdi.h"
#include "ui/win32/hints.h"
#include "ui/win32/image_button.h"
#include "ui/win32/image_progress_bar.h"
#include "ui/win32/pictures.h"
#include "ui/win32/scan_includes_view.h"

namespace vx::ui {

namespace {

// Registry key under the current user from which Create reads the stored language number.
constexpr char kSettingsKey[] = "SOFTWARE\\Vantrix";
constexpr UINT_PTR kLogTimer = 1;
// One minute between engine log flushes.
constexpr UINT kLogInterval = 60000;
// A download folder changed while a scan or an install runs waits for them:
// their threads read the folder.
constexpr UINT_PTR kDownloadDirTimer = 2;
// While engine workers run, ApplyPendingDownloadDir checks again every second.
constexpr UINT kDownloadDirRetry = 1000;

// Control ids.
enum : int {
  // OnCommand reaches the other three top buttons as kTopButton1 plus 1, 2 and 3, so this order
  // has to match kTopPictures and kTopX.
  kTopButton1 = 11,  // About, Minimize, Close, Help
  kHelpLabel = 15,
  // TabClick gets tab number id - kTabLabel1 + 1, so id 21 is tab 1 and id 25 is tab 5.
  kTabLabel1 = 21,  // .. 25
  kStartScanButton = 31,
  kHomeStatusLink = 41,
  kSettingsLabel1 = 51,  // .. 53
  kAboutLabel1 = 61,     // .. 62
  kFeedbackLink = 63,
  kBackupButton1 = 71,  // .. 73
  kAllWindowsButton = 81,
  kNextTabButton = 82,
};

// The frame: tab strip and pages (the pictures are drawn to match).
constexpr int kTabX = 276, kTabY = 70, kTabW = 504, kTabH = 34;
// kPageW and kPageH are this rectangle's width and height (780-20 and 560-110); the page builders
// lay out children in these page-local sizes.
constexpr RECT kPageRect{20, 110, 780, 560};
constexpr int kPageW = 760, kPageH = 450;
constexpr COLORREF kNavy = RGB(0, 0, 128);
constexpr COLORREF kSubTabBlue = RGB(0, 102, 204);
constexpr COLORREF kHeading = RGB(27, 54, 93);

// Indexed in step with kTopPictures and kTopX: entry i is the hint, picture and left edge of top
// button i.
const TextRef kTopHints[4] = {
    TextRef{"About", "About", "About"},
    TextRef{"Buttons", "Minimize", "Minimize"},
    TextRef{"Buttons", "Close", "Close"},
    TextRef{"Buttons", "Help", "Help"},
};
const char* const kTopPictures[4] = {"button_about", "button_minimize", "button_close", "button_help"};
// Right to left in the title band: Close, Minimize, Help, About.
const int kTopX[4] = {668, 732, 764, 700};

const TextRef kSettingsTabs[3] = {
    TextRef{"Panel5", "General", "General"},
    TextRef{"Panel5", "Internet", "Internet"},
    TextRef{"Panel5", "Schedule", "Schedule"},
};
const TextRef kAboutTabs[2] = {
    TextRef{"Panel5", "General", "General"},
    TextRef{"About", "Support", "Support"},
};

// Bold heading in the heading colour on one line, cut with an ellipsis; 15 points unless a size is
// given.
LabelStyle Heading(int points = 15) {
  LabelStyle s;
  s.points = points;
  s.bold = true;
  s.colour = kHeading;
  s.format = DT_LEFT | DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS;
  return s;
}

LabelStyle Body(UINT format = DT_LEFT | DT_WORDBREAK | DT_NOPREFIX) {
  LabelStyle s;
  s.format = format;
  return s;
}

// White, centred, single-line caption, clickable by default, used over the tab pictures.
LabelStyle TabCaption(int points, bool clickable = true) {
  LabelStyle s;
  s.points = points;
  s.colour = RGB(255, 255, 255);
  s.format = DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX;
  s.clickable = clickable;
  return s;
}

// Only texts holding "%s" are formatted with the product name; a text like "About" comes back
// unchanged.
std::string WithProduct(const std::string& text) {
  return text.find("%s") != std::string::npos ? FormatText(text, {kProductName}) : text;
}

// A page's header: its title and one hint line.
void PageHeader(HWND page, const std::string& name, const std::string& title, const std::string& hint) {
  // The title sits at y 8..36 and the hint at 36..60, with 24 pixels of margin on both sides of
  // the page.
  CreateLabel(page, name + "Title", 0, RECT{24, 8, kPageW - 24, 36}, title, Heading());
  CreateLabel(page, name + "Hint", 0, RECT{24, 36, kPageW - 24, 60}, hint,
              Body(DT_LEFT | DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS));
}

}  // namespace

// The window owns the engine link for its whole life.
MainWindow::MainWindow(std::unique_ptr<EngineLink> engine) : engine_(std::move(engine)) {}

// The hand-over thread stops before the pages it serves are released. The user data is cleared
// before DestroyWindow, so Proc sends the destroy-time messages to DefWindowProcW and not to this
// half-torn-down object.
MainWindow::~MainWindow() {
  if (main_thread_) main_thread_->Stop();
  download_pages_.reset();
  engine_pages_.reset();
  backup_view_.reset();
  all_windows_.clear();
  dialogs_.reset();
  if (window_) {
    SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
    DestroyWindow(window_);
  }
}

// Returns false if a window class cannot be registered or the window cannot be made; a class that
// is already registered counts as success.
bool MainWindow::Create(const std::string& start_mode) {
  start_mode_ = start_mode;
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = &MainWindow::Proc;
  wc.hInstance = GetModuleHandleW(nullptr);
  // 32512 is the stock arrow cursor (IDC_ARROW).
  wc.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));
  wc.hIcon = LoadIconW(wc.hInstance, MAKEINTRESOURCEW(1));
  wc.hIconSm = wc.hIcon;
  wc.lpszClassName = kMainWindowClass;
  if (!RegisterClassExW(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) return false;
  if (!RegisterControlClasses() || !RegisterImageButtonClass() || !RegisterProgressBarClass() ||
      !RegisterDialogClasses()) {
    return false;
  }

  // 1-2. Title, background and size, centred on the work area.
  const Picture* background = FindPicture("Form1a");
  // Size comes from the background picture, or 800 x 603 without it. Example for a 1920 x 1040
  // work area at 0,0 and 800 x 603: x = (1920-800)/2 = 560, y = (1040-603)/2 = 218.
  int w = background ? background->width : 800, h = background ? background->height : 603;
  RECT work{};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  int x = work.left + (work.right - work.left - w) / 2, y = work.top + (work.bottom - work.top - h) / 2;
  window_ = CreateWindowExW(WS_EX_APPWINDOW, kMainWindowClass, Wide(kProductName).c_str(),
                            WS_POPUP | WS_CLIPCHILDREN | WS_MINIMIZEBOX | WS_SYSMENU, x, y, w, h, nullptr, nullptr,
                            GetModuleHandleW(nullptr), this);
  if (!window_) {
    LogError("TForm1a.CreateForm", "CreateWindowEx fail", {}, GetLastError());
    return false;
  }
  SetControlName(window_, "Form1a");
  SetWindowRgn(window_, CreateRectRgn(0, 0, w, h), FALSE);
  KeepComposedBackground(window_);  // the title strip's picture never changes

  // 3. Registered messages.
  msg_restore_ = RegisterWindowMessageW(L"VXRestore");
  msg_uninstall_ = RegisterWindowMessageW(L"VXUninstall");
  msg_tray_reload_ = RegisterWindowMessageW(L"RUVodoR");
  msg_tray_close_ = RegisterWindowMessageW(L"RUVodoC");
  msg_start_ = RegisterWindowMessageW(L"VXStart");

  // 4. Folders and the engine.
  folders_ = ComputeStartupFolders(kProductName);
  engine_->Start(kProductName, folders_.data_dir, folders_.default_download_dir);
  TraceMark("engine started");

  // 6. The language file, before any text is set.
  Language().Load(folders_.program_dir, RegReadInteger(RegRoot::kCurrentUser, kSettingsKey, "Language"));
  // 7. The uninstall feedback page for the uninstaller.
  WriteUninstallUrl(WebPageList());
  TraceMark("language loaded");

  // 1, 8. Controls and their texts.
  hints_ = std::make_unique<HintSet>(window_);
  BuildTitle();
  BuildPages();
  TraceMark("controls made");
  // 5. PC information for the home page's lines.
  GetPCInfo();
  TraceMark("PC information read");
  // 9. The shared dialogs.
  dialogs_ = std::make_unique<Dialogs>(window_);
  dialogs_->SetShuttingDownSource([this] { return model_.ShuttingDown(); });
  TraceMark("dialogs made");
  // The engine's callbacks arrive through this thread's message queue.
  main_thread_ = std::make_unique<WindowMainThread>();
  EnginePagesHost host;
  host.show_overlay = [this] {
    ShowBusyOverlay(false);
    ShowPage(MainPage::kDrivers);
  };
  host.hide_overlay = [this] { HideBusyOverlay(); };
  host.show_home = [this] { TabClick(1); };
  host.show_engine_page = [this] { ShowPage(MainPage::kDrivers); };
  host.shutting_down = [this] { return model_.ShuttingDown(); };
  host.downloads_running = [this] { return download_pages_ && download_pages_->Busy(); };
  // Copied by value here, so it holds whatever GetPCInfo stored before.
  host.win_version_code = win_version_code_;
  engine_pages_ = std::make_unique<EnginePages>(pages_[static_cast<int>(MainPage::kDrivers)], *dialogs_,
                                                *main_thread_, std::move(host));
  // The update sheet shows the home page's system lines, so system_values_ must already be filled.
  BuildUpdateSheetExtras(engine_pages_->sheet(EngineSheet::kUpdate), kPageW, kPageH, system_values_);
  TraceMark("engine pages made");
  // The rows' pages (history, install sheets) on the engine panel.
  DownloadPagesHooks hooks;
  // The overlay covers the whole window, but the drivers page is raised above it. Returns whether
  // the model allowed the overlay.
  hooks.show_overlay = [this](bool whole) {
    const bool shown = ShowBusyOverlay(whole);
    BringToFront(pages_[static_cast<int>(MainPage::kDrivers)]);  // the engine panel stays usable
    return shown;
  };
  hooks.hide_overlay = [this] { HideBusyOverlay(); };
  hooks.set_page_busy = [this](bool busy) { model_.SetPageBusy(busy); };
  hooks.shutting_down = [this] { return model_.ShuttingDown(); };
  hooks.set_shutting_down = [this] { model_.SetShuttingDown(); };
  hooks.reboot = [] { RebootSystem(); };
  // Needs engine_pages_, so it is built after it; the result page is then pointed back at it.
  download_pages_ = std::make_unique<DownloadPages>(*engine_pages_, *dialogs_, *main_thread_,
                                                    std::move(hooks), Params().base_dir, Params().download_dir);
  // The result page shows the rows of the rows' pages.
  engine_pages_->result().SetRowsHost(download_pages_.get(), [this] { engine_pages_->ShowResultSheet(); });
  TraceMark("rows' pages made");

  // 11. First start and preferences.
  StartupSettingsInput input;
  input.program_dir = folders_.program_dir;
  input.data_dir = folders_.data_dir;
  input.default_backup_dir = folders_.default_backup_dir;
  input.default_download_dir = folders_.default_download_dir;
  // schtasks must not hold the window's first paint: it runs beside it.
  input.set_tray_startup = [dir = folders_.program_dir] {
    std::thread([dir] { SetTrayStartup(true, dir); }).detach();
  };
  Preferences prefs = LoadStartupSettings(input);
  TraceMark("settings loaded");
  // The stored download folder, not only the default, is the engine's.
  SetDownloadDir(prefs.download_dir);
  // The stored proxy serves every request of the run, the start-up events
  // included; downloads and updates take it again when they start.
  ApplyStoredProxySettings();
  SettingsEnvironment settings_env;
  settings_env.program_dir = folders_.program_dir;
  settings_env.default_backup_dir = folders_.default_backup_dir;
  settings_env.default_download_dir = folders_.default_download_dir;
  settings_env.windows_major = StartupWindowsMajor();
  // A changed folder is stored and applied at once if no engine worker runs; otherwise the retry
  // timer applies it later.
  settings_env.download_dir_changed = [this](const std::filesystem::path& dir) {
    pending_download_dir_ = dir;
    ApplyPendingDownloadDir();
  };
  // settings_view_ already exists here because BuildPages made it; only its model arrives now,
  // built from the loaded preferences.
  settings_view_->SetModel(std::make_unique<SettingsPageModel>(SettingsMemoryFrom(prefs), settings_env));
  // The backup tab's pages, over its first page: its eight hidden pages
  // took about a third of the start, so they are made after the first
  // paint, one per message (or all at once when the tab or one of its
  // buttons is used before that).
  make_backup_view_ = [this, backup_dir = FolderText(prefs.backup_dir)] {
    backup_view_ = std::make_unique<BackupPagesView>(
        pages_[static_cast<int>(MainPage::kBackup)], *dialogs_, *main_thread_, kBackupButton1,
        folders_.data_dir / "Devices.ini", backup_dir, [this](bool busy) {
          model_.SetPageBusy(busy);
          SetTabsEnabled(!busy);
        });
  };
  // Show uses this count to decide whether to open a web page.
  app_start_count_ = prefs.app_start;

  // 13. Log timer; "/START" when the program starts with Windows.
  model_.SetPageBusy(false);
  SetTimer(window_, kLogTimer, kLogInterval, nullptr);
  // A program set to start with Windows behaves as if started with kStartParameter, so OnStartUp
  // begins a scan.
  if (prefs.start_with_windows) start_mode_ = std::string(kStartParameter);
  SetStartParameter(start_mode_);
  std::error_code ec;
  // The presence of this marker file enables the Ctrl+R and Ctrl+D key handlers.
  debug_mode_ = std::filesystem::exists(platform::Sys().HostPath("c:\\debug.pc"), ec);
  BuildDiagnostics();
  TraceMark("diagnostics made");
  // The home page is selected while the window is still hidden; Show makes it visible.
  ShowPage(MainPage::kHome);
  return true;
}

void MainWindow::AddHint(HWND control, const std::string& text) {
  if (hints_) hints_->Set(control, text);
}

void MainWindow::BuildTitle() {
  // The button takes its picture's size and keeps its right edge, which moves its left edge.
  // SetWindowPos then puts the left edge back at kTopX without resizing. The same pattern is used
  // for every picture button here.
  for (int i = 0; i < 4; ++i) {
    top_buttons_[i] = CreateImageButton(window_, "TopButton" + std::to_string(i + 1), kTopButton1 + i, kTopX[i], 10);
    SetImageActiveResID(top_buttons_[i], kTopPictures[i]);
    SetWindowPos(top_buttons_[i], nullptr, kTopX[i], 10, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    AddHint(top_buttons_[i], WithProduct(ReadText(kTopHints[i])));
  }
  const Picture* name = FindPicture("program_name");
  int name_h = name ? name->height : 40;
  // The picture is centred vertically in the tab band. With a 40-pixel picture: 70 + (34-40)/2 =
  // 67.
  CreatePicture(window_, "imgProgramName", 0, 24, kTabY + (kTabH - name_h) / 2, "program_name");
  // All five strip pictures lie at the same spot; ShowSelectedTab shows only the selected one.
  for (int i = 0; i < 5; ++i) {
    tabs_[i] = CreatePicture(window_, "Tab" + std::to_string(i + 1), 0, kTabX, kTabY,
                             "tabs_main_" + std::to_string(i + 1));
  }
  int language = LanguageNumber();
  // Labels are 504/4 = 126 wide, starting 126 apart; label 2 spans 402..528.
  int quarter = kTabW / 4;
  for (int i = 0; i < 5; ++i) {
    RECT r{kTabX + i * quarter, kTabY, kTabX + (i + 1) * quarter, kTabY + kTabH};
    tab_labels_[i] = CreateLabel(window_, "TabLabel" + std::to_string(i + 1), kTabLabel1 + i, r,
                                 ReadText(kMainTabs[i].caption),
                                 TabCaption(MainWindowModel::CaptionPoints(language, i + 1)));
    if (!kMainTabs[i].visible) ShowWindow(tab_labels_[i], SW_HIDE);
  }
  LabelStyle link = Body(DT_RIGHT | DT_SINGLELINE | DT_VCENTER);
  link.clickable = true;
  // The label stays hidden, but its id still opens help through OnCommand.
  HWND help = CreateLabel(window_, "HelpLabel", kHelpLabel, RECT{600, 568, 780, 596},
                          "> " + ReadString("Buttons", "Help", "Help"), link);
  ShowWindow(help, SW_HIDE);  // TopButton4 takes its place
}

void MainWindow::BuildPages() {
  struct PageDef {
    MainPage page;
    const char* picture;
  } defs[] = {{MainPage::kHome, "Panel1"},
              {MainPage::kDrivers, "Panel"},
              {MainPage::kBackup, "Panel"},
              {MainPage::kSettings, "Panel5a"},
              {MainPage::kAbout, "Panel"}};
  for (const auto& d : defs) {
    // Every page shares kPageRect and starts hidden; ShowPage shows one page at a time.
    HWND page = CreatePanel(window_, PageName(d.page), kPageRect, d.picture);
    pages_[static_cast<int>(d.page)] = page;
    ShowWindow(page, SW_HIDE);
  }
  BuildHome(pages_[static_cast<int>(MainPage::kHome)]);
  BuildDrivers(pages_[static_cast<int>(MainPage::kDrivers)]);
  BuildBackup(pages_[static_cast<int>(MainPage::kBackup)]);
  BuildSettings(pages_[static_cast<int>(MainPage::kSettings)]);
  BuildAbout(pages_[static_cast<int>(MainPage::kAbout)]);
  // The busy overlay lies over everything but the engine page.
  gray_ = CreatePicture(window_, "imgGray", 0, 0, 0, "", 800, 603);
  ShowWindow(gray_, SW_HIDE);
}

void MainWindow::BuildHome(HWND page) {
  // Languages numbered above 1 get the smaller 13-point heading.
  int large = LanguageNumber() > 1 ? 13 : 15;
  CreateLabel(page, "Panel1Label1", 0, RECT{24, 8, kPageW - 24, 36},
              FormatText(ReadString("Panel1", "Welcome", "Welcome to %s"), {kProductName}), Heading(large));
  CreateLabel(page, "Panel1Label2", 0, RECT{24, 36, kPageW - 24, 60},
              ReadString("Panel1", "Message3", "Click Start Scan to check your PC and other devices for driver updates."),
              Body(DT_LEFT | DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS));
  // Panel1A: no scan has finished yet.
  HWND sub = CreatePanel(page, "Panel1A", RECT{0, 72, 440, 450}, "", RGB(255, 255, 255));
  home_intro_ = sub;
  // The status view and home_intro_ both sit on this page; RefreshHome decides which of them
  // shows.
  home_status_ = BuildHomeStatus(page, kHomeStatusLink);
  CreateLabel(sub, "Panel1ALabel1", 0, RECT{24, 8, 430, 56},
              ReadString("Panel1", "Message1",
                         "Your system has not yet been scanned for driver updates. Click Start Scan now."),
              Body());
  BuildScanIncludes(sub, "Panel1A", 24, 64, 200, 6);
  HWND start = CreateImageButton(sub, "Panel1Button1", kStartScanButton, 24, 240,
                                 ReadString("Buttons", "StartScan", "Start Scan"));
  SetImageActiveResID(start, "StartScan");
  SetWindowPos(start, nullptr, 24, 240, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  SetButtonFont(start, LanguageNumber() > 1 ? 14 : 15, true);
  // The system lines beside the picture.
  system_values_ = BuildSystemLines(page, "Panel1Label", 4, 460, 320, kPageW - 16);
}

// Left empty because EnginePages needs dialogs_ and main_thread_, which exist only later in
// Create.
void MainWindow::BuildDrivers(HWND) {
  // The engine pages fill PanelDrivers once the dialogs exist (Create).
}

void MainWindow::BuildBackup(HWND page) {
  PageHeader(page, "Panel3", ReadString("Actions", "BackupDrivers", "Backup drivers"),
             ReadString("Panel3", "BackupRestore", "Back up the drivers of this PC and restore them when needed"));
  struct Row {
    const char* icon;
    TextRef action, hint;
  } rows[] = {
      {"icon_backup", TextRef{"Panel3", "Action1a", "Back up drivers"},
       TextRef{"Panel3", "Action1b", "Save the drivers installed now into a folder or a ZIP file."}},
      {"icon_restore", TextRef{"Panel3", "Action2a", "Restore drivers"},
       TextRef{"Panel3", "Action2b", "Put back drivers from an earlier backup."}},
      {"icon_delete", TextRef{"Panel3", "Action3a", "Delete backups"},
       TextRef{"Panel3", "Action3b", "Remove backups you no longer need."}},
  };
  for (int i = 0; i < 3; ++i) {
    // Rows are 100 pixels apart (y = 100, 200, 300). The button sits 2 pixels above y and the hint
    // 30 below it.
    int y = 100 + i * 100;
    CreatePicture(page, "Panel3Icon" + std::to_string(i + 1), 0, 40, y, rows[i].icon);
    HWND b = CreateImageButton(page, "Panel3Button" + std::to_string(i + 1), kBackupButton1 + i, 110, y - 2,
                               ReadText(rows[i].action));
    SetImageActiveResID(b, "Button240x28");
    SetWindowPos(b, nullptr, 110, y - 2, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    CreateLabel(page, "Panel3Hint" + std::to_string(i + 1), 0, RECT{110, y + 30, kPageW - 40, y + 54},
                ReadText(rows[i].hint), Body(DT_LEFT | DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS));
  }
}

void MainWindow::BuildSettings(HWND page) {
  PageHeader(page, "Panel5", ReadString("Actions", "Settings", "Settings"),
             ReadString("Panel5", "Panel5Hint", "Customize your settings"));
  for (int i = 0; i < 3; ++i) {
    settings_tabs_[i] = CreatePicture(page, "Panel5Tab" + std::to_string(i + 1), 0, 20, 80,
                                      "tabs_settings_" + std::to_string(i + 1));
  }
  const Picture* strip = FindPicture("tabs_settings_1");
  // Each label takes a third of the strip picture. With the 450 fallback, third = 150, and label 2
  // spans 170..318, leaving a 2-pixel gap.
  int third = (strip ? strip->width : 450) / 3;
  for (int i = 0; i < 3; ++i) {
    LabelStyle s = TabCaption(LanguageNumber() > 1 ? 9 : 10);
    s.colour = kHeading;
    settings_labels_[i] = CreateLabel(page, "Panel5Label" + std::to_string(i + 3), kSettingsLabel1 + i,
                                      RECT{20 + i * third, 80, 20 + (i + 1) * third - 2, 110},
                                      ReadText(kSettingsTabs[i]), s);
  }
  const char* names[] = {"Panel5A", "Panel5B", "Panel5C"};
  for (int i = 0; i < 3; ++i)
    settings_pages_[i] = CreatePanel(page, names[i], RECT{22, 112, 738, 428}, "", RGB(255, 255, 255));
  settings_view_ = std::make_unique<SettingsView>([this] { return dialogs_.get(); }, [this] { TabClick(1); });
  settings_view_->Build(settings_pages_[0], settings_pages_[1], settings_pages_[2]);
  // settings_view_ was just made, so this also fills the first sub-page.
  ShowSettingsSub(0);
}

void MainWindow::BuildAbout(HWND page) {
  PageHeader(page, "Panel6", WithProduct(ReadString("About", "About", "About")),
             ReadString("Panel6", "Panel6Hint", "Product information and support link"));
  for (int i = 0; i < 2; ++i) {
    about_tabs_[i] = CreatePicture(page, "Panel6Tab" + std::to_string(i + 1), 0, 20, 80,
                                   "tabs_about_" + std::to_string(i + 1));
  }
  const Picture* strip = FindPicture("tabs_about_1");
  // With the 300 fallback, half = 150: the labels span 20..168 and 170..318.
  int half = (strip ? strip->width : 300) / 2;
  for (int i = 0; i < 2; ++i) {
    LabelStyle s = TabCaption(LanguageNumber() > 1 ? 9 : 10);
    s.colour = kHeading;
    about_labels_[i] = CreateLabel(page, "Panel6Label" + std::to_string(i + 1), kAboutLabel1 + i,
                                   RECT{20 + i * half, 80, 20 + (i + 1) * half - 2, 110}, ReadText(kAboutTabs[i]), s);
  }
  HWND general = CreatePanel(page, "Panel6A", RECT{20, 110, 740, 430}, "", RGB(255, 255, 255));
  CreatePicture(general, "imgLogoBig", 0, 24, 24, "logo_big");
  CreateLabel(general, "Panel6ALabel1", 0, RECT{176, 28, 700, 60}, kProductName, Heading(18));
  CreateLabel(general, "Panel6ALabel2", 0, RECT{176, 62, 700, 86},
              AboutVersionText(),
              Body(DT_LEFT | DT_SINGLELINE | DT_VCENTER));
  CreateLabel(general, "Panel6ALabel3", 0, RECT{176, 100, 700, 190},
              ReadString("Panel6", "Info1",
                         "We are constantly updating our driver database to ensure that we always have the best "
                         "available drivers."),
              Body());
  about_view_ = std::make_unique<AboutView>([this] { return dialogs_.get(); }, [this] { TabClick(1); });
  about_view_->BuildLinks(general);
  HWND support = CreatePanel(page, "Panel6B", RECT{20, 110, 740, 430}, "", RGB(255, 255, 255));
  CreateLabel(support, "Panel6BLabel1", 0, RECT{24, 24, 696, 72},
              ReadString("Panel6", "Info2",
                         "If you experience any problems with new drivers you download we would like to know about it "
                         "so that we can remove problem drivers from our database and search for better solutions."),
              Body());
  CreateLabel(support, "Panel6BLabel2", 0, RECT{24, 84, 696, 128},
              ReadString("Panel6", "Info3",
                         "If you experience any problems with a driver please use this contact form to send us the "
                         "details:"),
              Body());
  LabelStyle link = Body(DT_LEFT | DT_SINGLELINE | DT_VCENTER);
  link.clickable = true;
  link.colour = kSubTabBlue;
  link.bold = true;
  CreateLabel(support, "Panel6BLink1", kFeedbackLink, RECT{24, 132, 400, 156},
              ReadString("Panel6", "Info4", "Submit feedback"), link);
  // These must be set before ShowAboutSub, which shows and hides them.
  about_pages_[0] = general;
  about_pages_[1] = support;
  ShowAboutSub(0);
}

// Hidden until Ctrl+D in debug mode; the ids kAllWindowsButton and kAllWindowsButton + 1
// (kNextTabButton) go to ShowAllWindows and NextTab.
void MainWindow::BuildDiagnostics() {
  const char* names[] = {"btnAllWindows", "btnNextTab"};
  const char* captions[] = {"All windows", "Next tab"};
  for (int i = 0; i < 2; ++i) {
    debug_buttons_[i] = CreateImageButton(window_, names[i], kAllWindowsButton + i, 20 + i * 150, 568, captions[i]);
    SetImageActiveResID(debug_buttons_[i], "ButtonAction140x28");
    SetWindowPos(debug_buttons_[i], nullptr, 20 + i * 150, 568, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    ShowWindow(debug_buttons_[i], SW_HIDE);
  }
}

// Records the OS facts to PCInfo.ini and keeps the code RecordPcInfo returns. The model text is
// fitted to 145 pixels and the rest goes into the four home lines.
void MainWindow::GetPCInfo() {
  auto& sys = platform::Sys();
  auto version = sys.Version();
  WinVersionInfo info = WinVersionFromOs(version.major, version.minor, version.build);
  PcInfoFacts facts{version.major, version.minor, version.build, sys.IsWindows64() ? 64 : 32};
  win_version_code_ = RecordPcInfo(folders_.data_dir / "PCInfo.ini", facts, info.code);
  std::string model = ReadComputerModelText(folders_.system_dir);
  if (system_values_.size() == 4) {
    hints_->FitLabel(system_values_[0], model, 145);
    SetText(system_values_[1], info.name);
    SetText(system_values_[2], facts.bits == 64 ? "64-bit" : "32-bit");
    SetText(system_values_[3], MemorySizeText(sys.TotalMemory()) + " GB");
  }
}

void MainWindow::Show() {
  // The first start shows the product's welcome page in the browser.
  const std::string page = PageToOpenAtShow(app_start_count_, WebPageList());
  if (!page.empty()) {
    // ShellExecuteW reports failure with a value of 32 or less; the failure is only logged.
    HINSTANCE opened = ShellExecuteW(nullptr, L"open", Wide(page).c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    if (reinterpret_cast<INT_PTR>(opened) <= 32) LogError("TForm1a.FormShow", "ShellExecute fail", page, GetLastError());
    Sleep(500);
  }
  // Queued before the window can be seen, so a click on the shown window
  // (posted after it) never runs before the start-up and is not undone by it.
  PostMessageW(window_, kStartUpMessage, 0, 0);
  BringWindowToFront(reinterpret_cast<platform::WindowId>(window_));
  TraceMark("brought to front");
  // The window's first paint follows from UpdateWindow, which then posts the message that builds
  // the backup pages.
  ShowWindow(window_, SW_SHOW);
  TraceMark("shown");
  UpdateWindow(window_);
  SetForegroundWindow(window_);
}

// Does nothing once the view exists, when no factory was stored, or after closing began.
void MainWindow::MakeBackupView() {
  if (backup_view_ || !make_backup_view_ || closing_) return;
  make_backup_view_();
}

void MainWindow::OnStartUp() {
  // The service's answers must not hold the window, at start-up nor when
  // it closes: the statistics go on a worker of their own that frees
  // itself (and ends with the process).
  std::thread([] {
    SendEvent(kEventStarted);
    SendInstallStat(true, kProgramKindMain);
  }).detach();
  // Selects the home tab before any scan, so a scan started below replaces it with the drivers
  // page.
  TabClick(1);
  BringWindowToFront(reinterpret_cast<platform::WindowId>(window_));
  if (start_mode_ == kStartParameter) {
    UpdateWindow(window_);
    StartScan();
  }
}

// The chosen page is raised and shown, and the rest are hidden. When the overlay is up, the
// drivers page is raised again so it stays above the grey copy.
void MainWindow::ShowPage(MainPage page) {
  model_.ShowPage(page);
  if (page == MainPage::kHome) RefreshHome();
  for (int i = 0; i < 5; ++i) {
    bool front = i == static_cast<int>(page);
    if (front) BringToFront(pages_[i]);
    ShowWindow(pages_[i], front ? SW_SHOW : SW_HIDE);
  }
  if (model_.OverlayVisible() && page == MainPage::kDrivers) BringToFront(pages_[static_cast<int>(page)]);
}

// The selected tab is 1-based, so its picture is tabs_[tab - 1]. The labels are raised afterwards
// so their captions stay above the picture just brought forward.
void MainWindow::ShowSelectedTab() {
  const int tab = model_.SelectedTab();
  for (int i = 0; i < 5; ++i) {
    SetLabelColour(tab_labels_[i], model_.CaptionColour(i + 1));
    ShowWindow(tabs_[i], i == tab - 1 ? SW_SHOW : SW_HIDE);
  }
  BringToFront(tabs_[tab - 1]);
  for (HWND label : tab_labels_) BringToFront(label);
}

// Nothing happens when the model refuses the tab. The backup view is built before Enter runs on
// it. Settings and About reset to their first sub-page. The history page opens before ShowPage
// through engine_pages_ when download pages are missing, and after it through download_pages_
// otherwise.
void MainWindow::TabClick(int tab) {
  if (!model_.TabClick(tab)) return;
  ShowSelectedTab();
  if (tab == 5) SetTabsEnabled(true);
  if (tab == 3 && engine_pages_ && !download_pages_) engine_pages_->ShowHistoryPage();
  if (tab == 2) MakeBackupView();
  if (tab == 2 && backup_view_) backup_view_->Enter();
  if (tab == 4) ShowSettingsSub(0);
  if (tab == 5) ShowAboutSub(0);
  ShowPage(model_.Page());
  if (tab == 3 && download_pages_) download_pages_->ShowHistoryPage();
}

// The active sub-tab caption is blue and the others grey; the labels are raised above the strip
// pictures shown just before.
void MainWindow::ShowSettingsSub(int index) {
  for (int i = 0; i < 3; ++i) {
    ShowWindow(settings_tabs_[i], i == index ? SW_SHOW : SW_HIDE);
    ShowWindow(settings_pages_[i], i == index ? SW_SHOW : SW_HIDE);
    SetLabelColour(settings_labels_[i], i == index ? kSubTabBlue : RGB(70, 70, 70));
    BringToFront(settings_labels_[i]);
  }
  if (settings_view_) settings_view_->Fill(index);
}

void MainWindow::ShowAboutSub(int index) {
  for (int i = 0; i < 2; ++i) {
    ShowWindow(about_tabs_[i], i == index ? SW_SHOW : SW_HIDE);
    ShowWindow(about_pages_[i], i == index ? SW_SHOW : SW_HIDE);
    SetLabelColour(about_labels_[i], i == index ? kSubTabBlue : RGB(70, 70, 70));
    BringToFront(about_labels_[i]);
  }
}

void MainWindow::SetTabsEnabled(bool enabled) {
  for (HWND label : tab_labels_) EnableWindow(label, enabled);
}

// Copies the window's current client area from its DC and darkens it by stretching one dark pixel
// over it with constant alpha 110/255. A white pixel's red becomes 20·110/255 + 255·145/255 ≈ 154.
// The copy is selected out of its DC before being handed to gray_.
void MainWindow::StartScan() {
  if (!model_.StartScan()) return;
  // The dimmed copy of the window lies over the title and the tabs; the
  // engine page comes in front of it.
  RECT rc;
  GetClientRect(window_, &rc);
  HDC screen = GetDC(window_);
  HDC mem = CreateCompatibleDC(screen);
  HBITMAP copy = CreateCompatibleBitmap(screen, rc.right, rc.bottom);
  HGDIOBJ old = SelectObject(mem, copy);
  BitBlt(mem, 0, 0, rc.right, rc.bottom, screen, 0, 0, SRCCOPY);
  HDC shade_dc = CreateCompatibleDC(screen);
  HBITMAP shade = CreateCompatibleBitmap(screen, 1, 1);
  HGDIOBJ old_shade = SelectObject(shade_dc, shade);
  SetPixel(shade_dc, 0, 0, RGB(20, 30, 45));
  BLENDFUNCTION blend{AC_SRC_OVER, 0, 110, 0};
  AlphaBlend(mem, 0, 0, rc.right, rc.bottom, shade_dc, 0, 0, 1, 1, blend);
  SelectObject(shade_dc, old_shade);
  DeleteObject(shade);
  DeleteDC(shade_dc);
  SelectObject(mem, old);
  DeleteDC(mem);
  ReleaseDC(window_, screen);
  SetPictureBitmap(gray_, copy);
  ShowWindow(gray_, SW_SHOW);
  BringToFront(gray_);
  ShowPage(MainPage::kDrivers);
  // A scan cannot start while downloads or an install run: undim again.
  if (!engine_pages_ || !engine_pages_->StartScanPage()) HideBusyOverlay();
}

// When the model declines, gray_ is left as it was and false tells the caller.
bool MainWindow::ShowBusyOverlay(bool whole) {
  if (!model_.ShowBusyOverlay(whole)) return false;
  ShowWindow(gray_, SW_SHOW);
  BringToFront(gray_);
  return true;
}

void MainWindow::HideBusyOverlay() {
  model_.HideBusyOverlay();
  ShowWindow(gray_, SW_HIDE);
}

void MainWindow::ShowHomePage() { ShowPage(MainPage::kHome); }

// With nothing pending this returns at once. While workers run, SetTimer with the same id rearms
// the single retry timer. Once applied, the timer is killed and the pending folder cleared, so
// later ticks do nothing.
void MainWindow::ApplyPendingDownloadDir() {
  if (pending_download_dir_.empty()) return;
  if (engine_->WorkersRunning()) {
    SetTimer(window_, kDownloadDirTimer, kDownloadDirRetry, nullptr);
    return;
  }
  KillTimer(window_, kDownloadDirTimer);
  SetDownloadDir(pending_download_dir_);
  pending_download_dir_.clear();
}

void MainWindow::RefreshHome() { ShowHomeStatus(home_status_, home_intro_, HomePageFor(ReadScanStatistics())); }

// Opens the product-named .chm file in the program folder, or shows an information dialog when it
// is absent.
void MainWindow::Help() {
  auto file = folders_.program_dir / (std::string(kProductName) + ".chm");
  std::error_code ec;
  if (std::filesystem::exists(file, ec)) {
    ShellExecuteW(window_, L"open", file.wstring().c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    return;
  }
  ShowInformation(*dialogs_, ReadString("About", "HelpNotFound", "Help file not found!"));
}

// Opens one of each dialog modeless, filled with sample texts, then lays them out left to right in
// rows. Example: 600-wide windows on a 1920 work area sit at x 0, 600 and 1200; the fourth wraps
// to a new row. The x > left test stops a window wider than the area from wrapping again onto an
// empty row.
void MainWindow::ShowAllWindows() {
  all_windows_.clear();
  for (DialogId id : {DialogId::kInformation, DialogId::kYesNo, DialogId::kOkCancel}) {
    auto d = std::make_unique<FormDialog>(id, window_);
    d->SetText(std::string(DialogSpecOf(id).class_name) + ": " + ReadText(DialogSpecOf(id).title));
    all_windows_.push_back(std::move(d));
  }
  auto wait = std::make_unique<PleaseWaitDialog>(window_);
  wait->SetText(ReadString("Panel3", "Scanning", "Scanning system folder. Please wait...."));
  all_windows_.push_back(std::move(wait));
  auto restore = std::make_unique<RestoreWarningDialog>(window_);
  restore->SetVersions("7", "10");
  all_windows_.push_back(std::move(restore));
  auto details = std::make_unique<DetailsDialog>(window_);
  details->SetKey("HARDWARE\\DESCRIPTION\\System\\BIOS");
  all_windows_.push_back(std::move(details));
  std::string devices;
  // Devices.ini is read as raw bytes; a missing file leaves the report empty.
  std::ifstream in(folders_.data_dir / "Devices.ini", std::ios::binary);
  if (in) devices.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  all_windows_.push_back(std::make_unique<ReportDialog>(window_, devices));
  // Side by side in rows across the work area, so each can be looked at.
  RECT work{};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  int x = work.left, y = work.top, row_height = 0;
  for (auto& d : all_windows_) {
    d->ShowModeless();
    RECT r;
    GetWindowRect(d->window(), &r);
    int w = r.right - r.left, h = r.bottom - r.top;
    if (x > work.left && x + w > work.right) {
      x = work.left;
      y += row_height;
      row_height = 0;
    }
    SetWindowPos(d->window(), nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    x += w;
    row_height = std::max(row_height, h);
  }
}

void MainWindow::NextTab() {
  // Every page and sub-page in turn.
  static const std::pair<MainPage, int> kOrder[] = {
      {MainPage::kHome, -1},    {MainPage::kDrivers, -1}, {MainPage::kBackup, -1}, {MainPage::kSettings, 0},
      {MainPage::kSettings, 1}, {MainPage::kSettings, 2}, {MainPage::kAbout, 0},   {MainPage::kAbout, 1}};
  // Steps through the eight page and sub-page pairs in order, wrapping from the last to the first.
  next_tab_ = (next_tab_ + 1) % static_cast<int>(std::size(kOrder));
  auto [page, sub] = kOrder[next_tab_];
  ShowPage(page);
  if (page == MainPage::kSettings) ShowSettingsSub(sub);
  if (page == MainPage::kAbout) ShowAboutSub(sub);
}

// The settings, about and backup views get the id first, in that order. MakeBackupView runs before
// the backup view is asked, so a backup button used before background building ends builds the
// view at once.
void MainWindow::OnCommand(int id) {
  if (settings_view_ && settings_view_->OnCommand(id)) return;
  if (about_view_ && about_view_->OnCommand(id)) return;
  MakeBackupView();
  if (backup_view_ && backup_view_->OnCommand(id)) return;
  switch (id) {
    case kTopButton1:  // About
      TabClick(5);
      return;
    case kTopButton1 + 1:
      ShowWindow(window_, SW_MINIMIZE);
      return;
    case kTopButton1 + 2:
      // Close is ignored while a page reports busy.
      if (!model_.PageBusy()) PostMessageW(window_, WM_CLOSE, 0, 0);
      return;
    case kTopButton1 + 3:
    case kHelpLabel:
      Help();
      return;
    case kStartScanButton:
      StartScan();
      return;
    case kHomeStatusLink:
      StartScan();
      return;
    case kAllWindowsButton:
      ShowAllWindows();
      return;
    case kNextTabButton:
      NextTab();
      return;
    case kFeedbackLink:
      about_view_->SubmitFeedback(window_, folders_.data_dir, folders_.program_dir);
      return;
  }
  // The engine pages are asked only after the fixed ids; the tab and sub-tab labels come last, by
  // id range.
  if (engine_pages_ && engine_pages_->OnCommand(id)) return;
  if (id >= kTabLabel1 && id < kTabLabel1 + 5) TabClick(id - kTabLabel1 + 1);
  if (id >= kSettingsLabel1 && id < kSettingsLabel1 + 3) ShowSettingsSub(id - kSettingsLabel1);
  if (id >= kAboutLabel1 && id < kAboutLabel1 + 2) ShowAboutSub(id - kAboutLabel1);
}

// closing_ makes a second close request do nothing. After a reboot question the window closes
// whatever the answer. The background views, download pages and hand-over thread stop before the
// engine, and download pages are released before the window is destroyed.
void MainWindow::OnClose() {
  if (closing_) return;
  switch (model_.OnCloseRequest(engine_->State(), dialogs_ && dialogs_->QuestionVisible())) {
    case CloseDecision::kRefuse:
      LogMessage("TForm1a.FormCloseQuery: close refused while busy");
      return;
    case CloseDecision::kAskReboot:
      if (ShowFormQuestion(*dialogs_, model_.ShuttingDown(),
                           ReadString("Panel3", "RebootQuestion", "Would you like to reboot your PC now?"),
                           kQuestionYesNo) == kAnswerYes) {
        RebootSystem();
      }
      break;
    case CloseDecision::kClose:
      break;
  }
  closing_ = true;
  KillTimer(window_, kLogTimer);
  // The engine and its workers end before any window goes; the hand-over
  // first, so no worker's call can reach a window being destroyed.
  all_windows_.clear();
  if (backup_view_) backup_view_->Stop();
  if (download_pages_) download_pages_->Stop();
  if (main_thread_) main_thread_->Stop();
  engine_->Stop();
  download_pages_.reset();
  DestroyWindow(window_);
}

void MainWindow::OnRegistered(UINT msg, WPARAM wp) {
  // A registered id is turned into its message name; any other id gives an empty name for the
  // model.
  std::string_view name = msg == msg_restore_     ? kRestoreMsg.name
                          : msg == msg_start_     ? kStartMsg.name
                          : msg == msg_uninstall_ ? kUninstallMsg.name
                                                  : std::string_view();
  switch (model_.OnRegisteredMessage(name, wp)) {
    case MessageAction::kRestore:
      if (IsIconic(window_)) ShowWindow(window_, SW_RESTORE);
      ShowWindow(window_, SW_SHOW);
      BringWindowToFront(reinterpret_cast<platform::WindowId>(window_));
      break;
    case MessageAction::kStartScan:
      StartScan();
      break;
    case MessageAction::kClose:
      PostMessageW(window_, WM_CLOSE, 0, 0);
      break;
    case MessageAction::kTerminate:
      // ExitProcess does not return, so the next case is never reached from here.
      engine_->Stop();
      ExitProcess(0);
    case MessageAction::kNone:
      break;
  }
}

LRESULT CALLBACK MainWindow::Proc(HWND window, UINT msg, WPARAM wp, LPARAM lp) {
  // The object pointer from lpCreateParams is stored at the first message that carries it, and
  // window_ is set before CreateWindowExW returns, so Handle can use it during creation. Messages
  // before this one have no user data and go to DefWindowProcW.
  if (msg == WM_NCCREATE) {
    auto* self = static_cast<MainWindow*>(reinterpret_cast<CREATESTRUCTW*>(lp)->lpCreateParams);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    self->window_ = window;
  }
  if (msg == WM_NCDESTROY) {
    // The control name, composed background and start-time property are released here; the message
    // still goes on to Handle below.
    ForgetControlName(window);
    ForgetComposedBackground(window);
    RemovePropW(window, L"VxStartMs");
  }
  auto* self = reinterpret_cast<MainWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (!self) return DefWindowProcW(window, msg, wp, lp);
  return self->Handle(msg, wp, lp);
}

LRESULT MainWindow::Handle(UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_ERASEBKGND:
      // Paint covers the client area with the full background picture, so no erase is needed.
      return 1;
    case WM_PAINT: {
      {
        PaintScope paint(window_);
        if (const Picture* p = FindPicture("Form1a")) DrawPicture(paint.dc(), *p, 0, 0);
      }
      // Only the first paint is timed. FILETIME counts 100-nanosecond units, so dividing by 10000
      // gives ms; 25,000,000 units make 2500 ms. A result of 0 is stored as 1, so the property is
      // never a null handle.
      if (!painted_) {
        painted_ = true;
        // Start-up time, from the process's creation to the first paint.
        FILETIME created, exited, kernel, user, now;
        GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user);
        GetSystemTimeAsFileTime(&now);
        auto ticks = [](const FILETIME& t) { return (static_cast<uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime; };
        uint64_t ms = (ticks(now) - ticks(created)) / 10000;
        SetPropW(window_, L"VxStartMs", reinterpret_cast<HANDLE>(static_cast<UINT_PTR>(ms ? ms : 1)));
        LogMessage("TForm1a: painted", std::to_string(ms) + " ms after the process started");
        TraceMark("first paint");
        TraceLogMarks();
        PostMessageW(window_, kAfterFirstPaintMessage, 0, 0);
      }
      return 0;
    }
    case WM_PRINTCLIENT:
      // Draws the background into the DC passed in wp, for callers that ask the window to print
      // itself.
      if (const Picture* p = FindPicture("Form1a")) DrawPicture(reinterpret_cast<HDC>(wp), *p, 0, 0);
      return 0;
    // Screen coordinates are read as signed shorts so monitors left of or above the primary one
    // work. Client points that IsCaptionPoint accepts, given the tab strip's top and the help
    // button's left edge, become caption hits, which lets the frameless window be dragged.
    case WM_NCHITTEST: {
      LRESULT hit = DefWindowProcW(window_, msg, wp, lp);
      if (hit != HTCLIENT) return hit;
      RECT strip, help;
      GetWindowRect(tabs_[0], &strip);
      GetWindowRect(top_buttons_[3], &help);
      int x = static_cast<short>(LOWORD(lp)), y = static_cast<short>(HIWORD(lp));
      return IsCaptionPoint(x, y, strip.top, help.left) ? HTCAPTION : hit;
    }
    case WM_COMMAND:
      // Only button clicks are routed; other notifications are dropped.
      if (HIWORD(wp) == BN_CLICKED) OnCommand(LOWORD(wp));
      return 0;
    case WM_KEYDOWN:
      // Developer aid: the result rows of the latest scan's packages.
      if (wp == 'R' && (GetKeyState(VK_CONTROL) & 0x8000) && debug_mode_ && download_pages_ &&
          model_.ShowScanResult()) {
        ShowSelectedTab();
        ShowPage(MainPage::kDrivers);
        engine_pages_->FillAndShowResult();
      }
      if (wp == 'D' && (GetKeyState(VK_CONTROL) & 0x8000) && debug_mode_) {
        for (HWND b : debug_buttons_) {
          ShowWindow(b, SW_SHOW);
          BringToFront(b);
        }
      }
      return 0;
    case WM_TIMER:
      if (wp == kLogTimer) engine_->FlushLog();
      if (wp == kDownloadDirTimer) ApplyPendingDownloadDir();
      return 0;
    case WM_CLOSE:
      OnClose();
      return 0;
    case WM_QUERYENDSESSION:
      // The session is always allowed to end; an install in progress is only forced to finish.
      if (model_.OnQueryEndSession(engine_->State())) {
        LogMessage("TForm1a.WMQueryEndSession", "Got restart message during installing");
        engine_->ForceFinishInstall();
      }
      return TRUE;
    case WM_ENDSESSION:
      // wp is nonzero only when the session really ends, so the log is flushed and the engine
      // stopped then.
      if (wp) {
        engine_->FlushLog();
        engine_->Stop();
      }
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
  }
  if (msg == kStartUpMessage) {
    OnStartUp();
    return 0;
  }
  if (msg == kAfterFirstPaintMessage) {
    // One of the backup tab's pages per message: input goes between them.
    MakeBackupView();
    if (backup_view_ && !backup_view_->BuildNext()) PostMessageW(window_, kAfterFirstPaintMessage, 0, 0);
    return 0;
  }
  // Only the three registered ids this window stored are handled here; any other message goes to
  // DefWindowProcW.
  if (msg >= 0xC000 && msg <= 0xFFFF && (msg == msg_restore_ || msg == msg_start_ || msg == msg_uninstall_)) {
    OnRegistered(msg, wp);
    return 0;
  }
  return DefWindowProcW(window_, msg, wp, lp);
}

}  // namespace vx::ui

// The settings page's three sub-pages and the About page's links and
// report form as Win32 controls over SettingsPageModel and the About
// model: the views fill the controls from the model, hand Apply and the
// links to it, and show what it answers.
#pragma once

#include <windows.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "ui/model/settings_page.h"
#include "ui/win32/form_parent.h"

namespace vx::ui {

// Control ids of the settings and About views (clicks reach the main
// window, which passes them on).
enum : int { kSettingsViewFirstId = 500, kSettingsViewLastId = 599 };

class SettingsView {
 public:
  // dialogs answers the window's shared dialogs once they exist.
  SettingsView(std::function<Dialogs*()> dialogs, std::function<void()> go_home);
  // Builds the controls of General, Internet and Schedule into their pages.
  void Build(HWND general, HWND internet, HWND schedule);
  void SetModel(std::unique_ptr<SettingsPageModel> model);
  SettingsPageModel* model() const { return model_.get(); }
  // Fills sub-page 0, 1 or 2 from memory, as opening it does.
  void Fill(int sub);
  // True when the id was one of this view's controls.
  bool OnCommand(int id);

 private:
  void Browse(HWND edit);
  void EnableProxyEdits();
  void ShowResult(const ApplyResult& r);

  std::function<Dialogs*()> dialogs_;
  std::function<void()> go_home_;
  std::unique_ptr<SettingsPageModel> model_;
  HWND backup_ = nullptr, download_ = nullptr;
  HWND alert_ = nullptr, reboot_ = nullptr, feedback_ = nullptr, notifications_ = nullptr;
  HWND proxy_ = nullptr, address_ = nullptr, port_ = nullptr, login_ = nullptr, password_ = nullptr;
  HWND downloads_ = nullptr;
  HWND at_startup_ = nullptr, s_enable_ = nullptr, s_time_ = nullptr, s_mode_ = nullptr;
  HWND smart_ = nullptr, smart_mode_ = nullptr;
};

class AboutView {
 public:
  AboutView(std::function<Dialogs*()> dialogs, std::function<void()> go_home);
  // The two links of the General sub-page.
  void BuildLinks(HWND general);
  bool OnCommand(int id);
  // Submit feedback: the report form over the device list, sent through
  // the problem-report code.
  void SubmitFeedback(HWND owner, const std::filesystem::path& data_dir,
                      const std::filesystem::path& program_dir);

 private:
  std::function<Dialogs*()> dialogs_;
  std::function<void()> go_home_;
};

}  // namespace vx::ui

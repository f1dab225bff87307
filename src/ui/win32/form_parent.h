// TFormParent and the program's own dialogs: borderless windows on their
// background picture, a white title in the upper band (the band drags the
// window), image buttons at the bottom, Esc for the default answer. Each
// dialog's window class is its name (TForm3a, TForm3b, ...).
#pragma once

#include <windows.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "ui/model/form_question.h"

namespace vx::ui {

bool RegisterDialogClasses();

class FormDialog {
 public:
  FormDialog(DialogId id, HWND owner);
  virtual ~FormDialog();
  FormDialog(const FormDialog&) = delete;
  FormDialog& operator=(const FormDialog&) = delete;

  HWND window() const { return window_; }
  DialogId id() const { return id_; }
  const DialogSpec& spec() const { return DialogSpecOf(id_); }

  void SetText(std::string_view text);
  std::string Text() const { return text_; }
  // Shows the dialog modally and returns its answer field. A dialog that
  // is already showing is not shown again: that is logged and the default
  // answer returned.
  int ShowModal();
  // Shows without waiting (the diagnostic "All windows", please-wait).
  void ShowModeless();
  void Close(int answer);
  bool Showing() const { return showing_; }
  int Answer() const { return answer_; }

 protected:
  // The dialog's own controls, below the title band; called once.
  virtual void Build();
  virtual void OnShow() {}
  virtual void OnHide() {}
  // A button by its position (0 left, 1 right); true when handled.
  virtual bool OnButton(int index);
  virtual LRESULT Handle(UINT msg, WPARAM wp, LPARAM lp);
  int Width() const;
  int Height() const;
  // The top of the first text line: the drag band lies above it.
  int drag_band_ = 40;
  HWND info_ = nullptr;

 private:
  static LRESULT CALLBACK Proc(HWND window, UINT msg, WPARAM wp, LPARAM lp);
  void Create();
  DialogId id_;
  HWND owner_;
  HWND window_ = nullptr;
  HWND buttons_[2] = {nullptr, nullptr};
  std::string text_;
  int answer_ = 0;
  bool showing_ = false;
  bool modal_ = false;
};

// TForm3c: twelve frames turned every 40 ms by a pacing thread while shown.
class PleaseWaitDialog : public FormDialog {
 public:
  explicit PleaseWaitDialog(HWND owner) : FormDialog(DialogId::kPleaseWait, owner) {}
  ~PleaseWaitDialog() override;

 protected:
  void Build() override;
  void OnShow() override;
  void OnHide() override;
  LRESULT Handle(UINT msg, WPARAM wp, LPARAM lp) override;

 private:
  void StopPacing();
  HWND frames_[12] = {};
  int frame_ = 11;
  std::thread pacer_;
  std::atomic<bool> stop_{false};
};

// TForm3d: the two Windows versions of a restore.
class RestoreWarningDialog : public FormDialog {
 public:
  explicit RestoreWarningDialog(HWND owner) : FormDialog(DialogId::kRestoreWarning, owner) {}
  void SetVersions(std::string current, std::string backup);

 protected:
  void Build() override;
  void OnShow() override;

 private:
  std::string current_, backup_;
  HWND lines_[4] = {};
};

// TForm1b: the values of a device's registry key under HKLM.
class DetailsDialog : public FormDialog {
 public:
  explicit DetailsDialog(HWND owner) : FormDialog(DialogId::kDetails, owner) {}
  void SetKey(std::string key) { key_ = std::move(key); }

 protected:
  void Build() override;
  void OnShow() override;

 private:
  std::string key_;
  HWND grid_ = nullptr;
};

// TForm4c: report a problem with a new driver.
class ReportDialog : public FormDialog {
 public:
  // device_list: "Devices.ini"; its last section is the summary, not a device.
  ReportDialog(HWND owner, const std::string& device_list_text);
  std::string Name() const;
  std::string Email() const;
  std::string Driver() const;
  std::string Comment() const;
  // Send with every field filled: when set, it checks and sends the report
  // itself and answers whether the form closes.
  std::function<bool(ReportDialog&)> on_send;
  void SetControlsEnabled(bool enabled);

 protected:
  void Build() override;
  void OnShow() override;
  bool OnButton(int index) override;

 private:
  std::vector<std::string> drivers_;
  HWND name_ = nullptr, email_ = nullptr, driver_ = nullptr, comment_ = nullptr;
};

// The shared dialogs and ShowFormQuestion's view of them.
class Dialogs : public DialogService {
 public:
  explicit Dialogs(HWND owner);
  bool QuestionVisible() const override;
  std::string VisibleQuestionText() const override;
  int ShowModal(DialogId id, std::string_view text) override;
  bool ShuttingDown() const override { return shutting_down_ && shutting_down_(); }
  // Where the window keeps its "ShuttingDown" flag.
  void SetShuttingDownSource(std::function<bool()> source) { shutting_down_ = std::move(source); }
  FormDialog& information() { return *information_; }
  FormDialog& yes_no() { return *yes_no_; }

 private:
  HWND owner_;
  std::unique_ptr<FormDialog> information_, yes_no_, ok_cancel_;
  std::function<bool()> shutting_down_;
};

// The information dialog with a text, as the pages call it.
void ShowInformation(Dialogs& dialogs, std::string_view text);

}  // namespace vx::ui

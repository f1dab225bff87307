// A page for row tests: holds result rows, answers questions from a script,
// and records what the rows asked of the page, the engine host and the
// window.
#pragma once

#include <algorithm>
#include <deque>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "install/core.h"
#include "ui/model/download_queue.h"
#include "ui/model/form_question.h"
#include "ui/model/result_item.h"
#include "ui/model/row_install.h"

namespace vx::test {

// Every page callback the rows reach is implemented as a recorder: most calls append a short text
// to events, asked or stopped so a test can check them with Saw. The few that must return a value
// use a scripted field or, when one is attached, a real collaborator.
class RowTestHost : public ResultItemHost {
 public:
  // The rows are held by unique_ptr, so a reference returned by Add or a pointer kept in selected
  // stays valid while later rows are appended.
  std::vector<std::unique_ptr<TResultItem>> rows;
  std::filesystem::path download_dir;
  // When set, QueueDownload and StopDownload are forwarded to this queue. When null, QueueDownload
  // returns queue_answer and StopDownload is only recorded.
  DownloadQueue* queue = nullptr;
  // When this is null, StartInstall still records its event but returns false.
  RowInstaller* installer = nullptr;
  bool queue_answer = true;  // without a queue
  bool cancel_requested = false;
  // Each Ask takes one entry from the front. Once the deque is empty, yes/no questions get Yes and
  // all other kinds get OK.
  std::deque<int> answers;  // scripted answers; empty: Yes / OK
  std::vector<std::string> asked;
  std::vector<std::string> events;
  std::vector<std::string> stopped;
  bool busy = false;
  bool dim = false;
  int failed_downloads = 0;
  int update_buttons = 0;
  TResultItem* selected = nullptr;

  TResultItem& Add(RowPackage package, bool history = false) {
    // The third argument alternates with the row count: the first row added gets true, the second
    // false, and so on.
    rows.push_back(std::make_unique<TResultItem>(*this, history, rows.size() % 2 == 0,
                                                 std::move(package)));
    return *rows.back();
  }
  bool Saw(const std::string& event) const {
    return std::find(events.begin(), events.end(), event) != events.end();
  }

  int Ask(std::string_view text, int kind) override {
    asked.emplace_back(text);
    if (answers.empty()) return kind == kQuestionYesNo ? kAnswerYes : kAnswerOk;
    const int a = answers.front();
    answers.pop_front();
    return a;
  }
  bool QueueDownload(TResultItem& row) override {
    events.push_back("queue " + row.Package().package_name);
    // The event is recorded before the queue is asked, so it appears even when queueing is
    // refused.
    return queue ? queue->Queue(row) : queue_answer;
  }
  void StopDownload(std::string_view name) override {
    stopped.emplace_back(name);
    if (queue) queue->Stop(name);
  }
  bool DownloadFileExists(std::string_view name) const override {
    // An empty download_dir makes every file count as absent without touching the file system.
    return !download_dir.empty() && std::filesystem::exists(download_dir / std::string(name));
  }
  bool StartInstall(TResultItem& row) override {
    events.push_back("install " + row.Package().package_name);
    return installer && installer->Start(row);
  }
  bool DeletePackage(std::string_view file_name) override {
    events.push_back("delete " + std::string(file_name));
    // This call really deletes, through the namespace-level vx::DeletePackage. The qualified name
    // is needed because an unqualified call would resolve to this member.
    return vx::DeletePackage(file_name);
  }
  void PackageDeleted(std::string_view name) override {
    events.push_back("deleted " + std::string(name));
    // Only the non-history row with that name is reset: its package state goes to 0 and it
    // recomputes its view.
    if (TResultItem* row = FindRow(name, false)) {
      row->SetPackageState(0);
      row->UpdateState(RowRequest::kRecompute);
    }
  }
  TResultItem* FindRow(std::string_view name, bool history) override {
    // Returns the first row that matches both name and mode, so one package can have a row in each
    // mode.
    for (auto& r : rows)
      if (r->Package().package_name == name && r->HistoryMode() == history) return r.get();
    return nullptr;
  }
  void UpdateButtons() override { ++update_buttons; }
  void RefreshHistory() override { events.push_back("refresh history"); }
  void RowSelected(TResultItem& row) override {
    // Keeps at most one row selected: the previous row is deselected unless it is the same row.
    if (selected && selected != &row) selected->SetSelected(false);
    selected = &row;
  }
  void RowHidden(TResultItem& row) override {
    if (selected == &row) selected = nullptr;
  }
  void CountFailedDownload() override { ++failed_downloads; }
  // dim marks a partial overlay: ShowBusyOverlay(false) sets it true, and ShowBusyOverlay(true)
  // leaves it false.
  void ShowBusyOverlay(bool whole) override { dim = !whole; }
  void HideBusyOverlay() override { dim = false; }
  void SetPageBusy(bool b) override {
    busy = b;
    events.push_back(b ? "busy" : "idle");
  }
  void ShowWaitPage(std::string_view main, std::string_view second, std::string_view third, int position,
                    int max, bool moving) override {
    // All arguments are flattened into "wait main|second|third|pos/max", with "|moving" appended
    // when moving, so one Saw can match the whole call.
    events.push_back("wait " + std::string(main) + "|" + std::string(second) + "|" + std::string(third) +
                     "|" + std::to_string(position) + "/" + std::to_string(max) + (moving ? "|moving" : ""));
  }
  void ShowSuccessPage(std::string_view message, BackSheet back) override {
    events.push_back("success " + std::string(message) + (back == BackSheet::kHistory ? " >history" : " >result"));
  }
  void ShowFailedPage(BackSheet back) override {
    events.push_back(back == BackSheet::kHistory ? "failed >history" : "failed >result");
  }
  void ShowSheet(BackSheet back) override {
    events.push_back(back == BackSheet::kHistory ? "sheet history" : "sheet result");
  }
  bool CancelRequested() const override { return cancel_requested; }
  void SetShuttingDown() override { events.push_back("shutting down"); }
  void RebootWindows() override { events.push_back("reboot"); }
};

// A package with n devices (the first device's connection as given).
inline RowPackage MakePackage(const std::string& name, int devices = 1, bool connected = true,
                              uint8_t state = 0) {
  RowPackage p;
  p.title = "Vendor - " + name;
  p.package_name = name;
  p.file_name = "00ab_" + name;
  p.md5 = "0123456789abcdef0123456789abcdef";
  p.package_state = state;
  p.has_connected_device = connected;
  // Only the first device gets class "MEDIA"; the rest get "Net". Version text counts from zero,
  // so two devices yield "1.0.0" and "1.0.1".
  for (int i = 0; i < devices; ++i) {
    RowDevice d;
    d.name = "Device " + std::to_string(i + 1);
    d.class_name = i == 0 ? "MEDIA" : "Net";
    d.second_text = "1.0." + std::to_string(i);
    d.connected = connected;
    p.devices.push_back(d);
  }
  return p;
}

}  // namespace vx::test

// TfrmResult's list without its window: the order and colours of the rows
// a fill creates, the headline and summary texts, which buttons and links
// UpdateButtons shows, check all / uncheck all, and what "Download
// selected" and "Cancel" decide. A row itself (its states and its
// download) belongs to the row; the list reads what it needs of each row
// as ResultRowFacts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vx {

class TDriversList;

// The light grey of every other row.
inline constexpr uint32_t kRowLightGrey = 0x00F6F6F6;  // 0x00BBGGRR
inline constexpr uint32_t kRowWindowColour = 0xFFFFFFFF; // the system's window colour

// One row a fill creates, in the order they appear from the top.
struct ResultRowPlan {
  size_t list_index = 0;  // index into the result list
  bool light_grey = false;
  bool ticked = false;    // starts ticked when a device of the package is connected
};
// Rows are created in list order, each placed above the ones before, so
// the screen shows the list from its last entry at the top.
std::vector<ResultRowPlan> PlanResultRows(const TDriversList& list);
// The same over the list's size and whether each entry has a connected device.
std::vector<ResultRowPlan> PlanResultRows(const std::vector<bool>& connected);

// What the list reads of each row, top to bottom.
struct ResultRowFacts {
  bool ticked = false;
  bool downloaded = false;   // downloaded or installed: nothing left to fetch
  bool downloading = false;  // queued or fetching
  bool connected = false;    // a device of the package is connected
  int devices = 0;
};

// "Attention! N new driver updates found!" with its point size.
struct Headline {
  std::string text;
  int points = 0;  // 0: the page font + 5; else 13
};
Headline HeadlineFor(int drivers);

struct ButtonsState {
  std::string hint;
  bool rows_install_enabled = true;
  bool remove_overlay = false;
  bool check_links_visible = false;
  bool download_visible = false;
  bool cancel_visible = false;
  bool unchanged = false;             // downloads run: buttons stay as they are
  std::optional<std::string> notice;  // a download failure summary to show
  int headline_right_margin = 0;
};

class ResultFrameModel {
 public:
  ButtonsState UpdateButtons(const std::vector<ResultRowFacts>& rows, const ButtonsState& current);

  // Check all: the rows to tick (connected ones); Uncheck all: none.
  static std::vector<bool> CheckAll(const std::vector<ResultRowFacts>& rows);
  static std::vector<bool> UncheckAll(const std::vector<ResultRowFacts>& rows);

  // Download selected. Without a ticked row that still needs fetching,
  // `refusal` is the text to show; else `question` is the OK/Cancel
  // question and `queue` the rows to queue, top row first.
  struct DownloadPlan {
    std::string refusal;
    std::string question;
    int packages = 0;
    int drivers = 0;
    std::vector<size_t> queue;
  };
  static DownloadPlan PlanDownloadSelected(const std::vector<ResultRowFacts>& rows);
  // After the question was answered OK: the counters of this round.
  void BeginDownloads(int packages);
  // A row's download ended.
  void DownloadEnded(bool ok);

  int FailedDownloads() const { return failed_; }
  int QueuedPackages() const { return queued_; }

 private:
  int failed_ = 0;
  int queued_ = 0;
};

// The question of Cancel on the result page.
std::string CancelAllQuestion();

}  // namespace vx

/*
 * Decides the result list's row order, headline, buttons and download questions from plain per-row
 * facts, without any window. PlanResultRows orders and colours the rows of a fill. UpdateButtons
 * derives the hint and the visible buttons from counts of ticked, unticked and downloading rows,
 * and reports download failures through the failed_ and queued_ counters. The expected order of
 * calls is: PlanDownloadSelected, then BeginDownloads after the user answers OK, then
 * DownloadEnded for each row, with UpdateButtons reporting the failure notice once and clearing
 * failed_.
 */
#include "ui/model/result_frame_model.h"

#include "engine/core_driver_list.h"
#include "ui/model/language.h"

namespace vx {

namespace {

// Every occurrence, as translations may repeat the marker.
std::string ReplaceAll(std::string text, std::string_view marker, const std::string& value) {
  // Each search resumes after the inserted value, so a value that contains the marker is not
  // replaced again. For example, "XX of XX" with "3" gives "3 of 3".
  for (size_t at = text.find(marker); at != std::string::npos; at = text.find(marker, at + value.size()))
    text.replace(at, marker.size(), value);
  return text;
}

}  // namespace

std::vector<ResultRowPlan> PlanResultRows(const TDriversList& list) {
  std::vector<bool> connected;
  // Gathers one flag per entry, in list order, for the overload below.
  for (const auto& entry : list) connected.push_back(entry->HasConnectedDevice());
  return PlanResultRows(connected);
}

std::vector<ResultRowPlan> PlanResultRows(const std::vector<bool>& connected) {
  const size_t n = connected.size();
  std::vector<ResultRowPlan> rows;
  rows.reserve(n);
  // Top of the screen first: the last entry of the list.
  for (size_t k = 0; k < n; ++k) {
    // k = 0 takes the last index. With n = 3, the rows are planned for indices 2, 1, 0.
    const size_t index = n - 1 - k;
    ResultRowPlan r;
    r.list_index = index;
    // Parity is counted from the list's end, so the top row is always light grey. With n = 3,
    // indices 2 and 0 are grey and index 1 is not. An empty list gives no rows.
    r.light_grey = (n - index) % 2 == 1;
    r.ticked = connected[index];
    rows.push_back(r);
  }
  return rows;
}

Headline HeadlineFor(int drivers) {
  Headline h;
  h.text = ReadString("Buttons", "Attention", "Attention") + "! " + std::to_string(drivers) + " " +
           ReadString("Panel2", "UpdatesFound", "new driver updates found!");
  // size() counts bytes, so the headline switches to 13 points once it is longer than 67 bytes;
  // otherwise 0 keeps the page's size.
  h.points = h.text.size() > 67 ? 13 : 0;
  return h;
}

ButtonsState ResultFrameModel::UpdateButtons(const std::vector<ResultRowFacts>& rows,
                                             const ButtonsState& current) {
  int ticked = 0, unticked = 0, active = 0;
  // A row that is downloading counts as active whether or not it is ticked. A downloaded row that
  // is not downloading is counted nowhere.
  for (const ResultRowFacts& r : rows) {
    if (r.downloading) {
      ++active;
    } else if (!r.downloaded) {
      (r.ticked ? ticked : unticked)++;
    }
  }
  // Starting from the current state keeps the button visibilities in the unchanged branch below.
  ButtonsState s = current;
  s.unchanged = false;
  s.notice.reset();
  if (active == 0) {
    s.hint = ReadString("Welcome", "Reason2",
                        "Updated drivers can improve performance, security and stability of your devices");
    s.rows_install_enabled = true;
    s.remove_overlay = true;
  } else {
    s.hint = ReadString("Engine", "HintDownloading", "Please wait while selected drivers are being downloaded...");
    s.rows_install_enabled = false;
    s.remove_overlay = false;
  }
  // Nothing is left to fetch: every download control is hidden and the failure count is forgotten
  // without a notice.
  if (ticked == 0 && unticked == 0 && active == 0) {
    s.download_visible = s.cancel_visible = s.check_links_visible = false;
    failed_ = 0;
  } else if (ticked < active) {
    s.check_links_visible = s.download_visible = false;
    s.cancel_visible = true;
  } else if (active == 0) {
    s.check_links_visible = s.download_visible = true;
    s.cancel_visible = false;
    if (failed_ > 0) {
      // The notice appears on one update only, because failed_ is cleared right after. One failure
      // out of 3 queued gives FailedSome; 3 out of 3, or more failures than queued, gives
      // FailedAll.
      s.notice = failed_ < queued_
                     ? ReadString("Engine", "FailedSome",
                                  "Some drivers failed to download.   Please check your Internet connection and "
                                  "try again.")
                     : ReadString("Engine", "FailedAll",
                                  "Unable to download drivers.  Please check your Internet connection and try "
                                  "again.");
      failed_ = 0;
    }
  } else {
    // Downloads run and at least as many ticked rows wait: the visibilities stay as in current.
    s.unchanged = true;
  }
  // The headline leaves 85 pixels on the right while Download or Cancel is shown.
  s.headline_right_margin = s.download_visible || s.cancel_visible ? 85 : 0;
  return s;
}

std::vector<bool> ResultFrameModel::CheckAll(const std::vector<ResultRowFacts>& rows) {
  std::vector<bool> ticks;
  // The tick follows only whether a device is connected, not whether the row still needs fetching.
  for (const auto& r : rows) ticks.push_back(r.connected);
  return ticks;
}

std::vector<bool> ResultFrameModel::UncheckAll(const std::vector<ResultRowFacts>& rows) {
  return std::vector<bool>(rows.size(), false);
}

ResultFrameModel::DownloadPlan ResultFrameModel::PlanDownloadSelected(const std::vector<ResultRowFacts>& rows) {
  DownloadPlan plan;
  for (size_t i = 0; i < rows.size(); ++i) {
    const ResultRowFacts& r = rows[i];
    // Rows that are unticked, already downloaded or already downloading are left out of both the
    // counts and the queue.
    if (!r.ticked || r.downloaded || r.downloading) continue;
    ++plan.packages;
    plan.drivers += r.devices;
    plan.queue.push_back(i);
  }
  if (plan.packages == 0) {
    plan.refusal = ReadString("Panel4", "SelectDriver", "Please select a driver!");
    plan.queue.clear();
    return plan;
  }
  // The singular text needs exactly one driver in one package. One package with 3 devices uses
  // Message6b with XX = 3 and YY = 1.
  if (plan.drivers == 1 && plan.packages == 1) {
    plan.question = ReadString("Update", "Message6a",
                               "You have selected 1 driver which is contained in 1 driver package. Click OK to "
                               "download.");
  } else {
    plan.question = ReplaceAll(
        ReplaceAll(ReadString("Update", "Message6b",
                              "You have selected XX drivers which are contained in YY driver packages. Click OK "
                              "to download."),
                   "XX", std::to_string(plan.drivers)),
        "YY", std::to_string(plan.packages));
  }
  return plan;
}

void ResultFrameModel::BeginDownloads(int packages) {
  // Each round starts its counters afresh, so the notice only speaks of this round's failures
  // against this round's package count.
  failed_ = 0;
  queued_ = packages;
}

void ResultFrameModel::DownloadEnded(bool ok) {
  if (!ok) ++failed_;
}

std::string CancelAllQuestion() {
  return ReadString("Update", "Message1b", "Are you sure you want to cancel updating your drivers?");
}

}  // namespace vx

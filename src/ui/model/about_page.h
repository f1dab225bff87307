// The About page without its window: the version line, the two links, and
// the report-a-problem flow (internet check, the form's checks, sending
// through the problem-report code, what to show afterwards).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "telemetry/problem_report.h"

namespace vx {

inline constexpr std::string_view kAboutVersion = "4.0";

// "Version: 4.0" in the language of the run.
std::string AboutVersionText();

// The product's pages, build settings.
std::string HomePageAddress();
std::string SupportPageAddress();

// Submit feedback: the form opens only with an internet connection;
// otherwise the text to show instead.
struct FeedbackStart {
  bool open_form = false;
  std::string message;
};
FeedbackStart StartFeedback();

// What the report form entered.
struct ReportForm {
  std::string name, email, driver;
  std::vector<std::string> comment_lines;
};

struct ReportFormResult {
  bool close_form = false;  // sent: the form closes after the message
  bool sent = false;
  std::string message;  // information to show (a refusal or the thanks)
};

// Send in the report form: the first failing check is refused with its
// text and nothing is sent (a comment must be longer than nine characters
// once its lines are joined); a valid report goes out, with the diagnostic
// files when the 7-Zip library lies in program_dir. A failed send keeps the
// form open, so the text typed is not lost.
ReportFormResult SendReportForm(const ReportForm& form, const std::filesystem::path& program_dir);

// The refusal text of a failed check ("" for kOk).
std::string ReportCheckMessage(ReportCheck check);

}  // namespace vx

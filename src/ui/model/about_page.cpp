/*
 * Supplies the About page's texts and runs its report-a-problem flow without window code. Texts
 * come from ReadString with English defaults. SendReportForm builds a ProblemReport from the form,
 * checks it with CheckProblemReport, decides whether to attach diagnostics, calls
 * SendProblemReport and turns its status into the message and flags the form uses.
 */
#include "ui/model/about_page.h"

#include "platform/http.h"
#include "ui/model/language.h"

#ifndef VX_HOME_PAGE
// Both addresses can be replaced at build time by defining these macros.
#define VX_HOME_PAGE "https://www.vantrix.invalid/"
#endif
#ifndef VX_SUPPORT_PAGE
#define VX_SUPPORT_PAGE "https://www.vantrix.invalid/support/"
#endif

namespace vx {

namespace fs = std::filesystem;

std::string AboutVersionText() {
  return ReadString("About", "Version", "Version") + ": " + std::string(kAboutVersion);
}

std::string HomePageAddress() { return VX_HOME_PAGE; }
std::string SupportPageAddress() { return VX_SUPPORT_PAGE; }

FeedbackStart StartFeedback() {
  FeedbackStart start;
  auto state = platform::HttpService().QueryConnectedState();
  // The form opens only when the connection query succeeds and reports kConnected; a failed query
  // counts as offline.
  if (state.ok() && *state == platform::ConnectedState::kConnected) {
    start.open_form = true;
    return start;
  }
  start.message = ReadString("Feedback", "Message1", "Please check Internet connection!");
  return start;
}

std::string ReportCheckMessage(ReportCheck check) {
  // Same checks as ReportCheckText, but the texts come from the Feedback section in the run's
  // language; kOk gives "".
  switch (check) {
    case ReportCheck::kNoName:
      return ReadString("Feedback", "Message4a", "Please specify your name!");
    case ReportCheck::kNoEmail:
      return ReadString("Feedback", "Message4b", "Please specify your email!");
    case ReportCheck::kBadEmail:
      return ReadString("Feedback", "Message4c", "Please specify valid email!");
    case ReportCheck::kNoComment:
      return ReadString("Feedback", "Message4e", "Please write a comment!");
    case ReportCheck::kShortComment:
      return ReadString("Feedback", "Message4d", "Please write a longer comment!");
    case ReportCheck::kOk:
      break;
  }
  return {};
}

ReportFormResult SendReportForm(const ReportForm& form, const fs::path& program_dir) {
  ReportFormResult result;
  ProblemReport report;
  report.name = form.name;
  report.email = form.email;
  report.driver = form.driver;
  // The lines are joined with spaces and trimmed, so the length checked is that of the single
  // joined comment.
  report.comment = JoinCommentLines(form.comment_lines);
  // Checking here gives the localized refusal; SendProblemReport checks again but answers only in
  // English.
  const ReportCheck check = CheckProblemReport(report);
  if (check != ReportCheck::kOk) {
    result.message = ReportCheckMessage(check);
    return result;
  }
  // The archive needs the 7-Zip library, which lies beside the program
  // (the current folder may be anywhere).
  std::error_code ec;
  // With the error_code overload, a failed existence check simply means no attachment.
  report.attach_diagnostics = !program_dir.empty() && fs::exists(program_dir / "7z.dll", ec);
  const ReportOutcome outcome = SendProblemReport(report);
  if (outcome.status == ReportStatus::kSent) {
    result.sent = true;
    result.close_form = true;
    result.message = ReadString("Feedback", "Message5", "This message was sent, thank you!");
    return result;
  }
  if (outcome.status == ReportStatus::kInvalid) {
    // A refusal from SendProblemReport's own check is also shown in localized form.
    result.message = ReportCheckMessage(outcome.check);
    return result;
  }
  // A failed send leaves sent and close_form false, so the form stays open with its text.
  result.message =
      ReadString("Feedback", "Message6", "Your message could not be sent. Please try again later.");
  return result;
}

}  // namespace vx

/*
 * Turns question kinds into dialogs and dialog answers back into message-box numbers.
 * ShowFormQuestion runs its refusal checks, picks the dialog through DialogForQuestion, shows it
 * through the DialogService and converts the answer field through QuestionResult. The file also
 * holds the version line text, the report form's field checks and the display text of registry
 * values.
 */
#include "ui/model/form_question.h"

#include <array>

#include "base/text.h"
#include "common/logger.h"
#include "platform/registry.h"

namespace vx {

namespace {

// An empty key makes TextRef::empty true, which marks a button slot as unused.
constexpr DialogButton kNoButton{{}, "", 0};

// One entry per DialogId. answer_when_shown is also the Esc answer, so kYesNo's 2 equals its No
// button's answer and Esc means No.
constexpr std::array<DialogSpec, 7> kDialogs{{
    {DialogId::kInformation, "TForm3a", TextRef{"Buttons", "Information", "Information"}, "Form3",
     {{TextRef{"Buttons", "OK", "OK"}, "ButtonOkay99x29", 1}, kNoButton}, 0, true},
    {DialogId::kYesNo, "TForm3b", TextRef{"Buttons", "Confirmation", "Confirmation"}, "Form3",
     {{TextRef{"Buttons", "No", "No"}, "ButtonCancel99x29", 2}, {TextRef{"Buttons", "Yes", "Yes"}, "ButtonOkay99x29", 1}},
     2, true},
    {DialogId::kOkCancel, "TForm3e", TextRef{"Buttons", "Confirmation", "Confirmation"}, "Form3",
     {{TextRef{"Buttons", "Cancel", "Cancel"}, "ButtonCancel152x29", 1},
      {TextRef{"Buttons", "OK", "OK"}, "ButtonOkay152x29", 2}},
     1, true},
    {DialogId::kPleaseWait, "TForm3c", TextRef{"Panel3", "PleaseWait", "Please wait"}, "Form3",
     {kNoButton, kNoButton}, 0, false},
    {DialogId::kRestoreWarning, "TForm3d", TextRef{"Buttons", "Attention", "Attention"}, "Form3d",
     {{TextRef{"Buttons", "No", "No"}, "ButtonCancel99x29", 2}, {TextRef{"Buttons", "Yes", "Yes"}, "ButtonOkay99x29", 1}},
     2, false},
    {DialogId::kDetails, "TForm1b", TextRef{"Buttons", "Details", "Details"}, "Form1b",
     {{TextRef{"Buttons", "OK", "OK"}, "ButtonOkay99x29", 1}, kNoButton}, 0, true},
    {DialogId::kReport, "TForm4c", TextRef{"Feedback", "Message2", "Report a problem with a new driver!"}, "Form4",
     {{TextRef{"Buttons", "Cancel", "Cancel"}, "ButtonCancel152x29", 2},
      {TextRef{"Feedback", "Send", "Send"}, "ButtonOkay152x29", 1}},
     0, false},
}};

}  // namespace

const DialogSpec& DialogSpecOf(DialogId id) {
  for (const auto& spec : kDialogs) {
    if (spec.id == id) return spec;
  }
  // An id that is not in the table falls back to the information dialog.
  return kDialogs[0];
}

bool DialogForQuestion(int kind, DialogId& id) {
  switch (kind) {
    case kQuestionOk: id = DialogId::kInformation; return true;
    case kQuestionOkCancel: id = DialogId::kOkCancel; return true;
    case kQuestionYesNo: id = DialogId::kYesNo; return true;
    default: return false;
  }
}

int QuestionResult(int kind, int dialog_answer) {
  switch (kind) {
    case kQuestionOk: return kAnswerOk;
    // In kOkCancel the OK button sets the answer field to 2. Esc or closing leaves
    // answer_when_shown, which is 1, and that gives kAnswerCancel.
    case kQuestionOkCancel: return dialog_answer == 2 ? kAnswerOk : kAnswerCancel;
    // Yes sets 1, which gives kAnswerYes (6); No, Esc and closing leave 2, which gives kAnswerNo
    // (7).
    case kQuestionYesNo: return dialog_answer == 1 ? kAnswerYes : kAnswerNo;
    default: return 0;
  }
}

int ShowFormQuestion(DialogService& dialogs, bool shutting_down, std::string_view text, int kind) {
  // Shutdown is checked first, so neither the "Already showing" log nor a dialog appears while the
  // session is ending.
  if (shutting_down || dialogs.ShuttingDown()) return 0;
  if (dialogs.QuestionVisible()) {
    LogError("ShowFormQuestion", "Already showing",
             "New: " + std::string(text) + ", Current: " + dialogs.VisibleQuestionText());
    return 0;
  }
  DialogId id;
  if (!DialogForQuestion(kind, id)) {
    // Callers treat 0 as "not confirmed"; an unknown kind must not pass as
    // an answer nor end the caller.
    LogError("ShowFormQuestion", "Unknown kind", std::to_string(kind));
    return 0;
  }
  return QuestionResult(kind, dialogs.ShowModal(id, text));
}

std::string WindowsVersionText(std::string_view version) {
  // The text is trimmed first, so " 6 " gives "6 (Windows Vista)".
  std::string v = Trim(version);
  if (v == "5") return "5 (Windows XP)";
  if (v == "6") return "6 (Windows Vista)";
  if (v == "7") return "7 (Windows 7)";
  if (v == "8") return "8 (Windows 8)";
  return "Unknown";
}

std::string_view ReportFormProblem(std::string_view name, std::string_view email,
                                   std::string_view comment) {
  if (Trim(name).empty()) return "Message4a";
  if (Trim(email).empty()) return "Message4b";
  // This only checks that both characters appear somewhere: "a@b" yields Message4c, while "a.b@c"
  // passes.
  if (email.find('@') == std::string_view::npos || email.find('.') == std::string_view::npos) {
    return "Message4c";
  }
  if (Trim(comment).empty()) return "Message4e";
  // An empty result means all four checks passed.
  return {};
}

}  // namespace vx

namespace vx {

std::string RegValueText(const RegValueData& value) {
  switch (value.type) {
    case 1:  // REG_SZ
    case 2:  // REG_EXPAND_SZ
      return platform::DecodeRegString(value.data);
    case 4:  // REG_DWORD
    case 11: {  // REG_QWORD
      uint64_t n = 0;
      // Reads up to eight bytes, lowest first: bytes 2C 01 give 300, and empty data gives "0".
      for (size_t i = 0; i < value.data.size() && i < 8; ++i) {
        n |= static_cast<uint64_t>(static_cast<unsigned char>(value.data[i])) << (8 * i);
      }
      return std::to_string(n);
    }
    case 7: {  // REG_MULTI_SZ
      std::string out;
      for (const auto& item : platform::DecodeRegMultiString(value.data)) {
        // Items are joined with ", ", and an empty list gives an empty string.
        if (!out.empty()) out += ", ";
        out += item;
      }
      return out;
    }
    default: {
      static const char kHex[] = "0123456789ABCDEF";
      std::string out;
      // Each byte becomes two uppercase hex digits, with a space between bytes: bytes 0A FF give
      // "0A FF".
      for (unsigned char c : value.data) {
        if (!out.empty()) out += ' ';
        out += kHex[c >> 4];
        out += kHex[c & 15];
      }
      return out;
    }
  }
}

}  // namespace vx

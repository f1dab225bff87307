// The program's own message dialogs as data: which dialog a question kind
// opens, what its buttons answer, what Esc answers, and the entry point
// ShowFormQuestion over a dialog service the window (or a test) provides.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "ui/model/language.h"

namespace vx {

// Windows message-box numbers, as callers read them.
inline constexpr int kAnswerOk = 1;
inline constexpr int kAnswerCancel = 2;
inline constexpr int kAnswerYes = 6;
inline constexpr int kAnswerNo = 7;

// Question kinds (MB_OK, MB_OKCANCEL, MB_YESNO).
inline constexpr int kQuestionOk = 0;
inline constexpr int kQuestionOkCancel = 1;
inline constexpr int kQuestionYesNo = 4;

enum class DialogId {
  kInformation,   // TForm3a
  kYesNo,         // TForm3b
  kOkCancel,      // TForm3e
  kPleaseWait,    // TForm3c
  kRestoreWarning,// TForm3d
  kDetails,       // TForm1b
  kReport,        // TForm4c
};

struct DialogButton {
  TextRef label;
  std::string_view picture;
  int answer;  // the dialog's answer field after this button
};

struct DialogSpec {
  DialogId id;
  std::string_view class_name;  // window class, also the control name tools see
  TextRef title;
  std::string_view background;  // picture resource
  DialogButton buttons[2];      // left to right; an empty label when unused
  int answer_when_shown;        // also the answer of Esc and of closing the window
  bool esc_closes;
};

const DialogSpec& DialogSpecOf(DialogId id);

// The dialog a question kind opens; false for a kind outside the table.
bool DialogForQuestion(int kind, DialogId& id);

// The message-box number of a dialog's answer field for a question kind.
int QuestionResult(int kind, int dialog_answer);

// What ShowFormQuestion needs of the windows.
class DialogService {
 public:
  virtual ~DialogService() = default;
  // True while the shared information dialog (or any question) is on
  // screen; its text is logged when a second question is refused.
  virtual bool QuestionVisible() const = 0;
  virtual std::string VisibleQuestionText() const = 0;
  // Shows the dialog modally with the text; returns its answer field.
  virtual int ShowModal(DialogId id, std::string_view text) = 0;
  // Windows is ending the session or a reboot was asked for. Kept by the
  // shared dialogs too, so that no caller can forget it and hold a dialog
  // up in front of a session that is ending.
  virtual bool ShuttingDown() const { return false; }
};

// 0 without showing anything when Windows is ending the session or a
// reboot was asked for (the argument or the dialogs say so), when a question is already on screen (logged
// "Already showing"), or for an unknown kind (logged); else the message-box
// number of the answer.
int ShowFormQuestion(DialogService& dialogs, bool shutting_down, std::string_view text, int kind);

// "5 (Windows XP)" ... "8 (Windows 8)", anything else "Unknown".
std::string WindowsVersionText(std::string_view version);

// The report form's checks in order; empty when every field is valid, else
// the language key (section "Feedback") of the first failure.
std::string_view ReportFormProblem(std::string_view name, std::string_view email,
                                   std::string_view comment);

}  // namespace vx

namespace vx {
// The details dialog's row text of a registry value: strings as they are,
// numbers in decimal, lists joined by ", ", other data as hex bytes.
struct RegValueData {
  uint32_t type = 0;
  std::string data;
};
std::string RegValueText(const RegValueData& value);
}  // namespace vx

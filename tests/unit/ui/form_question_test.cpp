/*
 * Tests ShowFormQuestion against a fake DialogService. Each question kind opens its own dialog,
 * and the dialog's answer field is turned into a message box result. The call refuses, returning 0
 * without showing anything, when the program is shutting down, when another question is already
 * visible, or when the kind is unknown, and it logs why. The file also checks how Windows version
 * names are worded, the order in which the report form validates its fields, and how registry
 * values are turned into text.
 */
#include "ui/model/form_question.h"

#include <gtest/gtest.h>

#include <vector>

#include "common/logger.h"
#include "platform/registry.h"
#include "support/test_machine.h"

namespace vx {
namespace {

// Answers every dialog with a fixed answer field and records what it showed.
class FakeDialogs : public DialogService {
 public:
  // Setting visible and visible_text makes the fake look as if another question is already on
  // screen.
  bool visible = false;
  bool shutting_down = false;
  std::string visible_text;
  // This is the raw answer field the dialog leaves behind; ShowFormQuestion must map it to a
  // message box number itself.
  int answer = 0;
  std::vector<DialogId> shown;
  bool QuestionVisible() const override { return visible; }
  std::string VisibleQuestionText() const override { return visible_text; }
  bool ShuttingDown() const override { return shutting_down; }
  int ShowModal(DialogId id, std::string_view) override {
    shown.push_back(id);
    return answer;
  }
};

// The cases fix the mapping: on Ok/Cancel field 2 gives Ok and 1 gives Cancel, while on Yes/No
// field 1 gives Yes and 2 gives No.
TEST(FormQuestionTest, KindsOpenTheirDialogAndMapAnswersToMessageBoxNumbers) {
  struct Case {
    int kind, answer_field;
    DialogId dialog;
    int result;
  } cases[] = {
      {kQuestionOk, 0, DialogId::kInformation, kAnswerOk},
      {kQuestionOkCancel, 2, DialogId::kOkCancel, kAnswerOk},
      {kQuestionOkCancel, 1, DialogId::kOkCancel, kAnswerCancel},
      {kQuestionYesNo, 1, DialogId::kYesNo, kAnswerYes},
      {kQuestionYesNo, 2, DialogId::kYesNo, kAnswerNo},
  };
  for (const auto& c : cases) {
    FakeDialogs dialogs;
    dialogs.answer = c.answer_field;
    EXPECT_EQ(ShowFormQuestion(dialogs, false, "Sure?", c.kind), c.result) << c.kind;
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0], c.dialog);
  }
}

// Because Esc leaves the field at the value it had when shown, Esc on Yes/No reads as No and on
// Ok/Cancel as Cancel.
TEST(FormQuestionTest, EscAnswersTheDefaultOfEachQuestion) {
  // Esc leaves the answer field as it was set when shown.
  EXPECT_EQ(QuestionResult(kQuestionYesNo, DialogSpecOf(DialogId::kYesNo).answer_when_shown), kAnswerNo);
  EXPECT_EQ(QuestionResult(kQuestionOkCancel, DialogSpecOf(DialogId::kOkCancel).answer_when_shown),
            kAnswerCancel);
  EXPECT_TRUE(DialogSpecOf(DialogId::kYesNo).esc_closes);
  EXPECT_TRUE(DialogSpecOf(DialogId::kOkCancel).esc_closes);
  EXPECT_TRUE(DialogSpecOf(DialogId::kInformation).esc_closes);
  // The please-wait dialog is the one kind that Esc does not close.
  EXPECT_FALSE(DialogSpecOf(DialogId::kPleaseWait).esc_closes);
}

class FormQuestionLogTest : public test::MachineFixture {
 protected:
  void SetUp() override {
    MachineFixture::SetUp();
    // The log must be running before BeginLogCapture, so that the refusal messages can be read
    // back.
    StartLog(logs_.path());
  }
  void TearDown() override {
    StopLog();
    MachineFixture::TearDown();
  }
  test::TempDir logs_;
};

TEST_F(FormQuestionLogTest, RefusesWithoutShowingWhenShuttingDownBusyOrUnknown) {
  BeginLogCapture();
  FakeDialogs dialogs;
  dialogs.answer = 1;
  // Passing true as the shutting-down flag refuses even when nothing else blocks the question.
  EXPECT_EQ(ShowFormQuestion(dialogs, true, "Reboot?", kQuestionYesNo), 0);
  dialogs.shutting_down = true;  // a caller that does not pass the flag
  EXPECT_EQ(ShowFormQuestion(dialogs, false, "Some drivers failed", kQuestionOk), 0);
  dialogs.shutting_down = false;
  dialogs.visible = true;
  dialogs.visible_text = "First";
  // With "First" still visible, both a Yes/No and an Ok question are refused, and the log names
  // both texts.
  EXPECT_EQ(ShowFormQuestion(dialogs, false, "Second", kQuestionYesNo), 0);
  EXPECT_EQ(ShowFormQuestion(dialogs, false, "Second", kQuestionOk), 0);
  dialogs.visible = false;
  // Kind 3 matches none of the handled kinds, so it is refused as unknown.
  EXPECT_EQ(ShowFormQuestion(dialogs, false, "Odd", 3), 0);
  // None of the five refused calls may reach ShowModal.
  EXPECT_TRUE(dialogs.shown.empty());
  auto lines = EndLogCapture();
  std::string all;
  for (const auto& l : lines) all += l + "\n";
  EXPECT_NE(all.find("Already showing"), std::string::npos) << all;
  EXPECT_NE(all.find("New: Second, Current: First"), std::string::npos) << all;
  EXPECT_NE(all.find("ShowFormQuestion"), std::string::npos);
}

TEST(FormQuestionTest, RestoreWarningVersionNames) {
  struct Case {
    const char* version;
    const char* text;
  } cases[] = {{"5", "5 (Windows XP)"}, {"6", "6 (Windows Vista)"}, {"7", "7 (Windows 7)"},
               {"8", "8 (Windows 8)"},  {"10", "Unknown"},          {"", "Unknown"}};
  // Only versions 5 to 8 have names; "10" and the empty string both read "Unknown".
  for (const auto& c : cases) EXPECT_EQ(WindowsVersionText(c.version), c.text) << c.version;
}

TEST(FormQuestionTest, ReportFormChecksFieldsInOrder) {
  struct Case {
    const char *name, *email, *comment, *problem;
  } cases[] = {
      {"", "", "", "Message4a"},
      {"Ann", " ", "x", "Message4b"},
      {"Ann", "ann@example", "x", "Message4c"},
      {"Ann", "ann.example.org", "x", "Message4c"},
      {"Ann", "ann@example.org", "  ", "Message4e"},
      {"Ann", "ann@example.org", "It hangs", ""},
  };
  // Each check returns its message key on the first failure: an empty name gives Message4a even
  // though every field is blank, a blank email gives 4b, a malformed email gives 4c, a blank
  // comment gives 4e, and all valid gives "".
  for (const auto& c : cases) EXPECT_EQ(ReportFormProblem(c.name, c.email, c.comment), c.problem) << c.email;
}

}  // namespace
}  // namespace vx

namespace vx {
namespace {

TEST(FormQuestionTest, RegistryValuesAsText) {
  struct Case {
    uint32_t type;
    std::string data;
    const char* text;
  } cases[] = {
      {1, platform::EncodeRegString("LENOVO"), "LENOVO"},
      {4, platform::EncodeRegDword(1033), "1033"},
      {11, platform::EncodeRegQword(1ull << 33), "8589934592"},
      {7, platform::EncodeRegMultiString({"PCI\\VEN_8086", "PCI\\CC_0300"}), "PCI\\VEN_8086, PCI\\CC_0300"},
      {3, std::string("\x01\xAB", 2), "01 AB"},
  };
  // The types are the standard registry value types: a string as is, a DWORD and a QWORD in
  // decimal (1 << 33 is 8589934592), a multi-string joined with ", ", and binary as spaced
  // uppercase hex bytes.
  for (const auto& c : cases) EXPECT_EQ(RegValueText({c.type, c.data}), c.text) << c.type;
}

}  // namespace
}  // namespace vx

// Hints follow the texts: added once, updated in place, removed when gone;
// a shortened label carries its full text as hint.
#include "ui/model/hints.h"

#include <gtest/gtest.h>

namespace vx {
namespace {

TEST(HintsTest, TheTableSaysWhatTheTooltipMustDo) {
  HintTable hints;
  struct Step {
    uintptr_t control;
    const char* text;
    HintChange change;
  } steps[] = {
      {1, "", HintChange::kNone},      {1, "About", HintChange::kAdd},
      {1, "About", HintChange::kNone}, {1, "Über", HintChange::kUpdate},
      {2, "Close", HintChange::kAdd},  {1, "", HintChange::kRemove},
      {1, "", HintChange::kNone},      {1, "About", HintChange::kAdd},
  };
  for (const Step& s : steps)
    EXPECT_EQ(hints.Set(s.control, s.text), s.change) << s.control << " " << s.text;
  EXPECT_EQ(hints.Get(1), "About");
  EXPECT_EQ(hints.Get(2), "Close");
  EXPECT_EQ(hints.Get(3), "");
  EXPECT_EQ(hints.size(), 2u);
}

TEST(HintsTest, AShortenedLabelHintsItsFullText) {
  auto width = [](std::string_view t) {
    return static_cast<int>(t.size()) * 7;
  };  // 7 pixels a byte
  FittedLabel fits = FitLabelWithHint("LENOVO - 2522WJ8", 145, width);
  EXPECT_EQ(fits.shown, "LENOVO - 2522WJ8");
  EXPECT_EQ(fits.hint, "");
  const std::string text = "Micro-Star International Co., Ltd. - B450 TOMAHAWK MAX (MS-7C02)";
  FittedLabel cut = FitLabelWithHint(text, 145, width);
  EXPECT_EQ(cut.shown, "Micro-Star Intern...");  // 20 bytes of 7 pixels
  EXPECT_EQ(cut.hint, text);
}

}  // namespace
}  // namespace vx

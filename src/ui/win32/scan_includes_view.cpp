/*
 * Builds two groups of static labels: a caption over twelve bulleted kinds of driver laid out in
 * columns, and four bold captions with value labels beside them. BuildSystemLines creates the
 * captions first, measures their text, narrows every caption to the widest one, and only then
 * places the empty value labels, so that every value starts at the same x. BuildUpdateSheetExtras
 * places both groups near the bottom of a sheet and copies the text of the value labels it is
 * given into its own.
 */
#include "ui/win32/scan_includes_view.h"

#include <algorithm>

#include "ui/model/language.h"
#include "ui/win32/controls.h"

namespace vx::ui {

namespace {

// Label style shared by every label here: one line, vertically centred, no ampersand prefix
// handling, and an ellipsis where the text overflows.
LabelStyle Plain(bool bold = false) {
  LabelStyle s;
  s.bold = bold;
  s.format = DT_LEFT | DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS;
  return s;
}

// Height of one line, in pixels, for the caption and for each list item.
constexpr int kLine = 22;

}  // namespace

void BuildScanIncludes(HWND parent, const std::string& prefix, int x, int y, int column_width, int rows_per_column) {
  CreateLabel(parent, prefix + "Label2", 0, RECT{x, y, x + column_width * 2, y + kLine},
              ReadString("Panel1", "ScanIncludes", "Driver scan includes") + ":", Plain(true));
  static const char* const kIncludes[] = {
      "Video drivers",   "Monitor drivers", "USB drivers",      "Sound drivers", "WiFi drivers",
      "Storage drivers", "Windows system drivers", "Printer drivers", "Webcam drivers", "Keyboard drivers",
      "Mouse drivers",   "CD/DVD drivers"};
  // At least one row per column, so the division and modulo below never see zero.
  const int rows = std::max(1, rows_per_column);
  for (int i = 0; i < 12; ++i) {
    // Items fill a column top to bottom before the next one starts: with 4 rows, item index 4
    // lands in column 1, row 0, and the twelve items take three columns.
    const int col = i / rows, row = i % rows;
    // Items are indented 10 pixels and start 6 pixels below the caption line.
    const int left = x + 10 + col * column_width, top = y + kLine + 6 + row * kLine;
    CreateLabel(parent, prefix + "Item" + std::to_string(i + 1), 0, RECT{left, top, left + column_width - 4, top + kLine},
                std::string("\xE2\x80\xA2  ") + kIncludes[i], Plain());
  }
}

std::vector<HWND> BuildSystemLines(HWND parent, const std::string& prefix, int first_number, int x, int y,
                                   int right) {
  const TextRef captions[4] = {
      TextRef{"Panel1", "Computer", "Computer"},
      TextRef{"Panel1", "OS", "Operating system"},
      TextRef{"Panel1", "SystemType", "System type"},
      TextRef{"Panel1", "Memory", "Memory"},
  };
  std::vector<HWND> labels;
  int widest = 0;
  for (int i = 0; i < 4; ++i) {
    RECT r{x, y + i * 24, x + 140, y + 24 + i * 24};
    const std::string text = ReadText(captions[i]) + ":";
    HWND l = CreateLabel(parent, prefix + std::to_string(first_number + i), 0, r, text, Plain(true));
    labels.push_back(l);
    widest = std::max(widest, TextWidth(l, text));
  }
  // The captions end where the widest does; the values start 7 pixels on.
  for (HWND l : labels) {
    RECT r;
    GetWindowRect(l, &r);
    // Only the width changes, to the widest text plus 2; each caption keeps its height and
    // position.
    SetWindowPos(l, nullptr, 0, 0, widest + 2, r.bottom - r.top, SWP_NOMOVE | SWP_NOZORDER);
  }
  std::vector<HWND> values;
  const int value_x = x + widest + 7;
  for (int i = 0; i < 4; ++i) {
    RECT r{value_x, y + i * 24, right, y + 24 + i * 24};
    values.push_back(
        CreateLabel(parent, prefix + std::to_string(first_number + i) + "b", 0, r, "", Plain()));
  }
  return values;
}

void BuildUpdateSheetExtras(HWND sheet, int width, int height, const std::vector<HWND>& home_values) {
  // Below the progress lines, which stay centred in the sheet.
  const int top = height - 132;
  BuildScanIncludes(sheet, "tsUpdateIncludes", 24, top, 160, 4);
  // With 160-pixel columns of 4 rows the twelve items need 480 pixels; the system lines sit 250
  // pixels from the right edge, 20 below the list's top, and end 12 pixels short of it.
  std::vector<HWND> values = BuildSystemLines(sheet, "tsUpdateSystem", 1, width - 250, top + 20, width - 12);
  // Copies only as many values as both vectors hold, once; later changes to the home labels do not
  // reach these.
  for (size_t i = 0; i < values.size() && i < home_values.size(); ++i) SetText(values[i], GetText(home_values[i]));
}

}  // namespace vx::ui

// The "Driver scan includes" list and the system lines (computer, OS,
// system type, memory), as the home page's introduction shows them and
// again on the database update sheet while the first scan waits for it.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace vx::ui {

// The caption and the twelve kinds of driver a scan looks at, in columns
// of rows_per_column lines from (x, y); names are prefix + "Label2" and
// prefix + "Item1".. prefix + "Item12".
void BuildScanIncludes(HWND parent, const std::string& prefix, int x, int y, int column_width, int rows_per_column);

// The four captions at (x, y) with their value labels after the widest
// caption, up to right; names are prefix + number and prefix + number +
// "b", numbered from first_number. The value labels, top first.
std::vector<HWND> BuildSystemLines(HWND parent, const std::string& prefix, int first_number, int x, int y,
                                   int right);

// The update sheet's copy of the list and the system lines; the values are
// taken from the home page's (filled once at start).
void BuildUpdateSheetExtras(HWND sheet, int width, int height, const std::vector<HWND>& home_values);

}  // namespace vx::ui

/*
 * Builds the home page's status box as a hidden panel: a heading, three caption and value rows,
 * and a clickable link label that carries link_id. The handles come back in a HomeStatusBox.
 * ShowHomeStatus fills the values from a HomePageState and swaps the box with the introduction, so
 * it needs a box from BuildHomeStatus first.
 */
#include "ui/win32/home_status.h"

#include <string>

#include "ui/model/language.h"
#include "ui/win32/controls.h"

namespace vx::ui {

namespace {

// A single-line, left-aligned, vertically centred label that ends in an ellipsis when it is too
// long; the default colour is dark grey.
LabelStyle Line(bool bold, COLORREF colour = RGB(70, 70, 70), bool clickable = false) {
  LabelStyle s;
  s.bold = bold;
  s.colour = colour;
  s.clickable = clickable;
  s.format = DT_LEFT | DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS;
  return s;
}

}  // namespace

HomeStatusBox BuildHomeStatus(HWND page, int link_id) {
  HomeStatusBox box;
  // The panel is 440 by 228 pixels, 72 pixels down the page.
  box.panel = CreatePanel(page, "Panel1C", RECT{0, 72, 440, 300}, "", RGB(255, 255, 255));
  LabelStyle heading = Line(true, RGB(27, 54, 93));
  heading.points = 13;
  CreateLabel(box.panel, "Panel1CLabel1", 0, RECT{24, 8, 430, 36},
              ReadString("Panel1", "ComputerStatus", "Computer Status") + " - Vantrix", heading);
  // Some languages have no room for the long caption of the date.
  const int language = LanguageNumber();
  // Language numbers 9, 10 and 13 take the shorter Date caption from Panel2.
  const std::string date_caption = language == 9 || language == 10 || language == 13
                                       ? ReadString("Panel2", "Date", "Date")
                                       : ReadString("Panel1", "LastScan", "Last Scan Date");
  const std::string captions[3] = {date_caption + ":",
                                   ReadString("Panel1", "OutdatedDrivers", "Outdated Drivers") + ":",
                                   ReadString("Panel1", "TotalDrivers", "Total Drivers") + ":"};
  // Pointers into the box let the loop fill the three value fields in row order.
  HWND* values[3] = {&box.last_scan, &box.outdated, &box.total};
  for (int i = 0; i < 3; ++i) {
    // Rows sit at y 48, 76 and 104: captions from x 24 to 200, values from 204 to 430.
    const int y = 48 + i * 28;
    CreateLabel(box.panel, "Panel1CCaption" + std::to_string(i + 1), 0, RECT{24, y, 200, y + 24}, captions[i],
                Line(true));
    *values[i] = CreateLabel(box.panel, "Panel1CValue" + std::to_string(i + 1), 0, RECT{204, y, 430, y + 24}, "",
                             Line(true));
  }
  // The link lies below the third row; as a clickable label it sends link_id to the panel.
  box.link = CreateLabel(box.panel, "Panel1CLink", link_id, RECT{24, 140, 430, 164},
                         ReadString("Panel1", "CheckDownloads", "Check drivers downloads"),
                         Line(false, RGB(0, 102, 204), true));
  // Hidden until ShowHomeStatus decides between it and the introduction.
  ShowWindow(box.panel, SW_HIDE);
  return box;
}

void ShowHomeStatus(const HomeStatusBox& box, HWND intro, const HomePageState& state) {
  // An unbuilt box (null panel) leaves both windows as they are.
  if (!box.panel) return;
  // Without a status box the introduction comes back and the values keep their old text.
  if (!state.status_box) {
    ShowWindow(box.panel, SW_HIDE);
    if (intro) ShowWindow(intro, SW_SHOW);
    return;
  }
  SetText(box.last_scan, state.last_scan);
  SetText(box.outdated, state.outdated);
  // The model's colour value is cast directly to COLORREF (0x00BBGGRR).
  SetLabelColour(box.outdated, static_cast<COLORREF>(state.outdated_colour));
  SetText(box.total, state.total);
  if (intro) ShowWindow(intro, SW_HIDE);
  ShowWindow(box.panel, SW_SHOW);
  BringToFront(box.panel);
}

}  // namespace vx::ui

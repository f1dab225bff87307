// The home page's status box (Panel1C), shown in place of the
// introduction (Panel1A) once a scan has finished: last scan date,
// outdated drivers (red above 0, green at 0), total drivers, and the link
// that starts a scan.
#pragma once

#include <windows.h>

#include "ui/model/main_form_model.h"

namespace vx::ui {

struct HomeStatusBox {
  HWND panel = nullptr;
  HWND last_scan = nullptr, outdated = nullptr, total = nullptr, link = nullptr;
};

// Built beside Panel1A in the home page; link_id is the Start Scan command.
HomeStatusBox BuildHomeStatus(HWND page, int link_id);
// Panel1Enter: fills the box and brings the box or the introduction forward.
void ShowHomeStatus(const HomeStatusBox& box, HWND intro, const HomePageState& state);

}  // namespace vx::ui

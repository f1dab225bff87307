// vxui hint NAME [MS]: hovers the mouse over the control and prints the
// hint its program shows (exit 1: none within MS, default 3000).
#pragma once

#include <windows.h>

int HoverHint(HWND control, int ms);

// A label drawn by the run time itself: its text on the background brush its parent gives
// for WM_CTLCOLORSTATIC, as a static control asks for it. Unlike the system's STATIC, which
// the program's manifest maps to the common controls, it needs no library beyond user32.
// It takes mouse input like a STATIC with SS_NOTIFY.
#pragma once

#include <windows.h>

namespace mv {

inline constexpr wchar_t kPlainLabelClass[] = L"MvPlainLabel";

bool RegisterPlainLabelClass();

}  // namespace mv

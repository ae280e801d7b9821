// The common controls, loaded when first needed rather than linked: the bar is drawn by the
// run time's own classes, so a program that only shows the bar does not map them.
#include <windows.h>
#include <commctrl.h>

#include "runtime/form/form.h"
#include "runtime/form/library.h"

namespace mv {

void StartCommonControls() {
  // The version the program's manifest asks for: comctl32 v6.
  static Library comctl32(L"comctl32.dll");
  static const bool started = [] {
    decltype(&::InitCommonControlsEx) init = nullptr;
    if (!comctl32.Find(&init, "InitCommonControlsEx")) return false;
    INITCOMMONCONTROLSEX icc{sizeof icc, ICC_WIN95_CLASSES | ICC_STANDARD_CLASSES};
    return init(&icc) != FALSE;
  }();
  (void)started;
}

}  // namespace mv

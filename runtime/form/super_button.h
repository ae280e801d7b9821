// A flat button that never takes the focus or activates its window (a standard BUTTON calls
// SetFocus on a click, which would activate a no-activate popup and steal the chat window's
// focus). Pressing and dragging it moves its top-level window instead of clicking.
#pragma once

#include <windows.h>

namespace mv {

inline constexpr wchar_t kSuperButtonClass[] = L"MvSuperButton";

// Colours of a super button: face, a band of band_height pixels at the bottom of the
// top-level window's client area (so a button that reaches the bottom edge continues it),
// and text.
struct SuperButtonLook {
  COLORREF face = RGB(241, 89, 42);
  COLORREF band = RGB(179, 66, 31);
  int band_height = 4;
  COLORREF text = RGB(255, 255, 255);
  COLORREF hot = RGB(246, 120, 80);
};

bool RegisterSuperButtonClass();
void SetSuperButtonLook(HWND button, const SuperButtonLook& look);

// Drag-to-move for a window without a caption: call from the mouse-down, mouse-move and
// mouse-up handlers of any part of it. Returns true from DragUp when the mouse moved far
// enough to count as a drag (then the release is not a click).
void DragDown(HWND capture);
bool DragMove(HWND capture);
bool DragUp(HWND capture);

}  // namespace mv

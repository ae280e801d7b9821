// The program's one button class: a button that never takes the focus or activates its
// window (a standard BUTTON calls SetFocus on a click, which would activate a no-activate
// popup and take the keyboard from the chat window). A press and a release inside it click it
// (BN_CLICKED to its parent). Its font, look and pressed state live in the button's own data.
//
// Two looks: the system's push button (the picture slots' delete buttons), or a flat face in
// the colours of a ButtonLook (the bar's 超级按钮). A button made with kButtonMovesWindow moves
// its top-level window when pressed and dragged, and then does not click.
#pragma once

#include <windows.h>

namespace mv {

inline constexpr wchar_t kButtonClass[] = L"MvButton";
// A style of our own, in the low word of the window style that belongs to the class.
inline constexpr DWORD kButtonMovesWindow = 0x0001;

// The flat look: face, a band of band_height pixels at the bottom of the top-level window's
// client area (so a button that reaches the bottom edge continues it), text, and the face
// while the mouse is over it.
struct ButtonLook {
  COLORREF face = RGB(241, 89, 42);
  COLORREF band = RGB(179, 66, 31);
  int band_height = 4;
  COLORREF text = RGB(255, 255, 255);
  COLORREF hot = RGB(246, 120, 80);
};

bool RegisterButtonClass();
// From now on the button is drawn flat in these colours.
void SetFlatButtonLook(HWND button, const ButtonLook& look);

// Drag-to-move for a window without a caption: call from the mouse-down, mouse-move and
// mouse-up handlers of any part of it. Returns true from DragUp when the mouse moved far
// enough to count as a drag (then the release is not a click).
void DragDown(HWND capture);
bool DragMove(HWND capture);
bool DragUp(HWND capture);

}  // namespace mv

/*
 * Registers a window class for a push button that draws itself, tells its parent of a click with
 * WM_COMMAND and BN_CLICKED, and never activates its window on a click. Its font and pressed state
 * are kept as window properties, which are set on WM_SETFONT and mouse down and removed on
 * release, on capture loss and at WM_NCDESTROY.
 */
#include "ui/slot_button.h"

namespace mv {
namespace {

// A push button that never takes the focus: a standard BUTTON sets the focus on a click,
// which would activate the panel and take the keyboard from the chat window.
LRESULT CALLBACK SlotButtonProc(HWND button, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_MOUSEACTIVATE:
      return MA_NOACTIVATE;
    case WM_SETFONT:
      // The font handle is only stored, and nothing here deletes it.
      SetPropW(button, L"MvFont", reinterpret_cast<HANDLE>(wp));
      if (LOWORD(lp)) InvalidateRect(button, nullptr, TRUE);
      return 0;
    case WM_GETFONT:
      return reinterpret_cast<LRESULT>(GetPropW(button, L"MvFont"));
    case WM_NCDESTROY:
      RemovePropW(button, L"MvFont");
      RemovePropW(button, L"MvPressed");
      break;
    case WM_ERASEBKGND:
      // Erasing is skipped because DrawFrameControl in WM_PAINT fills the whole client area.
      return 1;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(button, &ps);
      RECT rc;
      GetClientRect(button, &rc);
      bool pressed = GetPropW(button, L"MvPressed") != nullptr;
      DrawFrameControl(dc, &rc, DFC_BUTTON, DFCS_BUTTONPUSH | (pressed ? DFCS_PUSHED : 0));
      wchar_t text[16] = {};
      // At most 15 characters are drawn, leaving room in the buffer for the terminator.
      int n = GetWindowTextW(button, text, 16);
      SetBkMode(dc, TRANSPARENT);
      SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
      HGDIOBJ old = SelectObject(dc, reinterpret_cast<HGDIOBJ>(GetPropW(button, L"MvFont")));
      if (pressed) OffsetRect(&rc, 1, 1);
      DrawTextW(dc, text, n, &rc, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
      SelectObject(dc, old);
      EndPaint(button, &ps);
      return 0;
    }
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
      SetPropW(button, L"MvPressed", reinterpret_cast<HANDLE>(1));
      // Capture keeps WM_LBUTTONUP coming here when the mouse is released outside the button.
      SetCapture(button);
      InvalidateRect(button, nullptr, FALSE);
      return 0;
    case WM_LBUTTONUP: {
      bool was_pressed = GetPropW(button, L"MvPressed") != nullptr;
      RemovePropW(button, L"MvPressed");
      if (GetCapture() == button) ReleaseCapture();
      InvalidateRect(button, nullptr, FALSE);
      // The casts to short make a release left of or above the button negative, so PtInRect
      // rejects it.
      POINT pt{static_cast<short>(LOWORD(lp)), static_cast<short>(HIWORD(lp))};
      RECT rc;
      GetClientRect(button, &rc);
      // The press must start here and end inside the button, so dragging off before release sends
      // nothing.
      if (was_pressed && PtInRect(&rc, pt)) {
        SendMessageW(GetParent(button), WM_COMMAND,
                     MAKEWPARAM(GetDlgCtrlID(button), BN_CLICKED),
                     reinterpret_cast<LPARAM>(button));
      }
      return 0;
    }
    case WM_CAPTURECHANGED:
      // Losing capture cancels the press, so a later WM_LBUTTONUP finds no pressed state.
      RemovePropW(button, L"MvPressed");
      InvalidateRect(button, nullptr, FALSE);
      return 0;
    default:
      break;
  }
  return DefWindowProcW(button, msg, wp, lp);
}

}  // namespace

bool RegisterSlotButtonClass() {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = SlotButtonProc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.lpszClassName = kSlotButtonClass;
  // A repeated registration counts as success.
  return RegisterClassExW(&wc) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

}  // namespace mv

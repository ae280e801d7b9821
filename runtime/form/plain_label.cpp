/*
 * Supplies the window procedure and class registration for a label that paints itself. Each paint
 * fills the client area with the brush the parent returns for WM_CTLCOLORSTATIC. It then draws the
 * text word-wrapped in the label's font. The font handle lives in the window's single extra slot:
 * WM_SETFONT stores it and WM_GETFONT returns it.
 */
#include "runtime/form/plain_label.h"

#include <string>

namespace mv {
namespace {

void Paint(HWND label) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(label, &ps);
  RECT rc;
  GetClientRect(label, &rc);
  // The parent's brush and colours, as for a static control; the dialog face without one.
  auto brush = reinterpret_cast<HBRUSH>(SendMessageW(
      GetParent(label), WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc),
      reinterpret_cast<LPARAM>(label)));
  // A parent that does not handle WM_CTLCOLORSTATIC returns zero, hence the fallback brush.
  FillRect(dc, &rc, brush ? brush : GetSysColorBrush(COLOR_BTNFACE));
  int n = GetWindowTextLengthW(label);
  if (n > 0) {
    std::wstring text(static_cast<size_t>(n) + 1, L'\0');
    // n becomes the count actually copied, in case the text changed between the two calls.
    n = GetWindowTextW(label, text.data(), n + 1);
    SetBkMode(dc, TRANSPARENT);
    HGDIOBJ font = reinterpret_cast<HGDIOBJ>(SendMessageW(label, WM_GETFONT, 0, 0));
    HGDIOBJ old = font ? SelectObject(dc, font) : nullptr;
    DrawTextW(dc, text.c_str(), n, &rc, DT_LEFT | DT_WORDBREAK | DT_NOPREFIX);
    if (old) SelectObject(dc, old);
  }
  EndPaint(label, &ps);
}

LRESULT CALLBACK LabelProc(HWND label, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_ERASEBKGND:
      return 1;  // painted whole in WM_PAINT
    case WM_PAINT:
      Paint(label);
      return 0;
    case WM_SETFONT:
      // Slot 0 is the LONG_PTR reserved by cbWndExtra; the handle is only stored, never deleted
      // here.
      SetWindowLongPtrW(label, 0, static_cast<LONG_PTR>(wp));
      if (LOWORD(lp)) InvalidateRect(label, nullptr, TRUE);
      return 0;
    case WM_GETFONT:
      return GetWindowLongPtrW(label, 0);
    case WM_SETTEXT: {
      LRESULT r = DefWindowProcW(label, msg, wp, lp);
      // DefWindowProcW only stores the text, so the label asks for a repaint to show it.
      InvalidateRect(label, nullptr, TRUE);
      return r;
    }
    default:
      return DefWindowProcW(label, msg, wp, lp);
  }
}

}  // namespace

bool RegisterPlainLabelClass() {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = LabelProc;
  wc.cbWndExtra = sizeof(LONG_PTR);  // the font
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.lpszClassName = kPlainLabelClass;
  // A class registered earlier counts as success, so calling this twice is harmless.
  return RegisterClassExW(&wc) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

}  // namespace mv

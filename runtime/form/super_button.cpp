/*
 * Provides a flat custom button class and drag-to-move for windows without a caption. Each button
 * keeps a heap ButtonState in GWLP_USERDATA from WM_NCCREATE to WM_NCDESTROY, holding its colours
 * and its hover and press flags; its font is kept in a window property. Mouse input drives both
 * the look and one drag state shared by the thread. A press captures the mouse through DragDown,
 * and moves go to DragMove. A release ends the drag through DragUp and sends BN_CLICKED to the
 * parent only when there was no drag and the release lands inside the button.
 */
#include "runtime/form/super_button.h"

#include <memory>

#include "runtime/form/handles.h"

namespace mv {
namespace {

// One drag at a time: the window holding the capture, where the cursor and the top-level window
// were at the press, and whether the drag threshold has been crossed.
struct DragState {
  HWND capture = nullptr;
  POINT start_cursor{};
  POINT start_window{};
  bool dragging = false;
};
DragState g_drag;

// hot is set while the mouse is over the button, pressed from the button-down until the release or
// the loss of capture, and tracking while a TME_LEAVE request is pending.
struct ButtonState {
  SuperButtonLook look;
  bool hot = false;
  bool pressed = false;
  bool tracking = false;
};

// Null before WM_NCCREATE and after WM_NCDESTROY, hence the null checks in ButtonProc.
ButtonState* StateOf(HWND hwnd) {
  return reinterpret_cast<ButtonState*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
}

void Paint(HWND hwnd, ButtonState* s) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd, &ps);
  RECT rc;
  GetClientRect(hwnd, &rc);
  // Where the top-level window's bottom band falls inside this button.
  HWND root = GetAncestor(hwnd, GA_ROOT);
  RECT root_client;
  GetClientRect(root, &root_client);
  POINT origin{0, 0};
  MapWindowPoints(hwnd, root, &origin, 1);
  // Example: with a root client area 100 pixels tall, a band of 4 and the button's top at y 90,
  // band_top is 100 - 4 - 90 = 6, so rows 6 and below get the band colour. A button wholly above
  // the band gets band_top at or past rc.bottom and only the face.
  int band_top = root_client.bottom - s->look.band_height - origin.y;
  UniqueGdiObj face(CreateSolidBrush(s->hot ? s->look.hot : s->look.face));
  UniqueGdiObj band(CreateSolidBrush(s->look.band));
  RECT upper = rc;
  // Clamped to 0 when the band begins above the button's top edge.
  if (band_top < upper.bottom) upper.bottom = band_top < 0 ? 0 : band_top;
  FillRect(dc, &upper, static_cast<HBRUSH>(face.get()));
  if (band_top < rc.bottom) {
    RECT lower = rc;
    lower.top = band_top < 0 ? 0 : band_top;
    FillRect(dc, &lower, static_cast<HBRUSH>(band.get()));
  }
  int n = GetWindowTextLengthW(hwnd);
  // One more character than the length, for the zero GetWindowTextW writes.
  std::unique_ptr<wchar_t[]> text(new wchar_t[static_cast<size_t>(n) + 1]);
  GetWindowTextW(hwnd, text.get(), n + 1);
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, s->look.text);
  HGDIOBJ old = SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageW(hwnd, WM_GETFONT, 0, 0)));
  RECT text_rc = rc;
  // While pressed, the text is drawn one pixel right and down.
  if (s->pressed) OffsetRect(&text_rc, 1, 1);
  DrawTextW(dc, text.get(), n, &text_rc, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
  SelectObject(dc, old);
  EndPaint(hwnd, &ps);
}

LRESULT CALLBACK ButtonProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  ButtonState* s = StateOf(hwnd);
  switch (msg) {
    case WM_NCCREATE:
      // break, not return: DefWindowProcW must still handle WM_NCCREATE and return TRUE, or
      // creation fails.
      SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(new ButtonState));
      break;
    case WM_NCDESTROY:
      delete s;
      SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
      break;
    case WM_MOUSEACTIVATE:
      // Clicking the button never activates its top-level window.
      return MA_NOACTIVATE;
    case WM_SETFONT:
      // The font handle is only stored as a property, never deleted here.
      SetPropW(hwnd, L"MvFont", reinterpret_cast<HANDLE>(wp));
      if (LOWORD(lp)) InvalidateRect(hwnd, nullptr, TRUE);
      return 0;
    case WM_GETFONT:
      return reinterpret_cast<LRESULT>(GetPropW(hwnd, L"MvFont"));
    case WM_SETTEXT: {
      LRESULT r = DefWindowProcW(hwnd, msg, wp, lp);
      InvalidateRect(hwnd, nullptr, TRUE);
      return r;
    }
    case WM_ERASEBKGND:
      return 1;
    case WM_PAINT:
      if (s) Paint(hwnd, s);
      return 0;
    case WM_MOUSEMOVE:
      if (s && !s->tracking) {
        TRACKMOUSEEVENT tme{sizeof tme, TME_LEAVE, hwnd, 0};
        // A TME_LEAVE request lasts until one WM_MOUSELEAVE, so it is renewed on the next move. If
        // it fails, tracking stays false and the next move tries again.
        s->tracking = TrackMouseEvent(&tme) != FALSE;
        s->hot = true;
        InvalidateRect(hwnd, nullptr, FALSE);
      }
      // DragMove does nothing unless this button holds the drag and the capture, so plain hovering
      // moves no window.
      DragMove(hwnd);
      return 0;
    case WM_MOUSELEAVE:
      if (s) {
        s->tracking = false;
        s->hot = false;
        InvalidateRect(hwnd, nullptr, FALSE);
      }
      return 0;
    case WM_LBUTTONDOWN:
      if (s) {
        s->pressed = true;
        InvalidateRect(hwnd, nullptr, FALSE);
      }
      DragDown(hwnd);
      return 0;
    case WM_LBUTTONUP: {
      // Read before the capture is released: losing the capture clears the pressed state.
      bool was_pressed = s && s->pressed;
      bool dragged = DragUp(hwnd);
      if (s) {
        s->pressed = false;
        InvalidateRect(hwnd, nullptr, FALSE);
      }
      // Coordinates are signed 16-bit: with the mouse captured, a release left of or above the
      // button gives negative values, which PtInRect rejects.
      POINT pt{static_cast<short>(LOWORD(lp)), static_cast<short>(HIWORD(lp))};
      RECT rc;
      GetClientRect(hwnd, &rc);
      if (was_pressed && !dragged && PtInRect(&rc, pt)) {
        SendMessageW(GetParent(hwnd), WM_COMMAND,
                     MAKEWPARAM(GetDlgCtrlID(hwnd), BN_CLICKED), reinterpret_cast<LPARAM>(hwnd));
      }
      return 0;
    }
    case WM_CAPTURECHANGED:
      if (s) s->pressed = false;
      // A capture taken by another window ends this button's drag, so later moves are ignored.
      if (g_drag.capture == hwnd) g_drag.capture = nullptr;
      return 0;
    default:
      break;
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

}  // namespace

bool RegisterSuperButtonClass() {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = ButtonProc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.hCursor = LoadCursorW(nullptr, IDC_HAND);
  wc.lpszClassName = kSuperButtonClass;
  return RegisterClassExW(&wc) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

// Does nothing for a window that has no ButtonState, such as one of another class.
void SetSuperButtonLook(HWND button, const SuperButtonLook& look) {
  if (ButtonState* s = StateOf(button)) {
    s->look = look;
    InvalidateRect(button, nullptr, TRUE);
  }
}

void DragDown(HWND capture) {
  g_drag.capture = capture;
  g_drag.dragging = false;
  GetCursorPos(&g_drag.start_cursor);
  RECT r;
  // The start position is kept so that each move places the window by the total offset from the
  // press rather than adding up small steps.
  GetWindowRect(GetAncestor(capture, GA_ROOT), &r);
  g_drag.start_window = {r.left, r.top};
  SetCapture(capture);
}

bool DragMove(HWND capture) {
  if (g_drag.capture != capture || GetCapture() != capture) return false;
  POINT now;
  GetCursorPos(&now);
  int dx = now.x - g_drag.start_cursor.x;
  int dy = now.y - g_drag.start_cursor.y;
  // No movement until the cursor has left the system's drag rectangle along either axis; once
  // dragging, every move counts.
  if (!g_drag.dragging && abs(dx) < GetSystemMetrics(SM_CXDRAG) &&
      abs(dy) < GetSystemMetrics(SM_CYDRAG)) {
    return false;
  }
  g_drag.dragging = true;
  // Example: a window that started at (200, 100), with the cursor moved by (15, -3), is placed at
  // (215, 97).
  SetWindowPos(GetAncestor(capture, GA_ROOT), nullptr, g_drag.start_window.x + dx,
               g_drag.start_window.y + dy, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  return true;
}

bool DragUp(HWND capture) {
  // Read before ReleaseCapture, whose WM_CAPTURECHANGED clears g_drag.capture.
  bool dragged = g_drag.capture == capture && g_drag.dragging;
  if (GetCapture() == capture) ReleaseCapture();
  g_drag.capture = nullptr;
  g_drag.dragging = false;
  return dragged;
}

}  // namespace mv

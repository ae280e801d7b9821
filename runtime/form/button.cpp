/*
 * A window class whose procedure keeps one heap ButtonState per window in GWLP_USERDATA; the state
 * is made on WM_NCCREATE and freed on WM_NCDESTROY. A mouse-down takes the capture, either
 * directly or through DragDown when the class style bit asks to move the window. The mouse-up
 * releases it and sends BN_CLICKED to the parent only for a press that began here, did not drag
 * and ended inside. Painting fills the whole button, with either the system frame or the flat face
 * and band, then draws the text over it. The three Drag functions share the single g_drag, so only
 * one drag runs at a time, and DragDown must precede DragMove and DragUp on the same window.
 */
#include "runtime/form/button.h"

#include <cstdlib>
#include <optional>
#include <string>

#include "runtime/form/handles.h"

namespace mv {
namespace {

// start_cursor and start_window are screen positions taken at the press, and capture names the
// window that began the drag; DragMove and DragUp ignore any other window.
struct DragState {
  HWND capture = nullptr;
  POINT start_cursor{};
  POINT start_window{};
  bool dragging = false;
};
DragState g_drag;

struct ButtonState {
  bool moves_window = false;
  std::optional<ButtonLook> flat;  // none: the system's push button
  HFONT font = nullptr;            // borrowed: whoever sets it keeps it alive
  // hot and tracking work together: the first move asks for WM_MOUSELEAVE, and the leave clears
  // both so the next move asks again.
  bool hot = false;
  bool pressed = false;
  bool tracking = false;
};

// Null before WM_NCCREATE and after WM_NCDESTROY; ButtonProc then hands the message straight to
// DefWindowProcW.
ButtonState* StateOf(HWND hwnd) {
  return reinterpret_cast<ButtonState*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
}

// The face of the flat look, with the top-level window's bottom band where it falls inside.
void PaintFlatFace(HWND hwnd, HDC dc, const RECT& rc, const ButtonState& s) {
  const ButtonLook& look = *s.flat;
  HWND root = GetAncestor(hwnd, GA_ROOT);
  RECT root_client;
  GetClientRect(root, &root_client);
  POINT origin{0, 0};
  MapWindowPoints(hwnd, root, &origin, 1);
  // The band's top in this button's client coordinates. For example, a root client height of 300,
  // band_height 4 and a button at root y 280 give 300 - 4 - 280 = 16: rows above 16 get the face,
  // the rest get the band.
  int band_top = root_client.bottom - look.band_height - origin.y;
  UniqueBrush face(CreateSolidBrush(s.hot ? look.hot : look.face));
  UniqueBrush band(CreateSolidBrush(look.band));
  RECT upper = rc;
  // A negative band_top means the whole button lies in the band, so upper becomes empty and lower
  // starts at 0.
  if (band_top < upper.bottom) upper.bottom = band_top < 0 ? 0 : band_top;
  FillRect(dc, &upper, face.get());
  if (band_top < rc.bottom) {
    RECT lower = rc;
    lower.top = band_top < 0 ? 0 : band_top;
    FillRect(dc, &lower, band.get());
  }
}

// WM_ERASEBKGND returns 1, so every pixel is drawn here: the fill or frame covers the client
// rectangle first, and the text goes over it transparently.
void Paint(HWND hwnd, const ButtonState& s) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd, &ps);
  RECT rc;
  GetClientRect(hwnd, &rc);
  if (s.flat) {
    PaintFlatFace(hwnd, dc, rc, s);
  } else {
    DrawFrameControl(dc, &rc, DFC_BUTTON, DFCS_BUTTONPUSH | (s.pressed ? DFCS_PUSHED : 0));
  }
  int n = GetWindowTextLengthW(hwnd);
  std::wstring text(static_cast<size_t>(n) + 1, L'\0');
  // Room for n units plus the terminator; the count actually copied is what DrawTextW draws.
  n = GetWindowTextW(hwnd, text.data(), n + 1);
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, s.flat ? s.flat->text : GetSysColor(COLOR_BTNTEXT));
  HGDIOBJ old = SelectObject(dc, s.font ? s.font : GetStockObject(SYSTEM_FONT));
  RECT text_rc = rc;
  // Pressed text moves one pixel right and down.
  if (s.pressed) OffsetRect(&text_rc, 1, 1);
  DrawTextW(dc, text.c_str(), n, &text_rc, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
  SelectObject(dc, old);
  EndPaint(hwnd, &ps);
}

// Both branches take the capture, so the mouse-up comes here even when the button is released
// outside it.
void Press(HWND hwnd, ButtonState* s) {
  s->pressed = true;
  InvalidateRect(hwnd, nullptr, FALSE);
  if (s->moves_window) {
    DragDown(hwnd);
  } else {
    SetCapture(hwnd);
  }
}

// Whether the release clicks the button: pressed here, not dragged, let go inside.
bool Release(HWND hwnd, ButtonState* s, LPARAM lp) {
  // Read before the capture is released: losing the capture clears the pressed state.
  bool was_pressed = s->pressed;
  bool dragged = false;
  if (s->moves_window) {
    dragged = DragUp(hwnd);
  } else if (GetCapture() == hwnd) {
    ReleaseCapture();
  }
  s->pressed = false;
  InvalidateRect(hwnd, nullptr, FALSE);
  // Client coordinates, read as signed, so a release left of or above the button is negative and
  // fails PtInRect.
  POINT pt{static_cast<short>(LOWORD(lp)), static_cast<short>(HIWORD(lp))};
  RECT rc;
  GetClientRect(hwnd, &rc);
  return was_pressed && !dragged && PtInRect(&rc, pt);
}

LRESULT CALLBACK ButtonProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_NCCREATE) {
    auto* state = new ButtonState;
    // The moves-window bit is read from the creation style once; later style changes do not affect
    // it.
    const auto style = static_cast<DWORD>(reinterpret_cast<CREATESTRUCTW*>(lp)->style);
    state->moves_window = (style & kButtonMovesWindow) != 0;
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(state));
  }
  ButtonState* s = StateOf(hwnd);
  if (!s) return DefWindowProcW(hwnd, msg, wp, lp);
  switch (msg) {
    case WM_NCDESTROY:
      SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
      // Clears the shared drag owner so g_drag never names a destroyed window.
      if (g_drag.capture == hwnd) g_drag.capture = nullptr;
      delete s;
      break;
    case WM_MOUSEACTIVATE:
      // The click is still delivered, but the window is not activated.
      return MA_NOACTIVATE;
    case WM_SETCURSOR:
      // Outside the client area the default procedure picks the cursor.
      if (LOWORD(lp) != HTCLIENT) break;
      SetCursor(LoadCursorW(nullptr, s->flat ? IDC_HAND : IDC_ARROW));
      return TRUE;
    case WM_SETFONT:
      // The font is only stored; a nonzero low word of lp asks for a redraw now.
      s->font = reinterpret_cast<HFONT>(wp);
      if (LOWORD(lp)) InvalidateRect(hwnd, nullptr, TRUE);
      return 0;
    case WM_GETFONT:
      return reinterpret_cast<LRESULT>(s->font);
    case WM_SETTEXT: {
      // The default procedure stores the text; Paint draws it, hence the invalidation.
      LRESULT r = DefWindowProcW(hwnd, msg, wp, lp);
      InvalidateRect(hwnd, nullptr, TRUE);
      return r;
    }
    case WM_ERASEBKGND:
      return 1;
    case WM_PAINT:
      Paint(hwnd, *s);
      return 0;
    case WM_MOUSEMOVE:
      if (!s->tracking) {
        TRACKMOUSEEVENT tme{sizeof tme, TME_LEAVE, hwnd, 0};
        s->tracking = TrackMouseEvent(&tme) != FALSE;
        s->hot = true;
        if (s->flat) InvalidateRect(hwnd, nullptr, FALSE);
      }
      // DragMove does nothing until this button began the drag and the cursor has passed the drag
      // threshold.
      if (s->moves_window) DragMove(hwnd);
      return 0;
    case WM_MOUSELEAVE:
      s->tracking = false;
      s->hot = false;
      if (s->flat) InvalidateRect(hwnd, nullptr, FALSE);
      return 0;
    case WM_LBUTTONDOWN:
      Press(hwnd, s);
      return 0;
    case WM_LBUTTONUP:
      if (Release(hwnd, s, lp)) {
        // SendMessageW runs the parent's handler before this returns.
        SendMessageW(GetParent(hwnd), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(hwnd), BN_CLICKED),
                     reinterpret_cast<LPARAM>(hwnd));
      }
      return 0;
    case WM_CAPTURECHANGED:
      // Losing the capture cancels a press without a click and ends any drag this button began.
      if (s->pressed) {
        s->pressed = false;
        InvalidateRect(hwnd, nullptr, FALSE);
      }
      if (g_drag.capture == hwnd) g_drag.capture = nullptr;
      return 0;
    default:
      break;
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

}  // namespace

bool RegisterButtonClass() {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = ButtonProc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = kButtonClass;
  // A second registration counts as success. No cursor or brush is set, because WM_SETCURSOR and
  // WM_PAINT supply both.
  return RegisterClassExW(&wc) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

void SetFlatButtonLook(HWND button, const ButtonLook& look) {
  // Does nothing for a window without a ButtonState; the look is copied into the state.
  if (ButtonState* s = StateOf(button)) {
    s->flat = look;
    InvalidateRect(button, nullptr, TRUE);
  }
}

// Overwrites any earlier drag: it records the cursor and the root window's position, resets
// dragging and captures.
void DragDown(HWND capture) {
  g_drag.capture = capture;
  g_drag.dragging = false;
  GetCursorPos(&g_drag.start_cursor);
  RECT r;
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
  // The root stays put until the cursor leaves the system drag rectangle on either axis. With
  // SM_CXDRAG at 4, a dx of 3 does nothing and a dx of 4 starts the drag. From then on every move
  // follows.
  if (!g_drag.dragging && abs(dx) < GetSystemMetrics(SM_CXDRAG) &&
      abs(dy) < GetSystemMetrics(SM_CYDRAG)) {
    return false;
  }
  g_drag.dragging = true;
  // The start position plus the total offset, so missed moves add no error.
  SetWindowPos(GetAncestor(capture, GA_ROOT), nullptr, g_drag.start_window.x + dx,
               g_drag.start_window.y + dy, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  return true;
}

bool DragUp(HWND capture) {
  // dragged is read before g_drag is reset below.
  bool dragged = g_drag.capture == capture && g_drag.dragging;
  if (GetCapture() == capture) ReleaseCapture();
  g_drag.capture = nullptr;
  g_drag.dragging = false;
  return dragged;
}

}  // namespace mv

/*
 * Registers the form window class and runs each Form's life. Load creates a hidden window and
 * passes this Form as the creation parameter. WndProc binds the object to the window at
 * WM_NCCREATE and routes its messages to Handle, which turns them into virtual events only while
 * EventsEnabled holds. AddControl and PlaceAtDesign record children with their 96-DPI rectangles
 * in designed_, so ChangeDpi can put them back in place at a new DPI. Destroy only posts a
 * deferred message; WM_NCDESTROY resets the object and posts the quit message when the count of
 * live forms drops to zero.
 */
#include "runtime/form/form.h"

#include <map>
#include <vector>

#include "platform/wide.h"
#include "runtime/form/dpi.h"
#include "runtime/form/button.h"
#include "runtime/form/handles.h"
#include "runtime/form/plain_label.h"
#include "runtime/form/subclass.h"

namespace mv {
namespace {

constexpr wchar_t kFormClass[] = L"MvForm";
constexpr int kProgramIconId = 1;

// Counts form windows between WM_NCCREATE and WM_NCDESTROY, across all forms, so that the last one
// to go ends the message loop.
int g_live_forms = 0;

// Null before WM_NCCREATE, and after the destructor or WM_NCDESTROY has cleared the link.
Form* FromHwnd(HWND hwnd) {
  return reinterpret_cast<Form*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
}

// The program's icon drawn for one pixel size, loaded once and kept for the life of the
// process: windows only borrow it. Null in a program without the icon.
HICON ProgramIcon(int size) {
  static std::map<int, UniqueIcon> icons;
  // try_emplace inserts an empty owner only on the first request for a size. A failed load is
  // stored as null, so it is never retried.
  auto [it, added] = icons.try_emplace(size);
  if (added) {
    it->second.reset(
        static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(kProgramIconId),
                                      IMAGE_ICON, size, size, LR_DEFAULTCOLOR)));
  }
  return it->second.get();
}

// A system metric for the window's own DPI. The per-DPI calls exist from Windows 10 (1607)
// on and are looked up, so the program still starts on older systems, which have one DPI.
int MetricForWindow(HWND hwnd, int metric) {
  using DpiForWindow = UINT(WINAPI*)(HWND);
  using MetricsForDpi = int(WINAPI*)(int, UINT);
  static HMODULE user32 = GetModuleHandleW(L"user32.dll");
  static auto dpi_for_window = reinterpret_cast<DpiForWindow>(
      reinterpret_cast<void*>(GetProcAddress(user32, "GetDpiForWindow")));
  static auto metrics_for_dpi = reinterpret_cast<MetricsForDpi>(
      reinterpret_cast<void*>(GetProcAddress(user32, "GetSystemMetricsForDpi")));
  // If either entry point is missing, this falls back to the single system-wide DPI metric.
  if (dpi_for_window == nullptr || metrics_for_dpi == nullptr) return GetSystemMetrics(metric);
  return metrics_for_dpi(metric, dpi_for_window(hwnd));
}

// The caption shows the small icon, the taskbar and Alt+Tab the big one; both drawn for the
// window's own DPI rather than scaled from another size.
void ApplyProgramIcon(HWND hwnd) {
  SendMessageW(hwnd, WM_SETICON, ICON_BIG,
               reinterpret_cast<LPARAM>(ProgramIcon(MetricForWindow(hwnd, SM_CXICON))));
  SendMessageW(hwnd, WM_SETICON, ICON_SMALL,
               reinterpret_cast<LPARAM>(ProgramIcon(MetricForWindow(hwnd, SM_CXSMICON))));
}

void PutAtDesign(HWND child, const Rect& design, int dpi) {
  Rect r = ScaleForDpi(design, dpi);
  SetWindowPos(child, nullptr, r.left, r.top, r.width, r.height,
               SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOOWNERZORDER);
}

}  // namespace

// OLE and the common controls are started by what first needs them (ole_api.h,
// StartCommonControls), not here: the bar alone needs neither.
bool InitFormRuntime() {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = &Form::StaticWndProc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  // A system colour index plus one is how Win32 takes a system colour as a class brush.
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  wc.lpszClassName = kFormClass;
  wc.hIcon = LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(kProgramIconId));
  // A class already registered counts as success, so a repeated call still reaches the button and
  // label registrations.
  if (!RegisterClassExW(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) return false;
  return RegisterButtonClass() && RegisterPlainLabelClass();
}

Form::~Form() {
  if (hwnd_) {
    // With the link cleared, the messages that DestroyWindow sends reach DefWindowProcW instead of
    // a Form that is being destroyed.
    SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
    DestroyWindow(hwnd_);
  }
}

// Events run only after Build has finished, and only until Destroy is requested, the window is
// gone or the program ends.
bool Form::EventsEnabled() const { return built_ && !destroy_requested_ && !ProgramEnding(); }

bool Form::Load(HWND owner, bool modal) {
  // A form whose window still exists cannot be loaded again.
  if (hwnd_) return false;
  Params p = CreationParams();
  if (p.common_controls) StartCommonControls();
  HMONITOR monitor = p.monitor_of ? MonitorOf(p.monitor_of) : PrimaryMonitor();
  // The DPI is taken from the target monitor before the window exists, so the design size can be
  // scaled up front: 300 design pixels become about 450 at 144 DPI.
  dpi_ = MonitorDpi(monitor);
  design_width_ = p.width;
  design_height_ = p.height;
  // Entries from an earlier window of this form would name controls that no longer exist.
  designed_.clear();
  p.width = Scale(p.width);
  p.height = Scale(p.height);
  if (p.center) {
    // Centring uses the size already scaled to that monitor.
    Point centred = CentreIn(MonitorArea(monitor), p.width, p.height);
    p.left = centred.left;
    p.top = centred.top;
  }
  // Events stay off during creation and Build; WM_WINDOWPOSCHANGED then only records the position
  // and size.
  built_ = false;
  destroy_requested_ = false;
  // WS_VISIBLE is stripped so the window appears only after Build and the first events below.
  // `this` travels as lpCreateParams for WndProc to bind.
  HWND hwnd = CreateWindowExW(p.ex_style, kFormClass, Wide(p.title).c_str(), p.style & ~static_cast<DWORD>(WS_VISIBLE),
                              p.left, p.top, p.width, p.height, owner, nullptr,
                              GetModuleHandleW(nullptr), this);
  if (!hwnd) return false;
  ApplyProgramIcon(hwnd);
  // Created where it was meant to be, the window has that monitor's DPI; the system decides.
  dpi_ = WindowDpi(hwnd);
  Build();
  RECT r{};
  // These become the baseline, so later WM_WINDOWPOSCHANGED messages raise events only for real
  // changes.
  GetWindowRect(hwnd_, &r);
  last_pos_ = {r.left, r.top};
  last_size_ = {r.right - r.left, r.bottom - r.top};
  built_ = true;
  // Each event is checked again because the one before it may have called Destroy or ended the
  // program.
  if (EventsEnabled()) OnCreated();
  if (EventsEnabled()) OnPositionChanged();
  if (EventsEnabled()) OnSizeChanged();
  // A form destroyed during its own load events is never shown, yet Load still reports success.
  if (!IsCreated()) return true;
  if (p.visible) {
    // The no-activate style counts whether it came from the parameters or was set on the window
    // during Build.
    bool no_activate = (p.ex_style & WS_EX_NOACTIVATE) != 0 ||
                       (GetWindowLongPtrW(hwnd_, GWL_EXSTYLE) & WS_EX_NOACTIVATE) != 0;
    ShowWindow(hwnd_, no_activate ? SW_SHOWNOACTIVATE : SW_SHOW);
  }
  // In a modal load, Load returns only after the window is gone.
  if (modal) RunModalLoop();
  return true;
}

void Form::RunModalLoop() {
  // Disable the program's other windows for as long as this one lives.
  std::vector<HWND> disabled;
  // The callback is capture-less so it can be a plain function pointer; this pair carries the
  // form's window and the list through the LPARAM.
  std::pair<HWND, std::vector<HWND>*> self_and_list(hwnd_, &disabled);
  EnumThreadWindows(
      GetCurrentThreadId(),
      [](HWND w, LPARAM lp) -> BOOL {
        auto* self = reinterpret_cast<std::pair<HWND, std::vector<HWND>*>*>(lp);
        // Only windows that are visible and still enabled are disabled and recorded, so the loop's
        // end re-enables nothing that was already disabled.
        if (w != self->first && IsWindowEnabled(w) && IsWindowVisible(w)) {
          EnableWindow(w, FALSE);
          self->second->push_back(w);
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&self_and_list));
  MSG msg;
  // hwnd_ turns null at WM_NCDESTROY, which ends the loop.
  while (hwnd_ != nullptr && IsWindow(hwnd_)) {
    BOOL r = GetMessageW(&msg, nullptr, 0, 0);
    if (r <= 0) {
      // A WM_QUIT taken here is posted again so the program's outer loop also ends. On -1, an
      // error, the loop just stops.
      if (r == 0) PostQuitMessage(static_cast<int>(msg.wParam));
      break;
    }
    // IsDialogMessageW gives Tab navigation and default-button keys inside the modal form.
    if (!IsDialogMessageW(hwnd_, &msg)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }
  for (HWND w : disabled) {
    // A recorded window may have been destroyed while the modal form was open.
    if (IsWindow(w)) EnableWindow(w, TRUE);
  }
}

void Form::Destroy() {
  // Repeated calls do nothing. Setting the flag stops this form's events at once; the window
  // itself is destroyed only when the posted message reaches Handle.
  if (!hwnd_ || destroy_requested_) return;
  destroy_requested_ = true;
  PostMessageW(hwnd_, kMsgDeferredDestroy, 0, 0);
}

int Form::Left() const {
  RECT r{};
  // Screen coordinates of the outer frame, borders and caption included.
  GetWindowRect(hwnd_, &r);
  return r.left;
}
int Form::Top() const {
  RECT r{};
  GetWindowRect(hwnd_, &r);
  return r.top;
}
int Form::Width() const {
  RECT r{};
  GetWindowRect(hwnd_, &r);
  return r.right - r.left;
}
int Form::Height() const {
  RECT r{};
  GetWindowRect(hwnd_, &r);
  return r.bottom - r.top;
}
// The client area excludes the caption and borders.
int Form::ClientHeight() const {
  RECT r{};
  GetClientRect(hwnd_, &r);
  return r.bottom - r.top;
}

void Form::Move(int left, int top) {
  // SetWindowPos sends WM_WINDOWPOSCHANGED synchronously, which is why the position-changed event
  // runs before Move returns.
  SetWindowPos(hwnd_, nullptr, left, top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void Form::Move(int left, int top, int width, int height) {
  SetWindowPos(hwnd_, nullptr, left, top, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

bool Form::Visible() const { return hwnd_ && IsWindowVisible(hwnd_); }

void Form::SetVisible(bool visible) {
  if (!hwnd_) return;
  if (!visible) {
    // A hidden window keeps the mouse capture it had (hover tracking, a pressed button), and
    // the next click anywhere would reach it instead of the window under the cursor.
    HWND capture = GetCapture();
    // The capture is released only if this window or one of its children holds it.
    if (capture && (capture == hwnd_ || IsChild(hwnd_, capture))) ReleaseCapture();
  }
  bool no_activate = (GetWindowLongPtrW(hwnd_, GWL_EXSTYLE) & WS_EX_NOACTIVATE) != 0;
  ShowWindow(hwnd_, visible ? (no_activate ? SW_SHOWNOACTIVATE : SW_SHOW) : SW_HIDE);
}

void Form::PlaceAtDesign(HWND child, const Rect& design) {
  if (!child) return;
  bool known = false;
  // An already recorded child has its design rectangle replaced instead of gaining a second entry.
  for (auto& [placed, place] : designed_) {
    if (placed == child) {
      place = design;
      known = true;
    }
  }
  if (!known) designed_.emplace_back(child, design);
  PutAtDesign(child, design, dpi_);
}

void Form::ChangeDpi(int dpi, const RECT& suggested) {
  // A DPI of zero or less falls back to the design DPI.
  dpi_ = dpi > 0 ? dpi : kDesignDpi;
  // The suggested place keeps the window under the mouse while it is dragged; the size is the
  // design's at the new DPI, exactly as the window would have been made there.
  SetWindowPos(hwnd_, nullptr, suggested.left, suggested.top, Scale(design_width_),
               Scale(design_height_), SWP_NOZORDER | SWP_NOACTIVATE);
  for (const auto& [child, design] : designed_) {
    // Children destroyed since they were recorded are skipped.
    if (IsWindow(child)) PutAtDesign(child, design, dpi_);
  }
  if (EventsEnabled()) OnDpiChanged();
}

HWND Form::AddControl(const wchar_t* window_class, std::string_view text_gbk, DWORD style, int x,
                      int y, int width, int height, int tag, DWORD ex_style) {
  const Rect design{x, y, width, height};
  const Rect r = ScaleForDpi(design, dpi_);
  HWND control = CreateWindowExW(ex_style, window_class, Wide(text_gbk).c_str(),
                                 style | WS_CHILD | WS_VISIBLE, r.left, r.top, r.width, r.height,
                                 hwnd_, reinterpret_cast<HMENU>(static_cast<INT_PTR>(tag)),
                                 GetModuleHandleW(nullptr), nullptr);
  if (control) {
    // The subclass offers each of the control's messages to HandleControlMessage before the
    // control's own procedure; a false return passes the message on.
    AddSubclass(control, this, [this](HWND c, UINT msg, WPARAM wp, LPARAM lp, LRESULT* result) {
      return HandleControlMessage(c, msg, wp, lp, result);
    });
    designed_.emplace_back(control, design);
  }
  return control;
}

bool Form::HandleControlMessage(HWND control, UINT msg, WPARAM wp, LPARAM lp, LRESULT* result) {
  if (!EventsEnabled()) return false;
  if (msg >= WM_MOUSEFIRST && msg <= WM_MOUSELAST) {
    *result = 0;
    return OnMouse(control, msg, wp, lp);
  }
  if (msg == WM_KEYDOWN || msg == WM_CHAR) {
    *result = 0;
    return OnKey(control, msg, wp, lp);
  }
  // The control's feedback is always consumed while events are enabled.
  if (msg == kMsgFeedback) {
    OnFeedback(control, wp, lp);
    *result = 0;
    return true;
  }
  return false;
}

LRESULT CALLBACK Form::WndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  // WM_NCCREATE is the first message that carries lpCreateParams; any message before it reaches
  // DefWindowProcW through the null check below.
  if (msg == WM_NCCREATE) {
    auto* form = static_cast<Form*>(reinterpret_cast<CREATESTRUCTW*>(lp)->lpCreateParams);
    form->hwnd_ = hwnd;
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(form));
    ++g_live_forms;
  }
  Form* form = FromHwnd(hwnd);
  if (!form) return DefWindowProcW(hwnd, msg, wp, lp);
  // WM_NCDESTROY is the window's last message. The reset lets the same Form be loaded again and
  // makes IsCreated false.
  if (msg == WM_NCDESTROY) {
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
    form->hwnd_ = nullptr;
    form->designed_.clear();
    form->built_ = false;
    form->destroy_requested_ = false;
    // Once the last form is gone, the message loop is told to end, unless the program is already
    // ending.
    if (--g_live_forms == 0 && !ProgramEnding()) PostQuitMessage(0);
    return DefWindowProcW(hwnd, msg, wp, lp);
  }
  return form->Handle(msg, wp, lp);
}

LRESULT Form::Handle(UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case kMsgDeferredDestroy:
      DestroyWindow(hwnd_);
      return 0;
    case WM_DESTROY:
      // destroy_requested_ is cleared for the call so that EventsEnabled holds inside
      // OnWillBeDestroyed, then restored.
      if (built_ && !ProgramEnding()) {
        // The will-be-destroyed event runs even for a destroy the program asked for.
        bool was = destroy_requested_;
        destroy_requested_ = false;
        OnWillBeDestroyed();
        destroy_requested_ = was;
      }
      return 0;
    case WM_WINDOWPOSCHANGED: {
      auto* wpos = reinterpret_cast<WINDOWPOS*>(lp);
      if (EventsEnabled()) {
        // A move to the same x and y raises no event.
        if (!(wpos->flags & SWP_NOMOVE) && (wpos->x != last_pos_.x || wpos->y != last_pos_.y)) {
          last_pos_ = {wpos->x, wpos->y};
          OnPositionChanged();
        }
        // The check is repeated because OnPositionChanged may have destroyed the form.
        if (EventsEnabled() && !(wpos->flags & SWP_NOSIZE) &&
            (wpos->cx != last_size_.cx || wpos->cy != last_size_.cy)) {
          last_size_ = {wpos->cx, wpos->cy};
          OnSizeChanged();
        }
      } else {
        // Changes made while events are off are still recorded, so they are not reported later as
        // changes.
        if (!(wpos->flags & SWP_NOMOVE)) last_pos_ = {wpos->x, wpos->y};
        if (!(wpos->flags & SWP_NOSIZE)) last_size_ = {wpos->cx, wpos->cy};
      }
      return 0;
    }
    case WM_COMMAND:
      if (EventsEnabled()) OnCommand(LOWORD(wp), HIWORD(wp), reinterpret_cast<HWND>(lp));
      return 0;
    case kMsgFeedback:
      if (EventsEnabled()) OnFeedback(hwnd_, wp, lp);
      return 0;
    case WM_CLOSE:
      // Closing destroys the window directly; no event asks whether it may close.
      DestroyWindow(hwnd_);
      return 0;
    case WM_DPICHANGED:
      ApplyProgramIcon(hwnd_);
      // HIWORD is the Y DPI, which Windows makes equal to the X DPI; lParam points to the
      // suggested window rectangle.
      ChangeDpi(HIWORD(wp), *reinterpret_cast<const RECT*>(lp));
      return 0;
    default:
      break;
  }
  // Mouse messages of the form itself, raised before its default handling.
  if (msg >= WM_MOUSEFIRST && msg <= WM_MOUSELAST && EventsEnabled()) {
    if (OnMouse(hwnd_, msg, wp, lp)) return 0;
  }
  LRESULT result = 0;
  if (EventsEnabled() && OnMessage(msg, wp, lp, &result)) return result;
  return DefWindowProcW(hwnd_, msg, wp, lp);
}

}  // namespace mv

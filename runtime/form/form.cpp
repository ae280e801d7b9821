#include "runtime/form/form.h"

#include <commctrl.h>
#include <commdlg.h>
#include <ole2.h>
#include <shlobj.h>

#include <map>
#include <random>
#include <unordered_map>
#include <vector>

#include "runtime/form/handles.h"
#include "runtime/form/super_button.h"
#include "runtime/form/wide.h"

namespace mv {
namespace {

constexpr wchar_t kFormClass[] = L"MvForm";
constexpr int kProgramIconId = 1;

int g_live_forms = 0;
bool g_ending = false;
std::vector<void (*)()> g_exit_routines;

Form* FromHwnd(HWND hwnd) {
  return reinterpret_cast<Form*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
}

// The controls' own subclassing, looked up inside the process. SetWindowSubclass keeps its
// data in a window property, and under Wine every property lookup is a round trip to the
// server: two per message, seconds for a box filled with ten thousand items.
struct ControlHook {
  Form* form = nullptr;
  WNDPROC previous = nullptr;
};
std::unordered_map<HWND, ControlHook> g_control_hooks;

// The program's icon drawn for one pixel size, loaded once and kept for the life of the
// process: windows only borrow it. Null in a program without the icon.
HICON ProgramIcon(int size) {
  static std::map<int, UniqueIcon> icons;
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

}  // namespace

bool InitFormRuntime() {
  if (FAILED(OleInitialize(nullptr))) return false;
  INITCOMMONCONTROLSEX icc{sizeof icc, ICC_WIN95_CLASSES | ICC_STANDARD_CLASSES};
  InitCommonControlsEx(&icc);
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = &Form::StaticWndProc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  wc.lpszClassName = kFormClass;
  wc.hIcon = LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(kProgramIconId));
  if (!RegisterClassExW(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) return false;
  return RegisterSuperButtonClass();
}

Form::~Form() {
  if (hwnd_) {
    SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
    DestroyWindow(hwnd_);
  }
}

bool Form::EventsEnabled() const { return built_ && !destroy_requested_ && !g_ending; }

bool Form::Load(HWND owner, bool modal) {
  if (hwnd_) return false;
  Params p = CreationParams();
  if (p.center) {
    p.left = (GetSystemMetrics(SM_CXSCREEN) - p.width) / 2;
    p.top = (GetSystemMetrics(SM_CYSCREEN) - p.height) / 2;
  }
  built_ = false;
  destroy_requested_ = false;
  HWND hwnd = CreateWindowExW(p.ex_style, kFormClass, Wide(p.title).c_str(), p.style & ~static_cast<DWORD>(WS_VISIBLE),
                              p.left, p.top, p.width, p.height, owner, nullptr,
                              GetModuleHandleW(nullptr), this);
  if (!hwnd) return false;
  ApplyProgramIcon(hwnd);
  Build();
  RECT r{};
  GetWindowRect(hwnd_, &r);
  last_pos_ = {r.left, r.top};
  last_size_ = {r.right - r.left, r.bottom - r.top};
  built_ = true;
  if (EventsEnabled()) OnCreated();
  if (EventsEnabled()) OnPositionChanged();
  if (EventsEnabled()) OnSizeChanged();
  if (!IsCreated()) return true;
  if (p.visible) {
    bool no_activate = (p.ex_style & WS_EX_NOACTIVATE) != 0 ||
                       (GetWindowLongPtrW(hwnd_, GWL_EXSTYLE) & WS_EX_NOACTIVATE) != 0;
    ShowWindow(hwnd_, no_activate ? SW_SHOWNOACTIVATE : SW_SHOW);
  }
  if (modal) RunModalLoop();
  return true;
}

void Form::RunModalLoop() {
  // Disable the program's other windows for as long as this one lives.
  std::vector<HWND> disabled;
  std::pair<HWND, std::vector<HWND>*> self_and_list(hwnd_, &disabled);
  EnumThreadWindows(
      GetCurrentThreadId(),
      [](HWND w, LPARAM lp) -> BOOL {
        auto* self = reinterpret_cast<std::pair<HWND, std::vector<HWND>*>*>(lp);
        if (w != self->first && IsWindowEnabled(w) && IsWindowVisible(w)) {
          EnableWindow(w, FALSE);
          self->second->push_back(w);
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&self_and_list));
  MSG msg;
  while (hwnd_ != nullptr && IsWindow(hwnd_)) {
    BOOL r = GetMessageW(&msg, nullptr, 0, 0);
    if (r <= 0) {
      if (r == 0) PostQuitMessage(static_cast<int>(msg.wParam));
      break;
    }
    if (!IsDialogMessageW(hwnd_, &msg)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }
  for (HWND w : disabled) {
    if (IsWindow(w)) EnableWindow(w, TRUE);
  }
}

void Form::Destroy() {
  if (!hwnd_ || destroy_requested_) return;
  destroy_requested_ = true;
  PostMessageW(hwnd_, kMsgDeferredDestroy, 0, 0);
}

int Form::Left() const {
  RECT r{};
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
int Form::ClientHeight() const {
  RECT r{};
  GetClientRect(hwnd_, &r);
  return r.bottom - r.top;
}

void Form::Move(int left, int top) {
  SetWindowPos(hwnd_, nullptr, left, top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void Form::Move(int left, int top, int width, int height) {
  SetWindowPos(hwnd_, nullptr, left, top, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

bool Form::Visible() const { return hwnd_ && IsWindowVisible(hwnd_); }

void Form::SetVisible(bool visible) {
  if (!hwnd_) return;
  bool no_activate = (GetWindowLongPtrW(hwnd_, GWL_EXSTYLE) & WS_EX_NOACTIVATE) != 0;
  ShowWindow(hwnd_, visible ? (no_activate ? SW_SHOWNOACTIVATE : SW_SHOW) : SW_HIDE);
}

HWND Form::AddControl(const wchar_t* window_class, std::string_view text_gbk, DWORD style, int x,
                      int y, int width, int height, int tag, DWORD ex_style) {
  HWND control = CreateWindowExW(ex_style, window_class, Wide(text_gbk).c_str(),
                                 style | WS_CHILD | WS_VISIBLE, x, y, width, height, hwnd_,
                                 reinterpret_cast<HMENU>(static_cast<INT_PTR>(tag)),
                                 GetModuleHandleW(nullptr), nullptr);
  if (control) {
    // Recorded first: the wide call below may already deliver messages to ControlProc.
    ControlHook& hook = g_control_hooks[control];
    hook.form = this;
    hook.previous = reinterpret_cast<WNDPROC>(GetWindowLongPtrW(control, GWLP_WNDPROC));
    SetWindowLongPtrW(control, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&Form::ControlProc));
  }
  return control;
}

LRESULT CALLBACK Form::ControlProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  auto it = g_control_hooks.find(hwnd);
  if (it == g_control_hooks.end()) return DefWindowProcW(hwnd, msg, wp, lp);
  Form* form = it->second.form;
  WNDPROC previous = it->second.previous;
  if (msg == WM_NCDESTROY) {
    // The handle may be given to a new window later; its record must not answer for it.
    g_control_hooks.erase(it);
  } else if (msg >= WM_MOUSEFIRST && msg <= WM_MOUSELAST && form->EventsEnabled()) {
    if (form->OnMouse(hwnd, msg, wp, lp)) return 0;
  } else if (msg == kMsgFeedback && form->EventsEnabled()) {
    form->OnFeedback(hwnd, wp, lp);
    return 0;
  }
  return CallWindowProcW(previous, hwnd, msg, wp, lp);
}

LRESULT CALLBACK Form::WndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_NCCREATE) {
    auto* form = static_cast<Form*>(reinterpret_cast<CREATESTRUCTW*>(lp)->lpCreateParams);
    form->hwnd_ = hwnd;
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(form));
    ++g_live_forms;
  }
  Form* form = FromHwnd(hwnd);
  if (!form) return DefWindowProcW(hwnd, msg, wp, lp);
  if (msg == WM_NCDESTROY) {
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
    form->hwnd_ = nullptr;
    form->built_ = false;
    form->destroy_requested_ = false;
    if (--g_live_forms == 0 && !g_ending) PostQuitMessage(0);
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
      if (built_ && !g_ending) {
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
        if (!(wpos->flags & SWP_NOMOVE) && (wpos->x != last_pos_.x || wpos->y != last_pos_.y)) {
          last_pos_ = {wpos->x, wpos->y};
          OnPositionChanged();
        }
        if (EventsEnabled() && !(wpos->flags & SWP_NOSIZE) &&
            (wpos->cx != last_size_.cx || wpos->cy != last_size_.cy)) {
          last_size_ = {wpos->cx, wpos->cy};
          OnSizeChanged();
        }
      } else {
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
      DestroyWindow(hwnd_);
      return 0;
    case WM_DPICHANGED:
      ApplyProgramIcon(hwnd_);
      break;  // the form may lay itself out again too
    default:
      break;
  }
  if (msg >= WM_MOUSEFIRST && msg <= WM_MOUSELAST && EventsEnabled()) {
    if (OnMouse(hwnd_, msg, wp, lp)) return 0;
  }
  LRESULT result = 0;
  if (EventsEnabled() && OnMessage(msg, wp, lp, &result)) return result;
  return DefWindowProcW(hwnd_, msg, wp, lp);
}

int RunMessageLoop() {
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  return static_cast<int>(msg.wParam);
}

void ProcessPendingEvents() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) {
      PostQuitMessage(static_cast<int>(msg.wParam));
      return;
    }
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

void RegisterExitRoutine(void (*routine)()) { g_exit_routines.push_back(routine); }

bool ProgramEnding() { return g_ending; }

void EndProgram(int exit_code) {
  g_ending = true;
  EnumThreadWindows(
      GetCurrentThreadId(),
      [](HWND w, LPARAM) -> BOOL {
        DestroyWindow(w);
        return TRUE;
      },
      0);
  for (auto it = g_exit_routines.rbegin(); it != g_exit_routines.rend(); ++it) (*it)();
  OleUninitialize();
  ExitProcess(static_cast<UINT>(exit_code));
}

int ShowMessage(HWND owner, std::string_view text_gbk, std::string_view caption_gbk, UINT flags) {
  return MessageBoxW(owner, Wide(text_gbk).c_str(), Wide(caption_gbk).c_str(),
                     flags | MB_TASKMODAL);
}

bool OpenFileDialog(HWND owner, std::string_view filter_gbk, std::string* path_gbk) {
  std::wstring filter = Wide(filter_gbk);
  for (wchar_t& c : filter) {
    if (c == L'|') c = L'\0';
  }
  filter.push_back(L'\0');
  filter.push_back(L'\0');
  std::vector<wchar_t> file(32768, L'\0');
  OPENFILENAMEW ofn{};
  ofn.lStructSize = sizeof ofn;
  ofn.hwndOwner = owner;
  ofn.lpstrFilter = filter.c_str();
  ofn.lpstrFile = file.data();
  ofn.nMaxFile = static_cast<DWORD>(file.size());
  ofn.Flags = OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY | OFN_NOCHANGEDIR |
              OFN_EXPLORER;
  if (!GetOpenFileNameW(&ofn)) return false;
  *path_gbk = Gbk(file.data());
  return true;
}

std::string SpecialFolder(int which) {
  std::wstring path;
  if (which == 11) {
    wchar_t buf[MAX_PATH + 1]{};
    DWORD n = GetTempPathW(MAX_PATH + 1, buf);
    if (n == 0 || n > MAX_PATH) return {};
    path = buf;
  } else {
    int csidl = which == 3 ? CSIDL_DESKTOPDIRECTORY : which == 8 ? CSIDL_APPDATA : -1;
    if (csidl < 0) return {};
    wchar_t buf[MAX_PATH]{};
    if (FAILED(SHGetFolderPathW(nullptr, csidl | CSIDL_FLAG_CREATE, nullptr, 0, buf))) return {};
    path = buf;
  }
  if (path.empty()) return {};
  if (path.back() != L'\\') path.push_back(L'\\');
  return Gbk(path);
}

std::string EnvironmentVariable(std::string_view name_gbk) {
  std::wstring name = Wide(name_gbk);
  DWORD n = GetEnvironmentVariableW(name.c_str(), nullptr, 0);
  if (n == 0) return {};
  std::wstring value(n, L'\0');
  n = GetEnvironmentVariableW(name.c_str(), value.data(), n);
  value.resize(n);
  return Gbk(value);
}

int RandomBetween(int low, int high) {
  static std::mt19937 engine{std::random_device{}()};
  if (high < low) std::swap(low, high);
  return std::uniform_int_distribution<int>(low, high)(engine);
}

std::string WindowTextGbk(HWND hwnd) {
  int n = GetWindowTextLengthW(hwnd);
  std::wstring text(static_cast<size_t>(n) + 1, L'\0');
  n = GetWindowTextW(hwnd, text.data(), n + 1);
  text.resize(static_cast<size_t>(n > 0 ? n : 0));
  return Gbk(text);
}

void SetWindowTextGbk(HWND hwnd, std::string_view text_gbk) {
  SetWindowTextW(hwnd, Wide(text_gbk).c_str());
}

namespace {

const wchar_t* ChineseFace() {
  static const wchar_t* face = [] {
    static const wchar_t* const kFaces[] = {L"Microsoft YaHei", L"SimSun",
                                            L"WenQuanYi Micro Hei", L"NSimSun"};
    HDC dc = GetDC(nullptr);
    const wchar_t* found = L"Microsoft YaHei";
    for (const wchar_t* f : kFaces) {
      LOGFONTW lf{};
      lf.lfCharSet = DEFAULT_CHARSET;
      wcsncpy(lf.lfFaceName, f, LF_FACESIZE - 1);
      bool present = false;
      EnumFontFamiliesExW(
          dc, &lf,
          [](const LOGFONTW*, const TEXTMETRICW*, DWORD, LPARAM p) -> int {
            *reinterpret_cast<bool*>(p) = true;
            return 0;
          },
          reinterpret_cast<LPARAM>(&present), 0);
      if (present) {
        found = f;
        break;
      }
    }
    ReleaseDC(nullptr, dc);
    return found;
  }();
  return face;
}

}  // namespace

HFONT UiFont(int points) {
  // Fonts live as long as the program; one per size.
  static HFONT cache[128] = {};
  int key = points < 1 ? 1 : points > 127 ? 127 : points;
  if (!cache[key]) {
    HDC dc = GetDC(nullptr);
    int height = -MulDiv(key, GetDeviceCaps(dc, LOGPIXELSY), 72);
    ReleaseDC(nullptr, dc);
    cache[key] = CreateFontW(height, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                             OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY,
                             DEFAULT_PITCH, ChineseFace());
  }
  return cache[key];
}

namespace combo {

void Add(HWND box, std::string_view text_gbk, int value) {
  LRESULT i = SendMessageW(box, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Wide(text_gbk).c_str()));
  if (i >= 0) SendMessageW(box, CB_SETITEMDATA, static_cast<WPARAM>(i), value);
}
void Clear(HWND box) { SendMessageW(box, CB_RESETCONTENT, 0, 0); }
int Count(HWND box) { return static_cast<int>(SendMessageW(box, CB_GETCOUNT, 0, 0)); }
int Value(HWND box, int index) {
  if (index < 0 || index >= Count(box)) return -1;
  return static_cast<int>(SendMessageW(box, CB_GETITEMDATA, static_cast<WPARAM>(index), 0));
}
int Selected(HWND box) { return static_cast<int>(SendMessageW(box, CB_GETCURSEL, 0, 0)); }
void Select(HWND box, int index) {
  int count = Count(box);
  if (index < 0 || count == 0) return;
  if (index >= count) index = count - 1;
  SendMessageW(box, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
}

}  // namespace combo
}  // namespace mv

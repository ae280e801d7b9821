#include "app/bar_window.h"

#include <optional>
#include <string>

#include "app/first_run.h"
#include "app/hotkey.h"
#include "core/diag_log.h"
#include "core/fs.h"
#include "core/geometry.h"
#include "core/ini.h"
#include "core/settings.h"
#include "core/text.h"
#include "platform/wide.h"
#include "runtime/form/handles.h"
#include "runtime/form/button.h"
#include "runtime/form/plain_label.h"
#include "ui/list_window.h"
#include "ui/picture_window.h"
#include "ui/settings_window.h"

namespace mv {
namespace {

constexpr COLORREF kOrange = RGB(241, 89, 42);  // #F1592A
constexpr COLORREF kBand = RGB(179, 66, 31);    // #B3421F
constexpr int kBandHeight = 4;
constexpr int kCaptionPoints = 10;
// Posted at start-up when F4 was refused: told once the bar is on the screen.
constexpr UINT kMsgHotkeyRefused = WM_APP + 10;
// Posted at start-up when the command line's team folder could not be stored.
constexpr UINT kMsgTeamPathRefused = WM_APP + 11;

// The one marker that tells instances apart; kept open until the process ends.
UniqueHandleObj g_instance_marker;

}  // namespace

Form::Params BarWindow::CreationParams() {
  Params p;
  p.style = WS_POPUP;
  p.ex_style = WS_EX_TOOLWINDOW | WS_EX_TOPMOST;
  p.width = 180;
  p.height = 40;
  p.center = true;
  // Buttons and label of the run time's own: the bar loads no common controls.
  p.common_controls = false;
  return p;
}

void BarWindow::Build() {
  AddControl(kButtonClass, G("快 捷 文 字"), kButtonMovesWindow, 8, 4, 118, 32, kListButton);
  AddControl(kPlainLabelClass, "", 0, 128, 8, 8, 24, kHotkeyLabel);
  AddControl(kButtonClass, G("图"), kButtonMovesWindow, 140, 0, 40, 40, kPictureButton);
  ApplyButtonLook();
}

// The caption font and the dark band at the bottom, at the bar's DPI.
void BarWindow::ApplyButtonLook() {
  HFONT font = UiFont(kCaptionPoints, Dpi());
  ButtonLook look;
  look.band_height = Scale(kBandHeight);
  for (int button : {kListButton, kPictureButton}) {
    SetFlatButtonLook(Control(button), look);
    SendMessageW(Control(button), WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
  }
}

void BarWindow::OnDpiChanged() {
  ApplyButtonLook();
  InvalidateRect(hwnd(), nullptr, TRUE);
}

void BarWindow::OnCreated() { StartUp(); }

bool BarWindow::SettingsOpen() const { return ctx_->settings && ctx_->settings->IsCreated(); }

// Start-up runs while the bar loads, before the message loop.
void BarWindow::StartUp() {
  ProgramState& st = *ctx_->state;
  LONG_PTR ex = GetWindowLongPtrW(hwnd(), GWL_EXSTYLE);
  SetWindowLongPtrW(hwnd(), GWL_EXSTYLE, ex | WS_EX_NOACTIVATE);

  if (UniqueHandleObj other{OpenEventW(EVENT_ALL_ACCESS, FALSE, L"5SDF54SP")}) {
    // An administrator's deployment may run while Morvane runs: the folder is stored for
    // the next start, the running one stays as it is.
    const std::string appdata = SpecialFolder(8);
    if (!appdata.empty() && !StoreTeamArgument(appdata + "Morvane\\Mv.ini", &st)) {
      TellTeamPathRefused(nullptr);
    }
    Destroy();
    return;
  }
  g_instance_marker.reset(CreateEventW(nullptr, FALSE, FALSE, L"5SDF54SP"));

  std::string local = SpecialFolder(28);
  if (!local.empty()) {
    // Outside the data folder: a backup carries the user's data, not our troubles.
    CreateFolder(local + "Morvane");
    SetDiagLogPath(local + "Morvane\\Morvane.log");
  }

  std::string appdata = SpecialFolder(8);
  std::string data_dir = appdata + "Morvane";
  st.PhraseDbPath = data_dir + "\\Mv.edb";
  st.SettingsIniPath = data_dir + "\\Mv.ini";

  if (!PathExists(data_dir)) {
    if (CreateFolder(data_dir)) CreateFirstRunDatabase(st.PhraseDbPath);
  }

  PlaceBarAtStart();

  if (HotkeyWanted(st.SettingsIniPath)) {
    st.HotkeyId = RegisterBarHotkey(hwnd(), 0, kF4);
    if (st.HotkeyId == 0) PostMessageW(hwnd(), kMsgHotkeyRefused, 0, 0);
  }
  ReadStartupSettings(st.SettingsIniPath, &st);
  if (!StoreTeamArgument(st.SettingsIniPath, &st)) PostMessageW(hwnd(), kMsgTeamPathRefused, 0, 0);
}

// `Morvane.exe /team "folder"` (`/team ""` clears it). False when the switch was given and
// its folder could not be stored; the state is then as Mv.ini had it.
bool BarWindow::StoreTeamArgument(const std::string& ini_path, ProgramState* st) {
  bool nameable = true;
  std::optional<std::string> folder = TeamPathArgument(ProgramArguments(&nameable));
  if (!folder) return true;
  if (nameable && StoreTeamLibraryPath(ini_path, *folder, st)) return true;
  DiagLog("the team folder of the command line could not be stored");
  return false;
}

void BarWindow::TellTeamPathRefused(HWND owner) {
  ShowMessage(owner,
              G("命令行中的团队语句库路径没有保存：Mv.ini 无法写入，或路径中有本程序无法使用的"
                "字符。团队语句库的设置不变。"),
              G("团队语句"), MB_ICONWARNING);
}

BarStartInput BarWindow::PlacementInput() const {
  BarStartInput in;
  in.screen_width = GetSystemMetrics(SM_CXSCREEN);
  in.screen_height = GetSystemMetrics(SM_CYSCREEN);
  in.screens_right = GetSystemMetrics(SM_XVIRTUALSCREEN) + GetSystemMetrics(SM_CXVIRTUALSCREEN);
  in.screens_bottom = GetSystemMetrics(SM_YVIRTUALSCREEN) + GetSystemMetrics(SM_CYVIRTUALSCREEN);
  in.bar_width = Width();
  in.bar_height = Height();
  RECT client;
  GetClientRect(hwnd(), &client);
  in.bar_client_height = client.bottom - client.top;
  return in;
}

// The saved place (or centred at the bottom), then centred at the bottom again when that
// place lies beyond the right or bottom edge of the screen. Each move is saved at once by
// SaveBarPosition.
void BarWindow::PlaceBarAtStart() {
  const std::string& ini = ctx_->state->SettingsIniPath;
  BarStartInput in = PlacementInput();
  in.saved_top = IniRead(ini, ini_key::kPositionSection, ini_key::kTop, "");
  if (!in.saved_top.empty()) {
    in.saved_left = IniRead(ini, ini_key::kPositionSection, ini_key::kLeft, "");
  }
  BarStartMoves moves = mv::PlaceBarAtStart(in);
  Move(moves.first.left, moves.first.top);
  if (moves.second) Move(moves.second->left, moves.second->top);
  // A negative place is kept (a monitor may lie there), but one on no monitor at all (a
  // damaged Mv.ini) would leave the bar, and with it the settings, out of reach.
  RECT placed{};
  GetWindowRect(hwnd(), &placed);
  if ((placed.left < 0 || placed.top < 0) &&
      !MonitorFromRect(&placed, MONITOR_DEFAULTTONULL)) {
    Point centred = BarCentredAtBottom(in);
    Move(centred.left, centred.top);
  }
}

void BarWindow::SaveBarPosition() {
  const std::string& ini = ctx_->state->SettingsIniPath;
  IniWrite(ini, ini_key::kPositionSection, ini_key::kTop, std::to_string(Top()));
  IniWrite(ini, ini_key::kPositionSection, ini_key::kLeft, std::to_string(Left()));
  if (ctx_->list && ctx_->list->IsCreated()) ctx_->list->LayoutPhraseList();
  if (ctx_->pictures && ctx_->pictures->IsCreated()) ctx_->pictures->PlacePicturePanel();
}

void BarWindow::ToggleListPopup() {
  if (SettingsOpen()) return;
  if (ctx_->pictures->IsCreated()) ctx_->pictures->SetVisible(false);
  if (ctx_->list->IsCreated()) {
    ctx_->list->SetVisible(!ctx_->list->Visible());
  } else {
    ctx_->list->Load(nullptr, false);
  }
}

void BarWindow::TogglePicturePanel() {
  if (SettingsOpen()) return;
  if (ctx_->list->IsCreated()) ctx_->list->SetVisible(false);
  if (ctx_->pictures->IsCreated()) {
    ctx_->pictures->SetVisible(!ctx_->pictures->Visible());
  } else {
    ctx_->pictures->Load(nullptr, false);
  }
}

void BarWindow::OpenSettingsModal() {
  if (SettingsOpen()) return;
  if (ctx_->list->IsCreated()) ctx_->list->SetVisible(false);
  if (ctx_->pictures->IsCreated()) ctx_->pictures->SetVisible(false);
  ctx_->settings->Load(nullptr, true);
}

void BarWindow::OnCommand(int id, int code, HWND) {
  if (code != BN_CLICKED) return;
  if (id == kListButton) ToggleListPopup();
  if (id == kPictureButton) TogglePicturePanel();
}

void BarWindow::OnHotkey(WPARAM id) {
  // F4 (Hotkey::kToggleList) is the one hotkey; only the registration in force counts, as a
  // press of an older one may still be queued.
  if (IsBarHotkeyId(id) && static_cast<int32_t>(id) == ctx_->state->HotkeyId) ToggleListPopup();
}

bool BarWindow::OnMouse(HWND target, UINT msg, WPARAM, LPARAM) {
  // The pointer on its way to a click: the popups' controls are loaded now rather than
  // when the click opens one.
  if (msg == WM_MOUSEMOVE) StartCommonControls();
  if (msg == WM_RBUTTONUP) {
    OpenSettingsModal();
    return true;
  }
  if (target != hwnd()) return false;
  // The bar's own background: press and drag moves it.
  if (msg == WM_LBUTTONDOWN) DragDown(hwnd());
  if (msg == WM_MOUSEMOVE) DragMove(hwnd());
  if (msg == WM_LBUTTONUP) DragUp(hwnd());
  return msg == WM_LBUTTONDOWN || msg == WM_MOUSEMOVE || msg == WM_LBUTTONUP;
}

bool BarWindow::OnMessage(UINT msg, WPARAM wp, LPARAM, LRESULT* result) {
  switch (msg) {
    case WM_HOTKEY:
      OnHotkey(wp);
      *result = 0;
      return true;
    case kMsgTeamPathRefused:
      TellTeamPathRefused(hwnd());
      *result = 0;
      return true;
    case kMsgHotkeyRefused:
      ShowMessage(hwnd(), HotkeyInUseText(), G("弹出列表（F4)"), MB_ICONWARNING);
      *result = 0;
      return true;
    case WM_MOUSEACTIVATE:
      *result = MA_NOACTIVATE;
      return true;
    case WM_ERASEBKGND: {
      HDC dc = reinterpret_cast<HDC>(wp);
      RECT rc;
      GetClientRect(hwnd(), &rc);
      UniqueBrush orange(CreateSolidBrush(kOrange));
      UniqueBrush band(CreateSolidBrush(kBand));
      RECT upper = rc;
      upper.bottom = rc.bottom - Scale(kBandHeight);
      RECT lower = rc;
      lower.top = upper.bottom;
      FillRect(dc, &upper, orange.get());
      FillRect(dc, &lower, band.get());
      *result = 1;
      return true;
    }
    case WM_CTLCOLORSTATIC: {
      // Created once, for as long as the program runs.
      static const UniqueBrush orange(CreateSolidBrush(kOrange));
      *result = reinterpret_cast<LRESULT>(orange.get());
      return true;
    }
    default:
      return false;
  }
}

}  // namespace mv

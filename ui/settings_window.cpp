#include "ui/settings_window.h"

#include <iterator>
#include <string>
#include <vector>

#include "core/diag_log.h"
#include "core/fs.h"
#include "core/ini.h"
#include "core/send_rule.h"
#include "platform/wide.h"
#include "store/phrase_db.h"
#include "store/record_db.h"
#include "ui/list_window.h"
#include "version.h"

namespace mv {
namespace {

constexpr int kControlFontPoints = 9;
// 透明标签4 is drawn on a grid of character cells: 6 pixels per byte, 12 per line, so
// the frame's 27 lines of 29 bytes fill its 184 x 328 pixels and the captions sit beside
// the option controls.
constexpr int kFrameCellWidth = 6;
constexpr int kFrameLineHeight = 12;
// How far a combo box's list drops below it.
constexpr int kDropHeight = 260;
// 选择框_Enrer and 选择框_Ctrl: one box per row of the send rule table.
constexpr int kSendRuleBoxes[] = {SettingsWindow::kEnterBox, SettingsWindow::kCtrlBox};
static_assert(std::size(kSendRuleBoxes) == std::size(kSendRuleKeys));

bool Checked(HWND box) { return SendMessageW(box, BM_GETCHECK, 0, 0) == BST_CHECKED; }

void SetChecked(HWND box, bool checked) {
  SendMessageW(box, BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
}

void SetFont(HWND control, int points, int dpi) {
  SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(UiFont(points, dpi)), TRUE);
}

// As combo::Select, but an index below 0 also takes a selection away: an option put back
// after a refused write shows exactly what is in effect.
void SelectOrNone(HWND box, int index) {
  if (index < 0) {
    SendMessageW(box, CB_SETCURSEL, static_cast<WPARAM>(-1), 0);
  } else {
    combo::Select(box, index);
  }
}

}  // namespace

std::string DataFolder() { return SpecialFolder(8) + "Morvane"; }

std::string HotkeyInUseText() {
  return G(
      "F4 已被其他程序占用，按 F4 不会弹出语句列表。\r\n\r\n"
      "关闭占用 F4 的程序后，可在设置中重新勾选“弹出列表（F4)”。");
}

std::string SettingsWindow::OptionFrameText() {
  const std::string rule = "|" + std::string(27, '-') + "|";
  const std::string blank = "|" + std::string(27, ' ') + "|";
  auto caption = [](const char* utf8) { return "| " + G(utf8) + std::string(16, ' ') + "|"; };
  std::vector<std::string> lines(27, blank);
  for (int n : {1, 8, 14, 20, 27}) lines[static_cast<size_t>(n - 1)] = rule;
  lines[2] = caption("字体大小：");
  lines[5] = caption("列表宽度：");
  lines[9] = caption("自动发送：");
  lines[15] = caption("快捷列表：");
  lines[21] = caption("软件功能：");
  std::string text;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) text += "\r\n";
    text += lines[i];
  }
  return text;
}

Form::Params SettingsWindow::CreationParams() {
  Params p;
  p.title = G("设置");  // the library shown puts its own title once created
  p.style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN;
  p.left = 50;
  p.top = 50;
  p.width = 684;
  p.height = 414;
  p.center = true;
  p.monitor_of = ctx_->bar ? ctx_->bar->hwnd() : nullptr;
  return p;
}

void SettingsWindow::Build() {
  const DWORD kSibling = WS_CLIPSIBLINGS;
  const DWORD kButton = BS_PUSHBUTTON | WS_TABSTOP | kSibling;
  const DWORD kCheck = BS_AUTOCHECKBOX | WS_TABSTOP | kSibling;
  // Drawn by the window: the system's drawing puts the text at the top of a field made
  // taller for a higher DPI.
  const DWORD kCombo = CBS_DROPDOWNLIST | CBS_OWNERDRAWFIXED | CBS_HASSTRINGS | WS_VSCROLL |
                       WS_TABSTOP | kSibling;

  AddControl(L"STATIC", G("序号："), SS_LEFT | SS_CENTERIMAGE | kSibling, 12, 10, 40, 24,
             kNumberCaption);
  AddControl(L"COMBOBOX", "", kCombo, 55, 10, 68, 24 + kDropHeight, kNumberBox);
  AddControl(L"BUTTON", G("更多选项"), kButton, 206, 10, 70, 24, kMoreButton);
  AddControl(L"BUTTON", G("添 加"), kButton, 283, 10, 57, 24, kAddButton);
  AddControl(L"BUTTON", G("修 改"), kButton, 350, 10, 57, 24, kModifyButton);
  AddControl(L"BUTTON", G("删 除 "), kButton, 418, 10, 57, 24, kDeleteButton);
  HWND editor = AddControl(L"EDIT", "",
                           ES_MULTILINE | ES_WANTRETURN | ES_AUTOVSCROLL | WS_VSCROLL |
                               WS_TABSTOP | kSibling,
                           10, 43, 483, 333, kEditor, WS_EX_CLIENTEDGE);
  SendMessageW(editor, EM_SETLIMITTEXT, 0, 0);  // as long as the system allows
  HWND frame = AddControl(L"STATIC", OptionFrameText(), SS_OWNERDRAW | kSibling, 496, 0, 184,
                          328, kOptionFrame);
  AddControl(L"COMBOBOX", "", kCombo, 564, 18, 46, 24 + kDropHeight, kFontSizeBox);
  AddControl(L"COMBOBOX", "", kCombo, 564, 54, 68, 24 + kDropHeight, kListWidthBox);
  AddControl(L"BUTTON", G("Enrer键"), kCheck, 564, 106, 85, 16, kEnterBox);
  AddControl(L"BUTTON", G("Ctrl+Enter键"), kCheck, 564, 132, 101, 21, kCtrlBox);
  AddControl(L"BUTTON", G("列表常驻"), kCheck, 564, 178, 93, 16, kKeepOpenBox);
  AddControl(L"BUTTON", G("弹出列表（F4)"), kCheck, 564, 206, 100, 16, kF4Box);
  AddControl(L"BUTTON", G("备份"), kButton, 563, 246, 45, 24, kBackupButton);
  AddControl(L"BUTTON", G("还原"), kButton, 613, 246, 45, 24, kRestoreButton);
  AddControl(L"BUTTON", G("关于"), kButton, 562, 282, 96, 24, kAboutButton);
  AddControl(L"BUTTON", G("退出程序"), kButton, 521, 333, 134, 36, kQuitButton);
  // The frame lies behind the option controls it surrounds.
  SetWindowPos(frame, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);

  ApplyFonts();
  for (int size = 6; size <= 20; size += 2) {
    combo::Add(Control(kFontSizeBox), std::to_string(size), size);
  }
  for (int step = 1; step <= 35; ++step) {
    combo::Add(Control(kListWidthBox), std::to_string(350 + 10 * step) + "px", step);
  }
}

// The controls' fonts and the closed boxes' height at the window's DPI.
void SettingsWindow::ApplyFonts() {
  for (HWND child = GetWindow(hwnd(), GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
    SetFont(child, kControlFontPoints, Dpi());
  }
  SetFont(Control(kEditor), ctx_->state->FontSize, Dpi());
  for (int box : {kNumberBox, kFontSizeBox, kListWidthBox}) {
    // The closed box is 24 pixels high, as designed: the selection field plus its edges.
    SendMessageW(Control(box), CB_SETITEMHEIGHT, static_cast<WPARAM>(-1), Scale(24) - 6);
    // The dropped list's rows: the font's height and a little room, as the system's own.
    SendMessageW(Control(box), CB_SETITEMHEIGHT, 0, Scale(16));
  }
}

void SettingsWindow::OnDpiChanged() {
  ApplyFonts();
  InvalidateRect(hwnd(), nullptr, TRUE);
}

void SettingsWindow::OnCreated() {
  SetWindowPos(hwnd(), HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  ShowLibrary(open_on_team_);
  ShowOptions();
}

void SettingsWindow::ShowOptions() {
  const ProgramState& st = *ctx_->state;
  SelectOrNone(Control(kFontSizeBox), (st.FontSize - 6) / 2);
  SetFont(Control(kEditor), st.FontSize, Dpi());
  SelectOrNone(Control(kListWidthBox), st.ListWidthStep - 1);
  for (size_t i = 0; i < std::size(kSendRuleKeys); ++i) {
    SetChecked(Control(kSendRuleBoxes[i]), SendRuleOf(st.SendRule) == kSendRuleKeys[i].rule);
  }
  SetChecked(Control(kKeepOpenBox), st.KeepOpen == 1);
  SetChecked(Control(kF4Box), st.HotkeyId > 0);
}

bool SettingsWindow::WriteOption(std::string_view section, std::string_view key,
                                 std::string_view value) {
  const ProgramState& st = *ctx_->state;
  if (IniWrite(st.SettingsIniPath, section, key, value)) return true;
  DiagLog("settings file refused an option");
  ShowMessage(hwnd(),
              G("设置没有保存：无法写入 ") + st.SettingsIniPath +
                  G("（文件可能被其他程序占用）。\r\n\r\n该选项保持原样。"),
              G("设置"), MB_ICONERROR);
  ShowOptions();
  return false;
}

void SettingsWindow::FontSizeSelected() {
  ProgramState& st = *ctx_->state;
  HWND box = Control(kFontSizeBox);
  int index = combo::Selected(box);
  if (index < 0) return;
  if (!WriteOption(ini_key::kFontSize, ini_key::kFontSize, std::to_string(index))) return;
  st.FontSize = combo::Value(box, index);
  SetFont(Control(kEditor), st.FontSize, Dpi());
  if (ctx_->list && ctx_->list->IsCreated()) ctx_->list->ApplyListBackground();
  st.LayoutChanged = 1;
}

void SettingsWindow::ListWidthSelected() {
  ProgramState& st = *ctx_->state;
  int index = combo::Selected(Control(kListWidthBox));
  if (index < 0) return;
  if (!WriteOption(ini_key::kListWidthSection, ini_key::kWidth, std::to_string(index))) return;
  st.ListWidthStep = index + 1;
  st.LayoutChanged = 1;
}

void SettingsWindow::SendRuleClicked(int tag) {
  ProgramState& st = *ctx_->state;
  SendRule rule = SendRule::kPasteOnly;
  for (size_t i = 0; i < std::size(kSendRuleKeys); ++i) {
    if (kSendRuleBoxes[i] == tag && Checked(Control(tag))) rule = kSendRuleKeys[i].rule;
  }
  const int32_t value = static_cast<int32_t>(rule);
  if (!WriteOption(ini_key::kSettingsSection, ini_key::kSendRule, std::to_string(value))) return;
  // Unticking from code raises no click: at most one box is ever ticked.
  for (int other : kSendRuleBoxes) {
    if (other != tag) SetChecked(Control(other), false);
  }
  st.SendRule = value;
}

void SettingsWindow::KeepOpenClicked() {
  ProgramState& st = *ctx_->state;
  bool on = Checked(Control(kKeepOpenBox));
  if (!WriteOption(ini_key::kKeepOpenSection, ini_key::kEnabled, on ? "1" : "0")) return;
  st.KeepOpen = on ? 1 : 0;
}

void SettingsWindow::F4Clicked() {
  ProgramState& st = *ctx_->state;
  if (Checked(Control(kF4Box))) {
    int32_t id = ctx_->register_hotkey ? ctx_->register_hotkey() : 0;
    if (id == 0) {
      // Nothing written: the wish stays as the file had it, and the box shows what works.
      SetChecked(Control(kF4Box), false);
      ShowMessage(hwnd(), HotkeyInUseText(), G("弹出列表（F4)"), MB_ICONWARNING);
      return;
    }
    if (!WriteOption(ini_key::kF4Section, ini_key::kEnabled, ini_key::kOn)) {
      if (ctx_->unregister_hotkey) ctx_->unregister_hotkey(id);
      return;
    }
    st.HotkeyId = id;
  } else {
    if (!WriteOption(ini_key::kF4Section, ini_key::kEnabled, ini_key::kOff)) return;
    if (ctx_->unregister_hotkey) ctx_->unregister_hotkey(st.HotkeyId);
    st.HotkeyId = -1;
  }
}

void SettingsWindow::AboutClicked() {
  // The version is the one of the version resource: both come from version.h.
  std::string text =
      G("Morvane 快捷回复  版本 " MV_VERSION_TEXT "\r\n\r\n"
        "把常用语句和九张常用图片一键粘贴到正在输入的聊天窗口，可选随即按 Enter 或 "
        "Ctrl+Enter 发送，发送后恢复剪贴板原有内容。\r\n"
        "左击悬浮条打开语句列表或图片面板，右击悬浮条打开本设置窗口，F4 同样打开语句列表。"
        "\r\n\r\n数据路径：") +
      DataFolder();
  ShowMessage(hwnd(), text, G("关于"), 0);
}

void SettingsWindow::OnWillBeDestroyed() {
  // A team job stuck on the share is not waited for, and tells a window that is gone nothing.
  team_job_.Detach();
  team_look_again_ = false;
  const ProgramState& st = *ctx_->state;
  if (!ctx_->list || !ctx_->list->IsCreated()) return;
  if (st.PhrasesChanged != 0) {
    ctx_->list->RefreshPhraseList();
    ctx_->list->LayoutPhraseList();
  } else if (st.LayoutChanged != 0) {
    ctx_->list->LayoutPhraseList();
  }
}

void SettingsWindow::OnCommand(int id, int code, HWND) {
  if (code == CBN_SELCHANGE) {
    if (id == kNumberBox) NumberSelected();
    if (id == kFontSizeBox) FontSizeSelected();
    if (id == kListWidthBox) ListWidthSelected();
    return;
  }
  if (code != BN_CLICKED) return;
  switch (id) {
    case kAddButton: AddClicked(); break;
    case kModifyButton: ModifyClicked(); break;
    case kDeleteButton: DeleteClicked(); break;
    case kEnterBox:
    case kCtrlBox:
      SendRuleClicked(id);
      break;
    case kKeepOpenBox: KeepOpenClicked(); break;
    case kF4Box: F4Clicked(); break;
    case kBackupButton: BackUpData(); break;
    case kRestoreButton: RestoreData(); break;
    case kAboutButton: AboutClicked(); break;
    case kMoreButton: OpenMoreOptions(); break;
    case kQuitButton:
      if (ctx_->shutdown) ctx_->shutdown();
      break;
    default: break;
  }
}

void SettingsWindow::DrawOptionFrame(const DRAWITEMSTRUCT& item) {
  HDC dc = item.hDC;
  FillRect(dc, &item.rcItem, GetSysColorBrush(COLOR_BTNFACE));
  HGDIOBJ old_font = SelectObject(dc, UiFont(kControlFontPoints, Dpi()));
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
  std::string text = WindowTextGbk(item.hwndItem);
  int line_number = 0;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find("\r\n", start);
    if (end == std::string::npos) end = text.size();
    std::string_view line(text.data() + start, end - start);
    // One advance per character: a cell per byte, so a double-byte character takes two. Each
    // cell edge is its design place scaled, so the captions meet the controls at every DPI.
    std::wstring wide = Wide(line);
    std::vector<INT> advances;
    int cells = 0;
    for (wchar_t c : wide) {
      int next = cells + (c < 0x80 ? 1 : 2);
      advances.push_back(Scale(next * kFrameCellWidth) - Scale(cells * kFrameCellWidth));
      cells = next;
    }
    ExtTextOutW(dc, 0, Scale(line_number * kFrameLineHeight), 0, nullptr, wide.c_str(),
                static_cast<UINT>(wide.size()), advances.data());
    ++line_number;
    start = end + 2;
  }
  SelectObject(dc, old_font);
}

bool SettingsWindow::OnMessage(UINT msg, WPARAM wp, LPARAM lp, LRESULT* result) {
  switch (msg) {
    case kMsgTeamJob:
      OnTeamJobDone();
      *result = 0;
      return true;
    case WM_DRAWITEM: {
      const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lp);
      if (item->CtlType == ODT_COMBOBOX) {
        combo::DrawItem(*item);
      } else if (item->CtlID == static_cast<UINT>(kOptionFrame)) {
        DrawOptionFrame(*item);
      } else {
        return false;
      }
      *result = TRUE;
      return true;
    }
    case WM_ACTIVATE:
      // Like a dialog: the focus goes back to the control that had it, not to the window.
      if (LOWORD(wp) == WA_INACTIVE) {
        HWND focus = GetFocus();
        if (focus && IsChild(hwnd(), focus)) focus_ = focus;
        return false;
      }
      if (HIWORD(wp) == 0) {
        SetFocus(focus_ && IsWindow(focus_) ? focus_ : Control(kEditor));
        *result = 0;
        return true;
      }
      return false;
    default:
      return false;
  }
}

}  // namespace mv

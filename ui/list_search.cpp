// Finding a phrase by typing, while the phrase list is open. The list never takes the
// keyboard by itself; a low-level keyboard hook, installed while the list is shown, sees the
// keys on their way to the chat window and takes the first letter or digit typed there. The
// list then remembers that window, takes the keyboard into its search box and narrows its
// rows as the user types. A delivery from the search gives the chat window the keyboard back
// first and sends nothing when it cannot come back to the front.
#include <algorithm>
#include <string>

#include "core/diag_log.h"
#include "platform/wide.h"
#include "ui/list_window.h"

namespace mv {
namespace {

// The list whose search the keyboard hook feeds: there is one list in the program.
ListWindow* g_keyboard_list = nullptr;

bool Held(int vk) { return (GetAsyncKeyState(vk) & 0x8000) != 0; }

// Ctrl, Alt and the Windows keys make a key a command of the program in front, not text.
bool CommandModifierHeld() {
  return Held(VK_CONTROL) || Held(VK_MENU) || Held(VK_LWIN) || Held(VK_RWIN);
}

// The character a letter or digit key types (digits without Shift only: with it they type
// the layout's symbols); 0 for any other key.
wchar_t TypedCharacter(DWORD vk) {
  if (vk >= 'A' && vk <= 'Z') return static_cast<wchar_t>(Held(VK_SHIFT) ? vk : vk - 'A' + 'a');
  if (vk >= '0' && vk <= '9') return Held(VK_SHIFT) ? 0 : static_cast<wchar_t>(vk);
  if (vk >= VK_NUMPAD0 && vk <= VK_NUMPAD9) return static_cast<wchar_t>('0' + (vk - VK_NUMPAD0));
  return 0;
}

// A key while a search waits for the keyboard to arrive: text, or one of the keys the search
// box acts on.
wchar_t SearchKey(DWORD vk) {
  switch (vk) {
    case VK_SPACE: return L' ';
    case VK_RETURN: return L'\r';
    case VK_ESCAPE: return 0x1B;
    case VK_BACK: return L'\b';
    default: return TypedCharacter(vk);
  }
}

bool OurWindow(HWND window) {
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  return pid == GetCurrentProcessId();
}

}  // namespace

LRESULT CALLBACK ListWindow::KeyboardProc(int code, WPARAM wp, LPARAM lp) {
  ListWindow* list = g_keyboard_list;
  if (code == HC_ACTION && list && list->EventsEnabled() &&
      list->TakeKey(wp, *reinterpret_cast<const KBDLLHOOKSTRUCT*>(lp))) {
    return 1;
  }
  return CallNextHookEx(nullptr, code, wp, lp);
}

// Runs inside the hook, which the system gives little time: it decides and posts, nothing
// more.
bool ListWindow::TakeKey(WPARAM msg, const KBDLLHOOKSTRUCT& key) {
  // Our own Ctrl+V and Enter of a delivery.
  if (key.flags & LLKHF_INJECTED) return false;
  const DWORD vk = key.vkCode;
  if (msg == WM_KEYUP || msg == WM_SYSKEYUP) {
    auto taken = std::find(taken_keys_.begin(), taken_keys_.end(), vk);
    if (taken == taken_keys_.end()) return false;
    taken_keys_.erase(taken);
    return true;
  }
  if (msg != WM_KEYDOWN || CommandModifierHeld()) return false;
  HWND front = GetForegroundWindow();
  wchar_t c = 0;
  if (searching_) {
    // Once the search box has the keyboard, the keys reach it the ordinary way; until then
    // they are taken here, in the order they come.
    if (front == hwnd()) return false;
    c = SearchKey(vk);
  } else {
    if (!armed_ || !front || front != armed_foreground_ || OurWindow(front)) return false;
    c = TypedCharacter(vk);
    if (c == 0) return false;
    searching_ = true;
    target_ = RememberPasteTarget();
  }
  if (c == 0) return false;
  PostMessageW(hwnd(), kMsgSearchKey, c, 0);
  taken_keys_.push_back(vk);
  return true;
}

void ListWindow::OnShown(bool shown) {
  if (!shown) {
    EndSearch(true);
    keyboard_hook_.reset();
    armed_ = false;
    taken_keys_.clear();
    return;
  }
  if (!keyboard_hook_) {
    g_keyboard_list = this;
    keyboard_hook_.reset(
        SetWindowsHookExW(WH_KEYBOARD_LL, &ListWindow::KeyboardProc, GetModuleHandleW(nullptr), 0));
    // The list still works with the mouse; only typing to find a phrase is lost.
    if (!keyboard_hook_) DiagLog("the keyboard hook for finding phrases was refused");
  }
  ArmSearch();
}

void ListWindow::ArmSearch() {
  if (searching_) return;
  armed_ = true;
  armed_foreground_ = GetForegroundWindow();
}

void ListWindow::OnSearchKey(wchar_t key) {
  if (!searching_ || !search_box_) return;  // the search ended before the key came
  if (!IsWindowVisible(search_box_)) {
    StartSearch(key, target_);
    return;
  }
  switch (key) {
    case L'\r': {
      const int first = FirstPhraseEntry();
      if (first > 0) SendPhrase(first);
      return;
    }
    case 0x1B:
      SetVisible(false);
      return;
    case L'\b':
      SendMessageW(search_box_, WM_CHAR, VK_BACK, 0);
      return;
    default: {
      const int end = GetWindowTextLengthW(search_box_);
      SendMessageW(search_box_, EM_SETSEL, static_cast<WPARAM>(end), end);
      const wchar_t text[2] = {key, 0};
      SendMessageW(search_box_, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(text));
    }
  }
}

void ListWindow::StartSearch(wchar_t first, const PasteTarget& target) {
  if (!list_ || !search_box_) return;
  target_ = target;
  searching_ = true;
  armed_ = false;
  query_.clear();
  if (font_) SendMessageW(search_box_, WM_SETFONT, reinterpret_cast<WPARAM>(font_.get()), FALSE);
  SetWindowTextW(search_box_, L"");
  ShowWindow(search_box_, SW_SHOWNA);
  LayoutPhraseList();
  // A window that never activates cannot take the keyboard either: for the search it may.
  // Should it still not come to the front, the hook goes on taking the keys for the box.
  SetWindowLongPtrW(hwnd(), GWL_EXSTYLE,
                    GetWindowLongPtrW(hwnd(), GWL_EXSTYLE) & ~static_cast<LONG_PTR>(WS_EX_NOACTIVATE));
  TakeForeground(hwnd(), search_box_);
  if (first >= L' ') {
    const wchar_t text[2] = {first, 0};
    SendMessageW(search_box_, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(text));
  }
  ApplySearch();
}

void ListWindow::ApplySearch() {
  if (!searching_ || !search_box_) return;
  if (!index_current_) {
    // Own and team phrases in one index, numbered as the rows' entries are.
    std::vector<std::string> all = phrases_;
    all.insert(all.end(), team_.phrases.begin(), team_.phrases.end());
    index_ = PhraseIndex(all);
    index_current_ = true;
  }
  const std::string query = WindowTextGbk(search_box_);
  // A longer query that starts with the last one only narrows what that one found.
  const bool narrows = !query_.empty() && query.size() > query_.size() &&
                       query.compare(0, query_.size(), query_) == 0;
  if (narrows) shown_.erase(std::remove(shown_.begin(), shown_.end(), 0), shown_.end());
  shown_ = WithSeparator(narrows ? index_.FindAmong(query, shown_) : index_.Find(query));
  query_ = query;
  ShowRows();
}

void ListWindow::EndSearch(bool give_back) {
  if (!searching_) return;
  searching_ = false;
  query_.clear();
  const bool had_keyboard = GetForegroundWindow() == hwnd();
  if (search_box_) {
    SetWindowTextW(search_box_, L"");
    ShowWindow(search_box_, SW_HIDE);
  }
  SetWindowLongPtrW(hwnd(), GWL_EXSTYLE,
                    GetWindowLongPtrW(hwnd(), GWL_EXSTYLE) | WS_EX_NOACTIVATE);
  ShowEveryPhrase();
  LayoutPhraseList();
  // Left without a delivery: the keyboard goes back to where the user was typing.
  if (give_back && had_keyboard) BringBackPasteTarget(target_);
}

void ListWindow::PlaceSearchBox(int frame, int list_width, int list_height) {
  const int box_height = std::min(row_height_ > 0 ? row_height_ : Scale(20), list_height);
  SetWindowPos(search_box_, nullptr, frame, frame, list_width, box_height,
               SWP_NOZORDER | SWP_NOACTIVATE);
  SetWindowPos(list_, nullptr, frame, frame + box_height, list_width, list_height - box_height,
               SWP_NOZORDER | SWP_NOACTIVATE);
}

void ListWindow::TellTargetLost() {
  DiagLog("the window a search was typed for could not be brought back; nothing was sent");
  ShowMessage(hwnd(),
              G("语句没有发送：输入搜索前的聊天窗口已关闭，或无法回到最前面。\r\n\r\n"
                "请先点击聊天窗口，再选择语句。"),
              G("快捷文字"), MB_ICONWARNING);
}

void ListWindow::OnCommand(int id, int code, HWND) {
  if (id == kSearchTag && code == EN_CHANGE) ApplySearch();
}

bool ListWindow::OnKey(HWND control, UINT msg, WPARAM wp, LPARAM) {
  if (control != search_box_) return false;
  if (msg == WM_KEYDOWN && (wp == VK_RETURN || wp == VK_ESCAPE)) {
    OnSearchKey(wp == VK_RETURN ? L'\r' : static_cast<wchar_t>(0x1B));
    return true;
  }
  // Their characters would only make the box beep.
  return msg == WM_CHAR && (wp == L'\r' || wp == 0x1B);
}

}  // namespace mv

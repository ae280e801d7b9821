#include "ui/list_window.h"

#include <commctrl.h>
#include <uxtheme.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "core/file_io.h"
#include "core/fs.h"
#include "core/geometry.h"
#include "core/list_tile.h"
#include "delivery/delivery.h"
#include "platform/wide.h"
#include "runtime/form/dpi.h"
#include "runtime/form/subclass.h"
#include "store/phrase_db.h"
#include "store/record_db.h"
#include "ui/hover_hook.h"
#include "ui/list_paint.h"
#include "ui/settings_window.h"
#include "ui/team_edit.h"

namespace mv {
namespace {

using namespace list_paint;

const std::string& OpenBracket() {
  static const std::string text = G("【");
  return text;
}
const std::string& CloseBracket() {
  static const std::string text = G("】");
  return text;
}

}  // namespace

Form::Params ListWindow::CreationParams() {
  Params p;
  p.style = WS_POPUP | WS_CLIPCHILDREN;
  p.ex_style = WS_EX_TOOLWINDOW | WS_EX_TOPMOST | WS_EX_NOACTIVATE;
  p.width = 350;
  p.height = 93;
  p.center = true;
  p.monitor_of = ctx_->bar ? ctx_->bar->hwnd() : nullptr;
  return p;
}

void ListWindow::Build() {
  // Virtual rows (LVS_OWNERDATA): the list asks for what it draws, so ten thousand phrases
  // are put in, or narrowed down by a search, by setting a count.
  list_ = AddControl(WC_LISTVIEWW, "",
                     LVS_REPORT | LVS_SINGLESEL | LVS_NOCOLUMNHEADER | LVS_OWNERDRAWFIXED |
                         LVS_NOSORTHEADER | LVS_OWNERDATA,
                     kListFrame, kListFrame, 346, 46, kListTag);
  if (!list_) return;
  search_box_ = AddControl(L"EDIT", "", ES_LEFT | ES_AUTOHSCROLL, kListFrame, kListFrame, 346,
                           20, kSearchTag);
  if (search_box_) ShowWindow(search_box_, SW_HIDE);
  constexpr DWORD kExtended =
      LVS_EX_FULLROWSELECT | LVS_EX_FLATSB | LVS_EX_INFOTIP | LVS_EX_SUBITEMIMAGES;
  SendMessageW(list_, LVM_SETEXTENDEDLISTVIEWSTYLE, kExtended, kExtended);
  SendMessageW(list_, LVM_SETTEXTCOLOR, 0, kTextColour);
  SendMessageW(list_, LVM_SETBKCOLOR, 0, kWhite);
  SendMessageW(list_, LVM_SETTEXTBKCOLOR, 0, kWhite);
  LVCOLUMNW column{};
  column.mask = LVCF_WIDTH;
  column.cx = Scale(346);
  SendMessageW(list_, LVM_INSERTCOLUMNW, 0, reinterpret_cast<LPARAM>(&column));
  SetListFont(ctx_->state->FontSize, ListDpi());
}

void ListWindow::OnCreated() {
  LONG_PTR ex = GetWindowLongPtrW(hwnd(), GWL_EXSTYLE);
  SetWindowLongPtrW(hwnd(), GWL_EXSTYLE, ex | WS_EX_NOACTIVATE);
  if (!list_) return;
  SetWindowTheme(list_, L"Explorer", nullptr);
  RefreshPhraseList();
  LayoutPhraseList();
  ApplyListBackground();
  // The list view's own button handling would give the list the keyboard focus and so
  // activate this popup; our procedure recognises clicks itself and paints the tile.
  AddSubclass(list_, this, [this](HWND, UINT msg, WPARAM wp, LPARAM lp, LRESULT* result) {
    return HandleListMessage(msg, wp, lp, result);
  });
  HWND self = hwnd();
  InstallHoverHook(
      list_,
      [this, self] {
        SetWindowPos(self, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOACTIVATE | SWP_NOMOVE | SWP_NOSIZE);
        ArmSearch();  // pointing at the list, the user may type to find a phrase again
      },
      [this] { SetCurrentRow(-1); }, [this](int x, int y) { HoverSelect(x, y); });
}

// ---- Rows ----

void ListWindow::RefreshPhraseList() {
  if (!list_) return;
  // Rows a search was narrowed to are found again among the new phrases.
  ScopeExit show([this] {
    RefreshTeamPhrases();  // after the own read: the team's runs off this thread
    index_current_ = false;
    if (searching_) {
      query_.clear();
      ApplySearch();
    } else {
      ShowEveryPhrase();
    }
  });
  phrases_.clear();
  ProgramState& st = *ctx_->state;
  if (!PathExists(st.PhraseDbPath)) return;
  // Read-only: showing the phrases must never change the files. A read-write open would cut
  // a damaged data file to the records it still holds before the user could save it; a
  // read-only one refuses such a file, and the list stays empty.
  OpenPhraseDb(st.PhraseDbPath, true);
  // All at once: a lock per phrase costs a round trip to the system each.
  ReadAllPhrases(&phrases_);
  st.PhraseCount = static_cast<int>(phrases_.size());
  ClosePhraseDb();
}

int ListWindow::EntryOfRow(int row) const {
  if (row < 0 || static_cast<std::size_t>(row) >= shown_.size()) return -1;
  return shown_[static_cast<std::size_t>(row)];
}

int ListWindow::PhraseOfRow(int row) const {
  const int entry = EntryOfRow(row);
  return entry >= 1 && entry <= OwnCount() ? entry : -1;
}

int ListWindow::FirstPhraseEntry() const {
  for (int entry : shown_) {
    if (entry > 0) return entry;
  }
  return 0;
}

std::wstring ListWindow::RowText(int row) const {
  const int entry = EntryOfRow(row);
  if (entry == 0) return Wide(SeparatorText());
  const std::string* text = EntryText(entry);
  if (!text) return {};
  // Team phrases count from 1 again: the separator above them tells them apart.
  const int number = entry > OwnCount() ? entry - OwnCount() : entry;
  return Wide(OpenBracket() + std::to_string(number) + CloseBracket() + *text);
}

void ListWindow::ShowEveryPhrase() {
  EveryEntry();
  ShowRows();
}

void ListWindow::ShowRows() {
  FitRowCount();
  SetCurrentRow(-1);
  if (!shown_.empty()) SendMessageW(list_, LVM_ENSUREVISIBLE, 0, FALSE);
  InvalidateRect(list_, nullptr, TRUE);
}

void ListWindow::SelectEntry(int entry) {
  const auto found = std::find(shown_.begin(), shown_.end(), entry);
  if (entry < 1 || found == shown_.end()) return;
  const int row = static_cast<int>(found - shown_.begin());
  SetCurrentRow(row);
  SendMessageW(list_, LVM_ENSUREVISIBLE, static_cast<WPARAM>(row), FALSE);
}

// A list view told more rows than it has room for shows a vertical scroll bar, which leaves
// its column wider than the rows and so brings a horizontal one; the two then keep each other
// when the room comes, and the last row hides under them. So the list view never holds more
// rows than its size has room for: fewer rows are told before it shrinks, more after it grew.
void ListWindow::FitRowCount() {
  const auto count = static_cast<WPARAM>(shown_.size());
  // A search's list keeps the size of every row (and the box): its rows always fit.
  if (searching_) {
    SendMessageW(list_, LVM_SETITEMCOUNT, count, 0);
    return;
  }
  const auto had = static_cast<WPARAM>(SendMessageW(list_, LVM_GETITEMCOUNT, 0, 0));
  if (count < had) SendMessageW(list_, LVM_SETITEMCOUNT, count, 0);
  LayoutPhraseList();
  if (count >= had) SendMessageW(list_, LVM_SETITEMCOUNT, count, 0);
}

int ListWindow::CurrentRow() const {
  if (!list_) return -1;
  return static_cast<int>(
      SendMessageW(list_, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
}

void ListWindow::SetCurrentRow(int row) {
  if (!list_) return;
  LVITEMW state{};
  state.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
  if (row < 0 || SeparatorRow(row)) {
    int selected = CurrentRow();
    if (selected < 0) return;
    state.state = 0;
    SendMessageW(list_, LVM_SETITEMSTATE, static_cast<WPARAM>(selected),
                 reinterpret_cast<LPARAM>(&state));
    return;
  }
  state.state = LVIS_SELECTED | LVIS_FOCUSED;
  SendMessageW(list_, LVM_SETITEMSTATE, static_cast<WPARAM>(row),
               reinterpret_cast<LPARAM>(&state));
}

// ---- Mouse ----

void ListWindow::HoverSelect(int x, int y) {
  LVHITTESTINFO hit{};
  hit.pt = {x, y};
  SendMessageW(list_, LVM_SUBITEMHITTEST, 0, reinterpret_cast<LPARAM>(&hit));
  if (hit.iItem != CurrentRow()) SetCurrentRow(hit.iItem);
}

void ListWindow::SendCurrentPhrase() {
  const int entry = EntryOfRow(CurrentRow());
  if (entry < 1) return;
  SendPhrase(entry);
}

void ListWindow::SendPhrase(int entry) {
  // A team phrase is sent as its row shows it, from the last read: a click never waits for
  // the share.
  const bool team = entry > OwnCount();
  std::string text;
  if (team) {
    const std::string* shown = EntryText(entry);
    if (!shown) return;
    text = *shown;
  }
  // From a search the keyboard was ours: the chat window gets it back first, or nothing is
  // sent (the keys would land elsewhere).
  const bool from_search = searching_;
  const PasteTarget target = target_;
  if (from_search) {
    EndSearch(false);
    if (!BringBackPasteTarget(target)) {
      TellTargetLost();
      return;
    }
  }
  armed_ = false;  // typing after a send goes to the chat again
  ClipboardSnapshot snapshot;
  // Without a saved copy the user's clipboard could not be given back after the paste; the
  // click then does nothing rather than lose what the user had copied.
  if (!SnapshotClipboard(hwnd(), &snapshot)) return;
  ProgramState& st = *ctx_->state;
  if (!team) {
    if (!PathExists(st.PhraseDbPath)) return;
    OpenPhraseDb(st.PhraseDbPath, true);  // a read, like the list's: the files stay as they are
    text = ReadPhrase(entry);
    if (DbLastError() != 0) {
      // The phrase could not be read (a lock held by another program, damage): nothing is
      // pasted, and the clipboard was not touched yet.
      ClosePhraseDb();
      return;
    }
  }
  bool copied = CopyTextToClipboard(hwnd(), text);
  ProcessPendingEvents();
  if (!team) ClosePhraseDb();
  if (!copied) {
    // Pasting now would put whatever the clipboard holds into the chat, possibly something
    // private; the user's own content goes back instead.
    RestoreClipboard(hwnd(), snapshot);
    return;
  }
  if (from_search && GetForegroundWindow() != target.window) {
    RestoreClipboard(hwnd(), snapshot);
    TellTargetLost();
    return;
  }
  PasteAndSend(hwnd(), snapshot, st.SendRule);
  if (st.KeepOpen == 0) SetVisible(false);
}

void ListWindow::ShowContextMenu() {
  UniqueMenu menu(CreatePopupMenu());
  if (!menu) return;
  static const struct {
    UINT id;
    const char* utf8;
  } kItems[] = {{kMenuUp, "向上"}, {kMenuDown, "向下"}, {kMenuModify, "修改"},
                {kMenuDelete, "删除"}};
  for (const auto& item : kItems) {
    AppendMenuW(menu.get(), MF_STRING, item.id, Wide(G(item.utf8)).c_str());
  }
  POINT at{};
  GetCursorPos(&at);
  // The choice comes back as the result, so nothing is posted to this window and the
  // menu never needs it to be the foreground window.
  UINT chosen = static_cast<UINT>(TrackPopupMenu(menu.get(),
                                                 TPM_RIGHTBUTTON | TPM_RETURNCMD | TPM_NONOTIFY,
                                                 at.x, at.y, 0, hwnd(), nullptr));
  if (chosen != 0) RunRowCommand(chosen);
}

void ListWindow::RunRowCommand(UINT item) {
  const int team = TeamPhraseOfRow(CurrentRow());
  if (team > 0) {
    RunTeamRowCommand(item, team);
    return;
  }
  // The phrase's own number: a search shows only some phrases.
  int n = PhraseOfRow(CurrentRow());
  if (n < 1) return;
  if (item == kMenuModify) {
    if (ctx_->settings) ctx_->settings->OpenOnPhrase(n);
    SetVisible(false);
    return;
  }
  struct Command {
    UINT item;
    const char* title;  // UTF-8
  };
  static constexpr Command kCommands[] = {
      {kMenuUp, "【向上】"}, {kMenuDown, "【向下】"}, {kMenuDelete, "【删除】"}};
  for (const Command& command : kCommands) {
    if (command.item != item) continue;
    bool done = false;
    {
      OpenedPhraseDb db(ctx_->state->PhraseDbPath, false);
      if (db.ok()) {
        done = item == kMenuUp     ? SwapPhrases(n, n - 1)
               : item == kMenuDown ? SwapPhrases(n + 1, n)
                                   : DeletePhrase(n);
      }
    }
    // Told after the files are closed: the message waits for the user.
    std::string failure = done ? std::string() : StoreFailureText();
    RefreshPhraseList();
    // The moved phrase stays selected where it went (at either end it stays where it was).
    if (done && item == kMenuUp) SelectEntry(n > 1 ? n - 1 : n);
    if (done && item == kMenuDown) SelectEntry(n < OwnCount() ? n + 1 : n);
    if (!done) {
      ShowMessage(hwnd(), failure + G("\r\n\r\n第 ") + std::to_string(n) + G(" 条语句保持原样。"),
                  G(command.title), MB_ICONERROR);
    }
    return;
  }
}

// ---- Window procedures ----

// False: not handled here, the message goes on to the list.
bool ListWindow::HandleListMessage(UINT msg, WPARAM wp, LPARAM lp, LRESULT* result) {
  if (msg == WM_NCDESTROY) {
    list_ = nullptr;
    // A read still running must not post to a window that is gone.
    team_reader_.Detach();
    team_change_.Detach();
    return false;
  }
  if (!EventsEnabled()) return false;
  *result = 0;
  switch (msg) {
    case WM_MOUSEACTIVATE:
      *result = MA_NOACTIVATE;
      return true;
    case WM_LBUTTONDOWN:
      left_down_ = true;
      return true;
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDBLCLK:
      // The second click of a double click is not a click of its own, as with the list
      // view's NM_CLICK and NM_RCLICK: a double click sends the phrase once.
      return true;
    case WM_LBUTTONUP: {
      bool was_down = left_down_;
      left_down_ = false;
      POINT pt{static_cast<short>(LOWORD(lp)), static_cast<short>(HIWORD(lp))};
      RECT client{};
      GetClientRect(list_, &client);
      if (was_down && PtInRect(&client, pt)) SendCurrentPhrase();
      return true;
    }
    case WM_RBUTTONDOWN:
      right_down_ = true;
      return true;
    case WM_RBUTTONUP: {
      bool was_down = right_down_;
      right_down_ = false;
      if (was_down) ShowContextMenu();
      return true;
    }
    case WM_ERASEBKGND: {
      RECT client{};
      GetClientRect(list_, &client);
      PaintTile(reinterpret_cast<HDC>(wp), client);
      *result = 1;
      return true;
    }
    default:
      return false;
  }
}

void ListWindow::OnDpiChanged() {
  LayoutPhraseList();
  ApplyListBackground();
}

bool ListWindow::OnMessage(UINT msg, WPARAM wp, LPARAM lp, LRESULT* result) {
  switch (msg) {
    case WM_MOUSEACTIVATE:
      *result = MA_NOACTIVATE;
      return true;
    case WM_ERASEBKGND: {
      RECT rc{};
      GetClientRect(hwnd(), &rc);
      FillRect(reinterpret_cast<HDC>(wp), &rc, Brush(kOrange));
      *result = 1;
      return true;
    }
    case WM_MEASUREITEM: {
      auto* measure = reinterpret_cast<MEASUREITEMSTRUCT*>(lp);
      if (measure->CtlType != ODT_LISTVIEW || row_height_ <= 0) return false;
      measure->itemHeight = static_cast<UINT>(row_height_);
      measured_height_ = row_height_;
      *result = TRUE;
      return true;
    }
    case WM_DRAWITEM: {
      auto* draw = reinterpret_cast<DRAWITEMSTRUCT*>(lp);
      if (draw->CtlType != ODT_LISTVIEW || draw->hwndItem != list_) return false;
      DrawRow(*draw);
      *result = TRUE;
      return true;
    }
    case WM_NOTIFY: {
      // A row's text asked for by anyone but the drawing (tooltips, accessibility tools).
      auto* info = reinterpret_cast<NMLVDISPINFOW*>(lp);
      if (info->hdr.hwndFrom != list_ || info->hdr.code != LVN_GETDISPINFOW) return false;
      if ((info->item.mask & LVIF_TEXT) && info->item.pszText && info->item.cchTextMax > 0) {
        std::wstring text = RowText(info->item.iItem);
        const std::size_t room = static_cast<std::size_t>(info->item.cchTextMax) - 1;
        std::size_t n = text.copy(info->item.pszText, room);
        info->item.pszText[n] = L'\0';
      }
      *result = 0;
      return true;
    }
    case WM_SHOWWINDOW:
      OnShown(wp != FALSE);
      // New team phrases arrive by themselves: an unchanged library costs a look at its
      // headers, off this thread.
      if (wp) RefreshTeamPhrases();
      return false;
    case kMsgTeamRead:
      OnTeamRead();
      *result = 0;
      return true;
    case kMsgTeamChanged:
      OnTeamChanged();
      *result = 0;
      return true;
    case kMsgSearchKey:
      OnSearchKey(static_cast<wchar_t>(wp));
      *result = 0;
      return true;
    case WM_ACTIVATE:
      // The user went to another window while searching: the search is over.
      if (LOWORD(wp) == WA_INACTIVE && searching_) {
        HWND next = reinterpret_cast<HWND>(lp);
        DWORD pid = 0;
        if (next) GetWindowThreadProcessId(next, &pid);
        if (next && pid != GetCurrentProcessId()) EndSearch(false);
      }
      return false;
    case WM_CTLCOLOREDIT:
      if (reinterpret_cast<HWND>(lp) != search_box_) return false;
      SetTextColor(reinterpret_cast<HDC>(wp), kTextColour);
      SetBkColor(reinterpret_cast<HDC>(wp), kWhite);
      *result = reinterpret_cast<LRESULT>(Brush(kWhite));
      return true;
    default:
      return false;
  }
}

}  // namespace mv

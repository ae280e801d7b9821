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
#include "ui/settings_window.h"

namespace mv {
namespace {

constexpr COLORREF kOrange = RGB(241, 89, 42);    // #F1592A: the frame and the tile's lines
constexpr COLORREF kCream = RGB(254, 238, 233);   // #FEEEE9: the first row of every two
constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr COLORREF kTextColour = RGB(60, 64, 67);  // #3C4043
// The selected row: the light blue of the Explorer theme's selection.
constexpr COLORREF kSelection = RGB(204, 232, 255);
constexpr int kTextIndent = 6;
constexpr int kListWidthSteps = 35;  // the items of the settings window's width box

HBRUSH Brush(COLORREF colour) {
  // Four colours, created once for the life of the program.
  static const UniqueBrush orange(CreateSolidBrush(kOrange));
  static const UniqueBrush cream(CreateSolidBrush(kCream));
  static const UniqueBrush white(CreateSolidBrush(kWhite));
  static const UniqueBrush selection(CreateSolidBrush(kSelection));
  switch (colour) {
    case kOrange: return orange.get();
    case kCream: return cream.get();
    case kSelection: return selection.get();
    default: return white.get();
  }
}

void Fill(HDC dc, int left, int top, int right, int bottom, COLORREF colour) {
  RECT r{left, top, right, bottom};
  FillRect(dc, &r, Brush(colour));
}

const std::string& OpenBracket() {
  static const std::string text = G("【");
  return text;
}
const std::string& CloseBracket() {
  static const std::string text = G("】");
  return text;
}

// Where the tile file lives: the "temp" environment value + "\tarnel.tn".
std::string TileFilePath() { return EnvironmentVariable("temp") + "\\tarnel.tn"; }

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

int ListWindow::PhraseOfRow(int row) const {
  if (row < 0 || static_cast<std::size_t>(row) >= shown_.size()) return -1;
  return shown_[static_cast<std::size_t>(row)];
}

std::wstring ListWindow::RowText(int row) const {
  int n = PhraseOfRow(row);
  if (n < 1 || static_cast<std::size_t>(n) > phrases_.size()) return {};
  return Wide(OpenBracket() + std::to_string(n) + CloseBracket() +
              phrases_[static_cast<std::size_t>(n - 1)]);
}

void ListWindow::ShowEveryPhrase() {
  shown_.resize(phrases_.size());
  for (std::size_t i = 0; i < shown_.size(); ++i) shown_[i] = static_cast<int>(i + 1);
  ShowRows();
}

void ListWindow::ShowRows() {
  SendMessageW(list_, LVM_SETITEMCOUNT, static_cast<WPARAM>(shown_.size()), 0);
  SetCurrentRow(-1);
  if (!shown_.empty()) SendMessageW(list_, LVM_ENSUREVISIBLE, 0, FALSE);
  InvalidateRect(list_, nullptr, TRUE);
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
  if (row < 0) {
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

// ---- Layout ----

int ListWindow::ListDpi() const {
  return ctx_->bar && ctx_->bar->IsCreated() ? MonitorDpi(MonitorOf(ctx_->bar->hwnd())) : Dpi();
}

void ListWindow::SetListFont(int points, int dpi) {
  if (!list_ || (font_ && points == font_points_ && dpi == font_dpi_)) return;
  LOGFONTW lf{};
  lf.lfHeight = -MulDiv(points, dpi, 72);
  lf.lfWeight = FW_NORMAL;
  lf.lfCharSet = GB2312_CHARSET;
  UniqueGdiObj font(CreateFontIndirectW(&lf));
  if (!font) return;
  SendMessageW(list_, WM_SETFONT, reinterpret_cast<WPARAM>(font.get()), TRUE);
  font_ = std::move(font);  // the old font is deleted only after the list let go of it
  font_points_ = points;
  font_dpi_ = dpi;
  if (row_height_ == 0) {
    // No row height from the table yet: the font's own line height.
    HDC list_dc = GetDC(list_);
    if (list_dc) {
      HGDIOBJ old = SelectObject(list_dc, font_.get());
      TEXTMETRICW tm{};
      GetTextMetricsW(list_dc, &tm);
      SelectObject(list_dc, old);
      ReleaseDC(list_, list_dc);
      ApplyRowHeight(static_cast<int>(tm.tmHeight) + 4);
    }
  }
}

void ListWindow::ApplyRowHeight(int height) {
  row_height_ = height;
  // An owner-drawn list view asks its parent for the row height when it is told its size
  // changed; this is the documented way to make it ask again.
  RECT r{};
  GetWindowRect(list_, &r);
  WINDOWPOS pos{};
  pos.hwnd = list_;
  pos.cx = r.right - r.left;
  pos.cy = r.bottom - r.top;
  pos.flags = SWP_NOACTIVATE | SWP_NOMOVE | SWP_NOOWNERZORDER | SWP_NOZORDER;
  SendMessageW(list_, WM_WINDOWPOSCHANGED, 0, reinterpret_cast<LPARAM>(&pos));
  InvalidateRect(list_, nullptr, TRUE);
}

void ListWindow::LayoutPhraseList() {
  if (!IsCreated() || !list_ || !ctx_->bar || !ctx_->bar->IsCreated()) return;
  const ProgramState& st = *ctx_->state;
  RECT list_rect{};
  GetWindowRect(list_, &list_rect);
  PhraseListInput in;
  // A width the settings window cannot choose (a damaged or hand-edited Mv.ini) would give a
  // list of no width, or one far wider than any screen: either way no row could be clicked.
  in.list_width_step = std::clamp(st.ListWidthStep, 1, kListWidthSteps);
  in.font_size = st.FontSize;
  // A search box takes the height of one more row above the rows.
  in.phrase_count = st.PhraseCount + (searching_ ? 1 : 0);
  // The list opens on the bar's monitor and takes that monitor's DPI there.
  const HMONITOR monitor = MonitorOf(ctx_->bar->hwnd());
  const Rect screen = MonitorArea(monitor);
  in.dpi = MonitorDpi(monitor);
  in.screen_left = screen.left;
  in.screen_top = screen.top;
  in.screen_width = screen.width;
  in.screen_height = screen.height;
  in.bar_left = ctx_->bar->Left();
  in.bar_top = ctx_->bar->Top();
  in.bar_height = ctx_->bar->Height();
  in.window = {Left(), Top()};
  in.list_height = list_rect.bottom - list_rect.top;
  PhraseListLayout out = mv::LayoutPhraseList(in);

  const int old_points = font_points_;
  const int old_dpi = font_dpi_;
  SetListFont(out.font_size, in.dpi);
  // The rows get their height before the list is resized, so that the resize lays them out
  // (and decides about the scroll bar) with it. A new font makes the list measure its rows
  // anew, so the height is asked again then too.
  std::optional<int> h = ListRowHeight(st.FontSize, in.dpi);
  if ((h && *h != row_height_) || font_points_ != old_points || font_dpi_ != old_dpi ||
      measured_height_ != row_height_) {
    ApplyRowHeight(h ? *h : row_height_);
  }
  Move(out.window.left, out.window.top, out.window.width, out.window.height);
  const int frame = ScaleForDpi(kListFrame, in.dpi);
  if (searching_) {
    PlaceSearchBox(frame, out.list_width, out.list_height);
  } else {
    SetWindowPos(list_, nullptr, frame, frame, out.list_width, out.list_height,
                 SWP_NOZORDER | SWP_NOACTIVATE);
  }
  SendMessageW(list_, LVM_SETCOLUMNWIDTH, 0, out.column_width);
}

// ---- Background ----

void ListWindow::ApplyListBackground() {
  if (!list_) return;
  const int dpi = ListDpi();
  std::optional<int> h = ListRowHeight(ctx_->state->FontSize, dpi);
  if (!h) return;
  SendMessageW(list_, LVM_SETTEXTBKCOLOR, 0, static_cast<LPARAM>(CLR_NONE));
  std::string path = TileFilePath();
  // A failed write is not reported.
  WriteWholeFile(path, ListTilePng(ctx_->state->FontSize, dpi));
  std::wstring wide_path = Wide(path);
  LVBKIMAGEW image{};
  image.ulFlags = LVBKIF_SOURCE_URL | LVBKIF_STYLE_TILE;
  image.hbm = nullptr;
  image.pszImage = wide_path.data();
  image.cchImageMax = 0;
  image.xOffsetPercent = 0;
  image.yOffsetPercent = 0;
  SendMessageW(list_, LVM_SETBKIMAGEW, 0, reinterpret_cast<LPARAM>(&image));
  // Some list views (Wine's among them) ignore an image given by file name; the rows and
  // the empty area are painted here with the same tile, so the stripes show everywhere.
  tile_height_ = *h;
  InvalidateRect(list_, nullptr, TRUE);
}

// Paints the tile over `area`. The tile starts at the top of row 0 and scrolls with the rows,
// so every row keeps its own band.
void ListWindow::PaintTile(HDC dc, const RECT& area) {
  if (tile_height_ <= 0) {
    FillRect(dc, &area, Brush(kWhite));
    return;
  }
  const int h = tile_height_;
  const int period = 2 * h;
  int top_index = static_cast<int>(SendMessageW(list_, LVM_GETTOPINDEX, 0, 0));
  long long origin_y = -static_cast<long long>(top_index < 0 ? 0 : top_index) * row_height_;
  for (int y = area.top; y < area.bottom;) {
    int line = static_cast<int>((((y - origin_y) % period) + period) % period);
    int run = 1;
    COLORREF colour = kOrange;
    if (line < h) {
      run = h - line;
      colour = kCream;
    } else if (line > h && line < period - 1) {
      run = period - 1 - line;
      colour = kWhite;
    }
    int end = y + run < area.bottom ? y + run : static_cast<int>(area.bottom);
    Fill(dc, area.left, y, area.right, end, colour);
    y = end;
  }
}

void ListWindow::DrawRow(const DRAWITEMSTRUCT& item) {
  HDC dc = item.hDC;
  RECT rc = item.rcItem;
  PaintTile(dc, rc);
  if (item.itemState & ODS_SELECTED) FillRect(dc, &rc, Brush(kSelection));
  // As much as a row can show: the rest would be cut off by the ellipsis anyway.
  std::wstring text = RowText(static_cast<int>(item.itemID)).substr(0, 1023);
  HGDIOBJ old_font = SelectObject(dc, font_ ? font_.get() : GetStockObject(DEFAULT_GUI_FONT));
  int old_mode = SetBkMode(dc, TRANSPARENT);
  COLORREF old_colour = SetTextColor(dc, kTextColour);
  RECT place = rc;
  place.left += ScaleForDpi(kTextIndent, font_dpi_);
  DrawTextW(dc, text.c_str(), -1, &place,
            DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS | DT_LEFT);
  SetTextColor(dc, old_colour);
  SetBkMode(dc, old_mode);
  SelectObject(dc, old_font);
}

// ---- Mouse ----

void ListWindow::HoverSelect(int x, int y) {
  LVHITTESTINFO hit{};
  hit.pt = {x, y};
  SendMessageW(list_, LVM_SUBITEMHITTEST, 0, reinterpret_cast<LPARAM>(&hit));
  if (hit.iItem != CurrentRow()) SetCurrentRow(hit.iItem);
}

void ListWindow::SendCurrentPhrase() {
  int number = PhraseOfRow(CurrentRow());
  if (number < 1) return;
  SendPhrase(number);
}

void ListWindow::SendPhrase(int number) {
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
  if (!PathExists(st.PhraseDbPath)) return;
  OpenPhraseDb(st.PhraseDbPath, true);  // a read, like the list's: the files stay as they are
  std::string text = ReadPhrase(number);
  if (DbLastError() != 0) {
    // The phrase could not be read (a lock held by another program, damage): nothing is
    // pasted, and the clipboard was not touched yet.
    ClosePhraseDb();
    return;
  }
  bool copied = CopyTextToClipboard(hwnd(), text);
  ProcessPendingEvents();
  ClosePhraseDb();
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
  // The phrase's own number: a search shows only some phrases.
  int n = PhraseOfRow(CurrentRow());
  if (n < 1) return;
  const std::string& db = ctx_->state->PhraseDbPath;
  switch (item) {
    case kMenuUp:
      OpenPhraseDb(db, false);
      SwapPhrases(n, n - 1);
      ClosePhraseDb();
      RefreshPhraseList();
      break;
    case kMenuDown:
      OpenPhraseDb(db, false);
      SwapPhrases(n + 1, n);
      ClosePhraseDb();
      RefreshPhraseList();
      break;
    case kMenuModify:
      if (ctx_->settings) ctx_->settings->OpenOnPhrase(n);
      SetVisible(false);
      break;
    case kMenuDelete:
      OpenPhraseDb(db, false);
      DeletePhrase(n);
      ClosePhraseDb();
      RefreshPhraseList();
      LayoutPhraseList();
      break;
    default:
      break;
  }
}

// ---- Window procedures ----

// False: not handled here, the message goes on to the list.
bool ListWindow::HandleListMessage(UINT msg, WPARAM wp, LPARAM lp, LRESULT* result) {
  if (msg == WM_NCDESTROY) {
    list_ = nullptr;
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
      return false;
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

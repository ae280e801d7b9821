// The phrase list's looks: its layout against the bar, its font and row height, the striped
// tile behind the rows and the drawing of a row.
#include "ui/list_window.h"

#include <commctrl.h>

#include <algorithm>
#include <optional>
#include <string>

#include "core/file_io.h"
#include "core/geometry.h"
#include "core/list_tile.h"
#include "platform/wide.h"
#include "runtime/form/dpi.h"
#include "runtime/form/handles.h"
#include "ui/list_paint.h"

namespace mv {

namespace list_paint {

HBRUSH Brush(COLORREF colour) {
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

}  // namespace list_paint

namespace {

using namespace list_paint;

constexpr int kTextIndent = 6;
constexpr int kListWidthSteps = 35;  // the items of the settings window's width box

void Fill(HDC dc, int left, int top, int right, int bottom, COLORREF colour) {
  RECT r{left, top, right, bottom};
  FillRect(dc, &r, Brush(colour));
}

// Where the tile file lives: the "temp" environment value + "\tarnel.tn".
std::string TileFilePath() { return EnvironmentVariable("temp") + "\\tarnel.tn"; }

}  // namespace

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
  in.phrase_count = st.PhraseCount + TeamRowCount() + (searching_ ? 1 : 0);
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

std::wstring list_paint::OneLine(std::wstring_view text) {
  std::wstring line;
  line.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const wchar_t c = text[i];
    if (c == L'\r' || c == L'\n') {
      line += L'\x21B5';  // ↵
      if (c == L'\r' && i + 1 < text.size() && text[i + 1] == L'\n') ++i;
    } else if (c < L' ') {
      line += L' ';
    } else {
      line += c;
    }
  }
  return line;
}

void ListWindow::DrawRow(const DRAWITEMSTRUCT& item) {
  HDC dc = item.hDC;
  RECT rc = item.rcItem;
  PaintTile(dc, rc);
  if (SeparatorRow(static_cast<int>(item.itemID))) {
    DrawSeparator(dc, rc);
    return;
  }
  if (item.itemState & ODS_SELECTED) FillRect(dc, &rc, Brush(kSelection));
  // As much as a row can show: the rest would be cut off by the ellipsis anyway. The cut never
  // halves a surrogate pair, which would draw as a stray box before the ellipsis.
  std::wstring text = RowText(static_cast<int>(item.itemID));
  size_t shown = std::min<size_t>(text.size(), 1023);
  if (shown < text.size() && text[shown - 1] >= 0xD800 && text[shown - 1] <= 0xDBFF) --shown;
  text = OneLine(std::wstring_view(text).substr(0, shown));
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

// A line across the row, broken by the separator's text in the middle.
void ListWindow::DrawSeparator(HDC dc, const RECT& rc) {
  const std::wstring text = Wide(SeparatorText());
  HGDIOBJ old_font = SelectObject(dc, font_ ? font_.get() : GetStockObject(DEFAULT_GUI_FONT));
  SIZE extent{};
  GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &extent);
  const int gap = ScaleForDpi(kTextIndent, font_dpi_);
  const int middle = (rc.top + rc.bottom) / 2;
  const int text_left = std::max<int>(rc.left + gap, (rc.left + rc.right - extent.cx) / 2);
  Fill(dc, rc.left + gap, middle, text_left - gap, middle + 1, kOrange);
  Fill(dc, text_left + extent.cx + gap, middle, rc.right - gap, middle + 1, kOrange);
  int old_mode = SetBkMode(dc, TRANSPARENT);
  COLORREF old_colour = SetTextColor(dc, kOrange);
  RECT place = rc;
  place.left = text_left;
  DrawTextW(dc, text.c_str(), -1, &place,
            DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS | DT_LEFT);
  SetTextColor(dc, old_colour);
  SetBkMode(dc, old_mode);
  SelectObject(dc, old_font);
}

}  // namespace mv

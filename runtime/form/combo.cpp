// Combo boxes whose items carry integer values.
#include <string>

#include "platform/wide.h"
#include "runtime/form/form.h"

namespace mv {

namespace combo {

// Adds the item (sorted in a CBS_SORT box) and tags the index the box returns; a negative result
// (CB_ERR or CB_ERRSPACE) gets no value.
void Add(HWND box, std::string_view text_gbk, int value) {
  LRESULT i = SendMessageW(box, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Wide(text_gbk).c_str()));
  if (i >= 0) SendMessageW(box, CB_SETITEMDATA, static_cast<WPARAM>(i), value);
}
void Clear(HWND box) { SendMessageW(box, CB_RESETCONTENT, 0, 0); }
int Count(HWND box) { return static_cast<int>(SendMessageW(box, CB_GETCOUNT, 0, 0)); }
// Returns -1 for an index out of range, which looks the same as an item whose value is -1.
int Value(HWND box, int index) {
  if (index < 0 || index >= Count(box)) return -1;
  return static_cast<int>(SendMessageW(box, CB_GETITEMDATA, static_cast<WPARAM>(index), 0));
}
// CB_ERR (-1) when nothing is selected.
int Selected(HWND box) { return static_cast<int>(SendMessageW(box, CB_GETCURSEL, 0, 0)); }
// Clamps to the last item, so index 7 in a three-item box selects 2; a negative index or an empty
// box changes nothing.
void Select(HWND box, int index) {
  int count = Count(box);
  if (index < 0 || count == 0) return;
  if (index >= count) index = count - 1;
  SendMessageW(box, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
}

// For owner-drawn boxes, every row is filled with the highlight or window colour. itemID -1, the
// field with no selection, gets only the fill and possibly the focus rectangle.
void DrawItem(const DRAWITEMSTRUCT& item) {
  HDC dc = item.hDC;
  RECT rc = item.rcItem;
  const bool selected = (item.itemState & ODS_SELECTED) != 0;
  FillRect(dc, &rc, GetSysColorBrush(selected ? COLOR_HIGHLIGHT : COLOR_WINDOW));
  if (item.itemID != static_cast<UINT>(-1)) {
    const auto index = static_cast<WPARAM>(item.itemID);
    const LRESULT length = SendMessageW(item.hwndItem, CB_GETLBTEXTLEN, index, 0);
    // One unit beyond the length for the terminator CB_GETLBTEXT writes; a length of zero or an
    // error leaves an empty string.
    std::wstring text(length > 0 ? static_cast<size_t>(length) + 1 : 1, L'\0');
    if (length > 0) {
      SendMessageW(item.hwndItem, CB_GETLBTEXT, index, reinterpret_cast<LPARAM>(text.data()));
    }
    // Font, mode and colour are put back after drawing because the DC belongs to the control.
    HGDIOBJ old_font =
        SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(item.hwndItem, WM_GETFONT, 0, 0)));
    const int old_mode = SetBkMode(dc, TRANSPARENT);
    const COLORREF old_colour =
        SetTextColor(dc, GetSysColor((item.itemState & ODS_DISABLED) ? COLOR_GRAYTEXT
                                     : selected                       ? COLOR_HIGHLIGHTTEXT
                                                                      : COLOR_WINDOWTEXT));
    RECT place = rc;
    place.left += 2;
    // Centred in the field's height, which grows with the DPI faster than the font's.
    DrawTextW(dc, text.c_str(), -1, &place, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_LEFT);
    SetTextColor(dc, old_colour);
    SetBkMode(dc, old_mode);
    SelectObject(dc, old_font);
  }
  if ((item.itemState & ODS_FOCUS) && !(item.itemState & ODS_NOFOCUSRECT)) DrawFocusRect(dc, &rc);
}

}  // namespace combo
}  // namespace mv

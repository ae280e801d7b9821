// Combo boxes whose items carry integer values.
#include "platform/wide.h"
#include "runtime/form/form.h"

namespace mv {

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

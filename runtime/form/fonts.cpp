// The UI fonts.
#include <map>
#include <utility>

#include "core/geometry.h"
#include "runtime/form/form.h"

namespace mv {

namespace {

// Picks the first listed face that the screen DC enumerates, once per process; when none is found,
// the first name is kept and the font mapper substitutes.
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
            // Returning 0 stops the enumeration at the first match.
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

HFONT UiFont(int points, int dpi) {
  // Fonts live as long as the program; one per size and display scaling (a handful).
  static std::map<std::pair<int, int>, HFONT> cache;
  // Points are clamped to 1..127 and a DPI below 1 becomes kDesignDpi, which keeps the cache
  // small.
  const int size = points < 1 ? 1 : points > 127 ? 127 : points;
  if (dpi < 1) dpi = kDesignDpi;
  HFONT& font = cache[{size, dpi}];
  if (!font) {
    // A negative height is the character height in pixels: 9 points at 96 DPI is MulDiv(9, 96, 72)
    // = 12, and at 144 DPI it is 18. A failed creation stays null in the cache and is tried again
    // next call.
    font = CreateFontW(-MulDiv(size, dpi, 72), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE,
                       DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY,
                       DEFAULT_PITCH, ChineseFace());
  }
  return font;
}

}  // namespace mv

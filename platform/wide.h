// GBK <-> UTF-16 at the edge of every Windows call.
#pragma once

#include <string>
#include <string_view>

#include "platform/gbk.h"

namespace mv {

inline std::wstring Wide(std::string_view gbk) {
  std::u16string s = GbkToUtf16(gbk);
  return std::wstring(s.begin(), s.end());
}

// *ok, when given, tells whether every character had a GBK form.
inline std::string Gbk(std::wstring_view wide, bool* ok = nullptr) {
  return Utf16ToGbk(
      std::u16string_view(reinterpret_cast<const char16_t*>(wide.data()), wide.size()), ok);
}

// For literals in the UTF-8 sources: the GBK bytes of a UTF-8 text.
inline std::string G(std::string_view utf8) { return Utf8ToGbk(utf8); }

}  // namespace mv

// Win32 side of the GBK conversions: always code page 936, whatever the system's ANSI code
// page is, so Chinese text is right on every system language.
#include <windows.h>

#include "platform/gbk.h"

namespace mv {

constexpr UINT kGbk = 936;

std::u16string GbkToUtf16(std::string_view gbk) {
  if (gbk.empty()) return {};
  int n = MultiByteToWideChar(kGbk, 0, gbk.data(), static_cast<int>(gbk.size()), nullptr, 0);
  if (n <= 0) return {};
  std::u16string out(static_cast<size_t>(n), u'\0');
  MultiByteToWideChar(kGbk, 0, gbk.data(), static_cast<int>(gbk.size()),
                      reinterpret_cast<wchar_t*>(out.data()), n);
  return out;
}

std::string Utf16ToGbk(std::u16string_view utf16, bool* ok) {
  if (ok) *ok = true;
  if (utf16.empty()) return {};
  auto src = reinterpret_cast<const wchar_t*>(utf16.data());
  int len = static_cast<int>(utf16.size());
  BOOL used_default = FALSE;
  int n = WideCharToMultiByte(kGbk, 0, src, len, nullptr, 0, nullptr, nullptr);
  if (n <= 0) {
    if (ok) *ok = false;
    return {};
  }
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(kGbk, 0, src, len, out.data(), n, "?", &used_default);
  if (ok && used_default) *ok = false;
  return out;
}

}  // namespace mv

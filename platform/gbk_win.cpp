// Win32 side of code page 936: always 936, whatever the system's ANSI code page is, so Chinese
// text is right on every system language.
#include <windows.h>

#include "platform/cp936.h"

namespace mv {
namespace {

constexpr UINT kGbk = 936;

// The bytes of text, or false when the code page holds some character of it only by its
// default character.
bool Encode(std::u16string_view text, std::string* out) {
  auto src = reinterpret_cast<const wchar_t*>(text.data());
  int len = static_cast<int>(text.size());
  int n = WideCharToMultiByte(kGbk, WC_NO_BEST_FIT_CHARS, src, len, nullptr, 0, nullptr, nullptr);
  if (n <= 0) return false;
  size_t at = out->size();
  out->resize(at + static_cast<size_t>(n));
  BOOL used_default = FALSE;
  WideCharToMultiByte(kGbk, WC_NO_BEST_FIT_CHARS, src, len, out->data() + at, n, "?",
                      &used_default);
  if (used_default) out->resize(at);
  return !used_default;
}

}  // namespace

void AppendCp936ToUtf16(std::string_view bytes, std::u16string* out) {
  if (bytes.empty()) return;
  int len = static_cast<int>(bytes.size());
  int n = MultiByteToWideChar(kGbk, 0, bytes.data(), len, nullptr, 0);
  if (n <= 0) return;
  size_t at = out->size();
  out->resize(at + static_cast<size_t>(n));
  MultiByteToWideChar(kGbk, 0, bytes.data(), len, reinterpret_cast<wchar_t*>(out->data() + at), n);
}

size_t AppendUtf16ToCp936(std::u16string_view bmp, std::string* out) {
  // The whole text in one call as a rule; only a text with a character outside the code page
  // goes on character by character, up to that character.
  if (Encode(bmp, out)) return bmp.size();
  size_t i = 0;
  while (i < bmp.size() && Encode(bmp.substr(i, 1), out)) ++i;
  return i;
}

}  // namespace mv

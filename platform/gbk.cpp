// The portable half of the text conversions: UTF-8 <-> UTF-16, and GBK <-> UTF-8 through
// UTF-16 (the code page itself is the platform's: platform/gbk_posix.cpp, gbk_win.cpp).
#include "platform/gbk.h"

#include <cstdint>

namespace mv {

// Each malformed spot yields one U+FFFD and clears *ok. A bad lead byte or a bad continuation
// costs one byte, and decoding resumes at the next, so "\xE4\x41\x42" gives U+FFFD, 'A', 'B'. A
// sequence cut off by the end yields one U+FFFD and ends the loop.
std::u16string Utf8ToUtf16(std::string_view utf8, bool* ok) {
  if (ok) *ok = true;
  std::u16string out;
  out.reserve(utf8.size());
  auto bad = [&] {
    out.push_back(u'\uFFFD');
    if (ok) *ok = false;
  };
  size_t i = 0;
  while (i < utf8.size()) {
    auto c = static_cast<unsigned char>(utf8[i]);
    uint32_t cp = 0;
    size_t len = 0;
    if (c < 0x80) {
      cp = c;
      len = 1;
    } else if ((c & 0xE0) == 0xC0) {
      cp = c & 0x1Fu;
      len = 2;
    } else if ((c & 0xF0) == 0xE0) {
      cp = c & 0x0Fu;
      len = 3;
    } else if ((c & 0xF8) == 0xF0) {
      cp = c & 0x07u;
      len = 4;
    } else {
      bad();
      ++i;
      continue;
    }
    if (i + len > utf8.size()) {
      bad();
      break;
    }
    bool valid = true;
    for (size_t k = 1; k < len; ++k) {
      auto cc = static_cast<unsigned char>(utf8[i + k]);
      if ((cc & 0xC0) != 0x80) {
        valid = false;
        break;
      }
      cp = (cp << 6) | (cc & 0x3Fu);
    }
    // Holds the smallest code point each length may carry. An overlong form such as C0 80 decodes
    // to 0, which is below 0x80, and is rejected; surrogate code points and anything above
    // U+10FFFF are rejected as well.
    static const uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
    if (!valid || cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
      bad();
      ++i;
      continue;
    }
    i += len;
    // A supplementary code point becomes a surrogate pair: U+1F600 minus 0x10000 is 0xF600, giving
    // D83D DE00.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
  }
  return out;
}

// A surrogate that does not start a valid pair, including a lone low one, becomes U+FFFD (bytes EF
// BF BD). This function has no *ok, so the replacement is not reported.
std::string Utf16ToUtf8(std::u16string_view utf16) {
  std::string out;
  out.reserve(utf16.size() * 3);
  for (size_t i = 0; i < utf16.size(); ++i) {
    uint32_t cp = utf16[i];
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 &&
        utf16[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (utf16[i + 1] - 0xDC00u);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = 0xFFFD;
    }
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }
  return out;
}

std::string GbkToUtf8(std::string_view gbk) { return Utf16ToUtf8(GbkToUtf16(gbk)); }

// Both stages always run, and *ok is false if either stage found trouble: invalid UTF-8 or a
// character that Utf16ToGbk could not form.
std::string Utf8ToGbk(std::string_view utf8, bool* ok) {
  bool ok8 = true;
  bool okg = true;
  std::string out = Utf16ToGbk(Utf8ToUtf16(utf8, &ok8), &okg);
  if (ok) *ok = ok8 && okg;
  return out;
}

}  // namespace mv

// POSIX side of the GBK conversions, over iconv. Windows uses code page 936 directly
// (platform/gbk_win.cpp); glibc's CP936 table is the same mapping for every byte pair the
// program stores.
#include <iconv.h>

#include <cerrno>

#include "platform/gbk.h"
#include "platform/owners_posix.h"

namespace mv {
namespace {

// Opening a conversion loads and sets up its tables, which costs far more than converting a
// path: each thread keeps its two descriptors, put back in their first state before each use.
iconv_t Converter(const char* to, const char* from, UniqueIconv* kept) {
  if (!*kept) kept->reset(iconv_open(to, from));
  if (*kept) iconv(kept->get(), nullptr, nullptr, nullptr, nullptr);
  return kept->get();
}

iconv_t GbkToUtf16Converter() {
  thread_local UniqueIconv kept;
  return Converter("UTF-16LE", "CP936", &kept);
}

iconv_t Utf16ToGbkConverter() {
  thread_local UniqueIconv kept;
  return Converter("CP936", "UTF-16LE", &kept);
}

const iconv_t kNoConverter = IconvTraits::None();

}  // namespace

std::u16string GbkToUtf16(std::string_view gbk) {
  iconv_t cd = GbkToUtf16Converter();
  std::u16string out;
  if (cd == kNoConverter) return out;
  out.reserve(gbk.size());
  size_t i = 0;
  while (i < gbk.size()) {
    char16_t buf[256];
    char* in = const_cast<char*>(gbk.data() + i);
    size_t in_left = gbk.size() - i;
    char* dst = reinterpret_cast<char*>(buf);
    size_t dst_left = sizeof buf;
    size_t r = iconv(cd, &in, &in_left, &dst, &dst_left);
    out.append(buf, static_cast<size_t>(reinterpret_cast<char16_t*>(dst) - buf));
    i = gbk.size() - in_left;
    if (r == static_cast<size_t>(-1) && errno != E2BIG) {
      // An invalid or cut-off sequence: one replacement character per bad lead byte.
      out.push_back(u'\uFFFD');
      ++i;
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
  }
  return out;
}

std::string Utf16ToGbk(std::u16string_view utf16, bool* ok) {
  if (ok) *ok = true;
  iconv_t cd = Utf16ToGbkConverter();
  std::string out;
  if (cd == kNoConverter) {
    if (ok) *ok = false;
    return out;
  }
  out.reserve(utf16.size() * 2);
  size_t i = 0;  // in UTF-16 units
  while (i < utf16.size()) {
    char buf[512];
    char* in = reinterpret_cast<char*>(const_cast<char16_t*>(utf16.data() + i));
    size_t in_left = (utf16.size() - i) * 2;
    char* dst = buf;
    size_t dst_left = sizeof buf;
    size_t r = iconv(cd, &in, &in_left, &dst, &dst_left);
    out.append(buf, static_cast<size_t>(dst - buf));
    i = utf16.size() - in_left / 2;
    if (r == static_cast<size_t>(-1) && errno != E2BIG) {
      out.push_back('?');
      if (ok) *ok = false;
      bool surrogate_pair = i + 1 < utf16.size() && utf16[i] >= 0xD800 && utf16[i] <= 0xDBFF;
      i += surrogate_pair ? 2 : 1;
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
  }
  return out;
}

}  // namespace mv

// POSIX side of code page 936, over glibc's CP936. It maps the same one- and two-byte
// characters as Windows' 936 except the private-use ones (Windows maps the user-defined areas
// and 80 more codes to U+E000-U+E864 and 0xFF to U+F8F5; glibc has none of them), which no
// phrase a user types holds.
#include <iconv.h>

#include <cerrno>

#include "platform/cp936.h"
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

iconv_t Cp936ToUtf16Converter() {
  thread_local UniqueIconv kept;
  return Converter("UTF-16LE", "CP936", &kept);
}

iconv_t Utf16ToCp936Converter() {
  thread_local UniqueIconv kept;
  return Converter("CP936", "UTF-16LE", &kept);
}

const iconv_t kNoConverter = IconvTraits::None();

}  // namespace

void AppendCp936ToUtf16(std::string_view bytes, std::u16string* out) {
  iconv_t cd = Cp936ToUtf16Converter();
  size_t i = 0;
  while (i < bytes.size()) {
    char16_t buf[256];
    char* in = const_cast<char*>(bytes.data() + i);
    size_t in_left = bytes.size() - i;
    char* dst = reinterpret_cast<char*>(buf);
    size_t dst_left = sizeof buf;
    size_t r =
        cd == kNoConverter ? static_cast<size_t>(-1) : iconv(cd, &in, &in_left, &dst, &dst_left);
    out->append(buf, static_cast<size_t>(reinterpret_cast<char16_t*>(dst) - buf));
    i = bytes.size() - in_left;
    if (r == static_cast<size_t>(-1) && (cd == kNoConverter || errno != E2BIG)) {
      // A character the table lacks: the caller cut the bytes into whole characters.
      auto lead = static_cast<unsigned char>(bytes[i]);
      out->push_back(u'\uFFFD');
      i += lead >= 0x81 && lead <= 0xFE && i + 1 < bytes.size() ? 2u : 1u;
      if (cd != kNoConverter) iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
  }
}

size_t AppendUtf16ToCp936(std::u16string_view bmp, std::string* out) {
  iconv_t cd = Utf16ToCp936Converter();
  if (cd == kNoConverter) return 0;
  size_t i = 0;  // in UTF-16 units
  while (i < bmp.size()) {
    char buf[512];
    char* in = reinterpret_cast<char*>(const_cast<char16_t*>(bmp.data() + i));
    size_t in_left = (bmp.size() - i) * 2;
    char* dst = buf;
    size_t dst_left = sizeof buf;
    size_t r = iconv(cd, &in, &in_left, &dst, &dst_left);
    out->append(buf, static_cast<size_t>(dst - buf));
    i = bmp.size() - in_left / 2;
    if (r == static_cast<size_t>(-1) && errno != E2BIG) break;
  }
  return i;
}

}  // namespace mv

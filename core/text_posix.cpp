// POSIX side of the GBK conversions, over iconv. Windows uses code page 936 directly
// (runtime/text_win.cpp); glibc's CP936 table is the same mapping for every byte pair the
// program stores.
#include <iconv.h>

#include <cerrno>

#include "core/text.h"

namespace mv {
namespace {

class Iconv {
 public:
  Iconv(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
  ~Iconv() {
    if (cd_ != reinterpret_cast<iconv_t>(-1)) iconv_close(cd_);
  }
  Iconv(const Iconv&) = delete;
  Iconv& operator=(const Iconv&) = delete;
  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
  iconv_t get() const { return cd_; }

 private:
  iconv_t cd_;
};

}  // namespace

std::u16string GbkToUtf16(std::string_view gbk) {
  Iconv cd("UTF-16LE", "CP936");
  std::u16string out;
  if (!cd.ok()) return out;
  out.reserve(gbk.size());
  size_t i = 0;
  while (i < gbk.size()) {
    char16_t buf[256];
    char* in = const_cast<char*>(gbk.data() + i);
    size_t in_left = gbk.size() - i;
    char* dst = reinterpret_cast<char*>(buf);
    size_t dst_left = sizeof buf;
    size_t r = iconv(cd.get(), &in, &in_left, &dst, &dst_left);
    out.append(buf, static_cast<size_t>(reinterpret_cast<char16_t*>(dst) - buf));
    i = gbk.size() - in_left;
    if (r == static_cast<size_t>(-1) && errno != E2BIG) {
      // An invalid or cut-off sequence: one replacement character per bad lead byte.
      out.push_back(u'\uFFFD');
      ++i;
      iconv(cd.get(), nullptr, nullptr, nullptr, nullptr);
    }
  }
  return out;
}

std::string Utf16ToGbk(std::u16string_view utf16, bool* ok) {
  if (ok) *ok = true;
  Iconv cd("CP936", "UTF-16LE");
  std::string out;
  if (!cd.ok()) {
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
    size_t r = iconv(cd.get(), &in, &in_left, &dst, &dst_left);
    out.append(buf, static_cast<size_t>(dst - buf));
    i = utf16.size() - in_left / 2;
    if (r == static_cast<size_t>(-1) && errno != E2BIG) {
      out.push_back('?');
      if (ok) *ok = false;
      bool surrogate_pair = i + 1 < utf16.size() && utf16[i] >= 0xD800 && utf16[i] <= 0xDBFF;
      i += surrogate_pair ? 2 : 1;
      iconv(cd.get(), nullptr, nullptr, nullptr, nullptr);
    }
  }
  return out;
}

}  // namespace mv

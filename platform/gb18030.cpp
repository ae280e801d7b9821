// The program's text codec: GB18030 as code page 936 plus the four-byte sequences. The
// system's 936 (platform/cp936.h) converts the one- and two-byte characters, so GBK text
// converts exactly as it always did; this file cuts text into characters and converts the
// four-byte ones itself.
//
// A four-byte sequence b1 b2 b3 b4 (b1, b3 in 0x81-0xFE; b2, b4 in '0'-'9') is the number
// ((b1 - 0x81) * 10 + b2 - '0') * 1260 + (b3 - 0x81) * 10 + b4 - '0'. Numbers 0 to 39,419
// (81 30 81 30 to 84 31 A4 39) are the Basic Multilingual Plane's characters that have no
// one- or two-byte form, in runs (the standard's ranges table, gb18030_table.inc); from
// 189,000 (90 30 81 30) on, number - 189,000 + 0x10000 is the supplementary character.
//
// 80 two-byte codes mean one thing in 936 and another in GB18030 (936: a private-use
// character; GB18030: a CJK radical, an Extension A character, ...). 936's meaning stands, so
// that a GBK file reads the same, and each such standard character takes the four-byte code
// of its private-use partner (kStandardForPrivate): every character keeps exactly one form,
// and a reader of the standard who meets that code shows the private-use character, which
// Chinese fonts draw as the same character.
#include <algorithm>
#include <cstdint>

#include "platform/cp936.h"
#include "platform/gbk.h"

namespace mv {
namespace {

struct FourByteRun {
  uint32_t index;
  char32_t code_point;
};

#include "platform/gb18030_table.inc"

constexpr uint32_t kBmpCodes = 39420;
constexpr uint32_t kSupplementaryBase = 189000;
constexpr char32_t kReplacement = 0xFFFD;

unsigned char Byte(char c) { return static_cast<unsigned char>(c); }
bool IsLead(unsigned char b) { return b >= 0x81 && b <= 0xFE; }
bool IsDigit(unsigned char b) { return b >= 0x30 && b <= 0x39; }
bool IsTrail(unsigned char b) { return b >= 0x40 && b <= 0xFE && b != 0x7F; }

bool IsFourByte(std::string_view text, size_t i) {
  return i + 3 < text.size() && IsLead(Byte(text[i])) && IsDigit(Byte(text[i + 1])) &&
         IsLead(Byte(text[i + 2])) && IsDigit(Byte(text[i + 3]));
}

char32_t DecodeFourByte(std::string_view four) {
  uint32_t index = ((Byte(four[0]) - 0x81u) * 10 + Byte(four[1]) - 0x30u) * 1260 +
                   (Byte(four[2]) - 0x81u) * 10 + Byte(four[3]) - 0x30u;
  if (index < kBmpCodes) {
    auto swap =
        std::lower_bound(std::begin(kStandardForPrivate), std::end(kStandardForPrivate), index,
                         [](const FourByteRun& r, uint32_t i) { return r.index < i; });
    if (swap != std::end(kStandardForPrivate) && swap->index == index) return swap->code_point;
    auto run = std::upper_bound(std::begin(kBmpRuns), std::end(kBmpRuns), index,
                                [](uint32_t i, const FourByteRun& r) { return i < r.index; });
    --run;  // kBmpRuns starts at 0
    return run->code_point + (index - run->index);
  }
  if (index >= kSupplementaryBase && index - kSupplementaryBase <= 0x10FFFF - 0x10000) {
    return 0x10000 + (index - kSupplementaryBase);
  }
  return kReplacement;
}

void AppendFourByte(uint32_t index, std::string* out) {
  char four[4];
  four[3] = static_cast<char>(0x30 + index % 10);
  index /= 10;
  four[2] = static_cast<char>(0x81 + index % 126);
  index /= 126;
  four[1] = static_cast<char>(0x30 + index % 10);
  four[0] = static_cast<char>(0x81 + index / 10);
  out->append(four, 4);
}

// The four-byte number of a BMP character that 936 does not hold; false when it has none
// (a character 936 holds, asked for only where the system's table lacks it).
bool BmpFourByteIndex(char32_t c, uint32_t* index) {
  for (const FourByteRun& swap : kStandardForPrivate) {
    if (swap.code_point == c) {
      *index = swap.index;
      return true;
    }
  }
  auto run = std::upper_bound(std::begin(kBmpRuns), std::end(kBmpRuns), c,
                              [](char32_t v, const FourByteRun& r) { return v < r.code_point; });
  if (run == std::begin(kBmpRuns)) return false;
  uint32_t end = run == std::end(kBmpRuns) ? kBmpCodes : run->index;
  --run;
  uint32_t i = run->index + static_cast<uint32_t>(c - run->code_point);
  if (i >= end) return false;
  // The code of a private-use partner belongs to its standard character.
  for (const FourByteRun& swap : kStandardForPrivate) {
    if (swap.index == i) return false;
  }
  *index = i;
  return true;
}

void AppendUtf16(char32_t c, std::u16string* out) {
  if (c >= 0x10000) {
    c -= 0x10000;
    out->push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
    out->push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
  } else {
    out->push_back(static_cast<char16_t>(c));
  }
}

bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

}  // namespace

size_t TextCharLength(std::string_view text, size_t i) {
  if (!IsLead(Byte(text[i]))) return 1;
  if (i + 1 < text.size() && IsTrail(Byte(text[i + 1]))) return 2;
  return IsFourByte(text, i) ? 4 : 1;
}

std::u16string GbkToUtf16(std::string_view gbk) {
  std::u16string out;
  out.reserve(gbk.size());
  size_t run = 0;  // start of the one- and two-byte characters not yet converted
  size_t i = 0;
  const size_t size = gbk.size();
  while (i < size) {
    // The common case first, in as few tests as can be: GBK text is nearly all of it.
    const unsigned char b = Byte(gbk[i]);
    if (!IsLead(b)) {
      ++i;
      continue;
    }
    if (i + 1 < size && IsTrail(Byte(gbk[i + 1]))) {
      i += 2;
      continue;
    }
    const size_t n = IsFourByte(gbk, i) ? 4 : 1;
    AppendCp936ToUtf16(gbk.substr(run, i - run), &out);
    // A four-byte sequence, or a lead byte without a valid trail.
    AppendUtf16(n == 4 ? DecodeFourByte(gbk.substr(i, 4)) : kReplacement, &out);
    i += n;
    run = i;
  }
  AppendCp936ToUtf16(gbk.substr(run), &out);
  return out;
}

std::string Utf16ToGbk(std::u16string_view utf16, bool* ok) {
  if (ok) *ok = true;
  std::string out;
  out.reserve(utf16.size() * 2);
  auto replacement = [&] {
    uint32_t index = 0;
    BmpFourByteIndex(kReplacement, &index);
    AppendFourByte(index, &out);
    if (ok) *ok = false;
  };
  size_t i = 0;
  while (i < utf16.size()) {
    size_t bmp_end = i;
    while (bmp_end < utf16.size() && !IsHighSurrogate(utf16[bmp_end]) &&
           !IsLowSurrogate(utf16[bmp_end])) {
      ++bmp_end;
    }
    // The whole run goes to 936 at once as a rule. After a character it does not hold, the
    // next tries start short and double, so that a text full of such characters (Korean, say)
    // does not hand 936 the rest of the run again for each of them.
    size_t chunk = bmp_end - i;
    while (i < bmp_end) {
      const size_t len = std::min(chunk, bmp_end - i);
      const size_t done = AppendUtf16ToCp936(utf16.substr(i, len), &out);
      i += done;
      if (done == len) {
        chunk *= 2;
        continue;
      }
      uint32_t index = 0;
      if (BmpFourByteIndex(utf16[i], &index)) {
        AppendFourByte(index, &out);
      } else {
        replacement();
      }
      ++i;
      chunk = 8;
    }
    if (i == utf16.size()) break;
    if (IsHighSurrogate(utf16[i]) && i + 1 < utf16.size() && IsLowSurrogate(utf16[i + 1])) {
      char32_t c = 0x10000 + ((utf16[i] - 0xD800u) << 10) + (utf16[i + 1] - 0xDC00u);
      AppendFourByte(kSupplementaryBase + static_cast<uint32_t>(c - 0x10000), &out);
      i += 2;
    } else {
      replacement();
      ++i;
    }
  }
  return out;
}

std::string FirstCharacterOutsideGbk(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    size_t n = TextCharLength(text, i);
    if (n == 4) return std::string(text.substr(i, 4));
    i += n;
  }
  return {};
}

std::string GbkOnly(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    size_t n = TextCharLength(text, i);
    if (n == 4) {
      out.push_back('?');
    } else {
      out.append(text.substr(i, n));
    }
    i += n;
  }
  return out;
}

}  // namespace mv

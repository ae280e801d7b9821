/*
 * Converts phrases between their stored GBK bytes and a UTF-8 text file holding one JSON string
 * per line. Writing turns each GBK phrase into UTF-8, checks that it converts back to the same
 * bytes, then quotes it. Reading drops a leading UTF-8 byte order mark, skips blank lines, parses
 * each line as a single JSON string and requires the text to survive the round trip through GBK.
 * Both directions are all or none: the first phrase or line that fails empties the output and
 * reports its 1-based number.
 */
#include "store/phrase_file.h"

#include "core/text.h"

namespace mv {
namespace {

// Writes 1 to 4 bytes by range, e.g. U+20AC (below 0x10000) gives E2 82 AC; lone surrogates never
// get here because ParseJsonString refuses them.
void AppendUtf8(char32_t cp, std::string* out) {
  if (cp < 0x80) {
    *out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    *out += static_cast<char>(0xC0 | (cp >> 6));
    *out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    *out += static_cast<char>(0xE0 | (cp >> 12));
    *out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    *out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    *out += static_cast<char>(0xF0 | (cp >> 18));
    *out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    *out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    *out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Exactly four hex digits of either case at s[at..at+3], e.g. "00e9" gives 0xE9; false when fewer
// than four remain or any digit is not hex.
bool Hex4(std::string_view s, std::size_t at, char32_t* v) {
  if (at + 4 > s.size()) return false;
  *v = 0;
  for (std::size_t i = at; i < at + 4; ++i) {
    char c = s[i];
    int d = c >= '0' && c <= '9' ? c - '0'
            : c >= 'a' && c <= 'f' ? c - 'a' + 10
            : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                   : -1;
    if (d < 0) return false;
    *v = *v * 16 + static_cast<char32_t>(d);
  }
  return true;
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// GBK for text that survives the way there and back unchanged.
bool ToGbk(const std::string& utf8, std::string* gbk) {
  bool ok = false;
  *gbk = Utf8ToGbk(utf8, &ok);
  // A conversion that succeeds is not enough: GBK that reads back as different UTF-8 is refused,
  // so a stored phrase reads back as written.
  return ok && GbkToUtf8(*gbk) == utf8;
}

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

}  // namespace

const char* PhraseLineFaultText(PhraseLineFault fault) {
  switch (fault) {
    case PhraseLineFault::kNone: return "";
    case PhraseLineFault::kNotAString: return "expected a JSON string";
    case PhraseLineFault::kNoClosingQuote: return "the string has no closing quote";
    case PhraseLineFault::kControlCharacter: return "a control character must be escaped";
    case PhraseLineFault::kBadEscape: return "bad escape";
    case PhraseLineFault::kUnpairedSurrogate: return "unpaired surrogate in a \\u escape";
    case PhraseLineFault::kZeroCharacter: return "a phrase cannot hold a zero character";
    case PhraseLineFault::kTextAfterString: return "text after the string";
    case PhraseLineFault::kNotGbk: return "the phrase cannot be written in GBK";
  }
  return "";
}

std::string JsonString(std::string_view utf8) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "\"";
  for (char ch : utf8) {
    auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          out += "\\u00";
          out += kHex[c >> 4];
          out += kHex[c & 15];
        } else {
          out += ch;
        }
    }
  }
  return out + "\"";
}

PhraseLineFault ParseJsonString(std::string_view line, std::string* utf8) {
  utf8->clear();
  std::size_t i = 0;
  while (i < line.size() && IsBlank(line[i])) ++i;
  // Leading blanks are skipped; anything other than a quote after them is not a string.
  if (i >= line.size() || line[i] != '"') return PhraseLineFault::kNotAString;
  ++i;
  for (;;) {
    if (i >= line.size()) return PhraseLineFault::kNoClosingQuote;
    auto c = static_cast<unsigned char>(line[i]);
    if (c == '"') break;
    // Raw bytes below 0x20 are refused, while 0x7F and bytes from 0x80 up are copied unchanged.
    if (c < 0x20) return PhraseLineFault::kControlCharacter;
    if (c != '\\') {
      *utf8 += line[i++];
      continue;
    }
    // A backslash as the line's last byte leaves the string open.
    if (i + 1 >= line.size()) return PhraseLineFault::kNoClosingQuote;
    char e = line[i + 1];
    i += 2;
    switch (e) {
      case '"': *utf8 += '"'; break;
      case '\\': *utf8 += '\\'; break;
      case '/': *utf8 += '/'; break;
      case 'b': *utf8 += '\b'; break;
      case 'f': *utf8 += '\f'; break;
      case 'n': *utf8 += '\n'; break;
      case 'r': *utf8 += '\r'; break;
      case 't': *utf8 += '\t'; break;
      case 'u': {
        char32_t cp = 0;
        if (!Hex4(line, i, &cp)) return PhraseLineFault::kBadEscape;
        i += 4;
        if (cp >= 0xD800 && cp <= 0xDBFF) {
          char32_t low = 0;
          if (i + 6 > line.size() || line[i] != '\\' || line[i + 1] != 'u' ||
              !Hex4(line, i + 2, &low) || low < 0xDC00 || low > 0xDFFF) {
            return PhraseLineFault::kUnpairedSurrogate;
          }
          i += 6;
          cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
          return PhraseLineFault::kUnpairedSurrogate;
        }
        // A zero would cut the phrase short, since stored phrases are read up to their first zero
        // byte.
        if (cp == 0) return PhraseLineFault::kZeroCharacter;
        AppendUtf8(cp, utf8);
        break;
      }
      default:
        return PhraseLineFault::kBadEscape;
    }
  }
  // Steps past the closing quote; only blanks may follow it.
  ++i;
  while (i < line.size() && IsBlank(line[i])) ++i;
  return i == line.size() ? PhraseLineFault::kNone : PhraseLineFault::kTextAfterString;
}

bool PhraseFileText(const std::vector<std::string>& phrases_gbk, std::string* utf8, int* bad) {
  utf8->clear();
  for (std::size_t i = 0; i < phrases_gbk.size(); ++i) {
    const std::string& text = phrases_gbk[i];
    std::string line = GbkToUtf8(text);
    std::string back;
    // The first phrase that does not come back as the very same GBK bytes sets *bad to its 1-based
    // number and clears the text; *bad is left alone on success.
    if (!ToGbk(line, &back) || back != text) {
      *bad = static_cast<int>(i + 1);
      utf8->clear();
      return false;
    }
    *utf8 += JsonString(line) + "\n";
  }
  return true;
}

PhraseFileRead ReadPhraseFile(std::string_view bytes) {
  PhraseFileRead read;
  // The mark is dropped only at the very start.
  if (bytes.substr(0, kUtf8Bom.size()) == kUtf8Bom) bytes.remove_prefix(kUtf8Bom.size());
  std::size_t start = 0;
  int line_number = 0;
  while (start < bytes.size()) {
    std::size_t end = bytes.find('\n', start);
    if (end == std::string_view::npos) end = bytes.size();
    std::string_view line = bytes.substr(start, end - start);
    // A last line without a newline ends at the end of the bytes.
    start = end + 1;
    ++line_number;
    // Lines of only spaces, tabs and CR are skipped but still counted, so bad_line matches the
    // file's own line numbers.
    if (line.find_first_not_of(" \t\r") == std::string_view::npos) continue;
    std::string utf8;
    PhraseLineFault fault = ParseJsonString(line, &utf8);
    std::string gbk;
    if (fault == PhraseLineFault::kNone && !ToGbk(utf8, &gbk)) fault = PhraseLineFault::kNotGbk;
    if (fault != PhraseLineFault::kNone) {
      // A bad line discards every phrase read so far, so the result is never partial.
      read.phrases.clear();
      read.bad_line = line_number;
      read.fault = fault;
      return read;
    }
    read.phrases.push_back(std::move(gbk));
  }
  return read;
}

}  // namespace mv

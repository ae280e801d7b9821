#include "core/ini.h"

#include <vector>

#include "core/file_io.h"
#include "core/text.h"

namespace mv {
namespace {

// One line of the file: [begin, end) is its text, `next` is where the following line starts
// (after its CRLF, LF or lone CR; equal to `end` for a last line without a line break).
struct Line {
  size_t begin;
  size_t end;
  size_t next;
};

enum class LineKind { kBlank, kSection, kEntry };

struct ParsedLine {
  LineKind kind = LineKind::kBlank;
  std::string_view name;
  bool has_value = false;  // an entry without '=' names a key that has no value
  std::string_view value;
};

// Where a section and key sit in the file, as line indexes.
struct Location {
  std::vector<Line> lines;
  bool section_found = false;
  size_t last_section_line = 0;  // the header or the section's last non-blank line
  bool key_found = false;
  size_t key_line = 0;
  ParsedLine key;
};

unsigned char Byte(char c) { return static_cast<unsigned char>(c); }

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Byte length of the character at text[i]: 2 for a GBK lead byte with a valid trail byte.
// Trail bytes include ASCII letters and brackets, so text is walked character by character.
size_t GbkCharLength(std::string_view text, size_t i) {
  bool lead = Byte(text[i]) >= 0x81 && Byte(text[i]) <= 0xFE;
  if (!lead || i + 1 >= text.size()) return 1;
  unsigned char trail = Byte(text[i + 1]);
  return trail >= 0x40 && trail <= 0xFE && trail != 0x7F ? 2 : 1;
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

// The profile API hands back C strings: a NUL ends a name or a value.
std::string_view UpToNul(std::string_view s) { return s.substr(0, s.find('\0')); }

std::string_view CleanName(std::string_view s) { return Trim(UpToNul(s)); }

char FoldAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool NamesEqual(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size();) {
    size_t n = GbkCharLength(a, i);
    if (n == 2) {
      if (a[i] != b[i] || a[i + 1] != b[i + 1]) return false;
    } else if (FoldAscii(a[i]) != FoldAscii(b[i])) {
      return false;
    }
    i += n;
  }
  return true;
}

std::vector<Line> SplitLines(std::string_view text) {
  std::vector<Line> lines;
  size_t begin = 0;
  while (begin < text.size()) {
    size_t end = text.find_first_of("\r\n", begin);
    if (end == std::string_view::npos) {
      lines.push_back({begin, text.size(), text.size()});
      break;
    }
    size_t next = end + 1;
    if (text[end] == '\r' && next < text.size() && text[next] == '\n') ++next;
    lines.push_back({begin, end, next});
    begin = next;
  }
  return lines;
}

// Position of the last ']' of a header line, or npos.
size_t LastClosingBracket(std::string_view line) {
  size_t found = std::string_view::npos;
  for (size_t i = 0; i < line.size(); i += GbkCharLength(line, i)) {
    if (line[i] == ']') found = i;
  }
  return found;
}

ParsedLine ParseLine(std::string_view line) {
  ParsedLine parsed;
  line = Trim(line);
  if (line.empty()) return parsed;
  if (line.front() == '[') {
    size_t close = LastClosingBracket(line);
    if (close != std::string_view::npos) {
      parsed.kind = LineKind::kSection;
      parsed.name = CleanName(line.substr(1, close - 1));
      return parsed;
    }
    // Without a closing bracket the line is an ordinary entry, as Windows reads it.
  }
  parsed.kind = LineKind::kEntry;
  size_t eq = line.find('=');  // '=' is never a GBK trail byte
  if (eq == std::string_view::npos) {
    parsed.name = CleanName(line);
    return parsed;
  }
  parsed.name = CleanName(line.substr(0, eq));
  parsed.has_value = true;
  parsed.value = CleanName(line.substr(eq + 1));
  return parsed;
}

// Finds the first section named `section` and, in it, the first key named `key`.
Location Locate(std::string_view text, std::string_view section, std::string_view key) {
  Location loc;
  loc.lines = SplitLines(text);
  for (size_t i = 0; i < loc.lines.size(); ++i) {
    const Line& line = loc.lines[i];
    ParsedLine parsed = ParseLine(text.substr(line.begin, line.end - line.begin));
    if (parsed.kind == LineKind::kSection) {
      if (loc.section_found) break;  // only the first section of the name counts
      if (NamesEqual(parsed.name, section)) {
        loc.section_found = true;
        loc.last_section_line = i;
      }
      continue;
    }
    if (!loc.section_found || parsed.kind == LineKind::kBlank) continue;
    loc.last_section_line = i;
    if (NamesEqual(parsed.name, key)) {
      loc.key_found = true;
      loc.key_line = i;
      loc.key = parsed;
      break;
    }
  }
  return loc;
}

// At most `limit` bytes, never ending in the first half of a double-byte character.
std::string CutToLimit(std::string_view s, size_t limit) {
  size_t n = 0;
  while (n < s.size()) {
    size_t len = GbkCharLength(s, n);
    if (n + len > limit) break;
    n += len;
  }
  return std::string(s.substr(0, n));
}

std::string_view StripQuotes(std::string_view v) {
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) {
    return v.substr(1, v.size() - 2);
  }
  return v;
}

std::string DefaultValue(std::string_view default_value) {
  std::string_view d = UpToNul(default_value);
  while (!d.empty() && d.back() == ' ') d.remove_suffix(1);
  return CutToLimit(d, kIniBufferSize - 1);
}

bool HasLineBreakOrNul(std::string_view s) {
  return s.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

// What Windows would write but could not read back as written is refused.
bool CanStore(std::string_view section, std::string_view key, std::string_view value) {
  if (section.empty() || key.empty()) return false;
  if (HasLineBreakOrNul(section) || HasLineBreakOrNul(key) || HasLineBreakOrNul(value)) {
    return false;
  }
  // A lone lead byte at the end of the section would take the closing ']' as its trail byte.
  size_t last = 0;
  for (size_t i = 0; i < section.size(); i += GbkCharLength(section, i)) last = i;
  if (last + 1 == section.size() && Byte(section[last]) >= 0x81 && Byte(section[last]) <= 0xFE) {
    return false;
  }
  return key.find('=') == std::string_view::npos && key.front() != '[';
}

bool EndsWithLineBreak(std::string_view text) {
  return !text.empty() && (text.back() == '\n' || text.back() == '\r');
}

// How a settings file's text is stored, told by its byte order mark.
//
// Windows' profile functions (GetPrivateProfileString, WritePrivateProfileString) write
// "Unicode characters" to a file "created using Unicode characters", ANSI ones otherwise:
// a file that begins with the UTF-16LE mark FF FE is read and written as UTF-16LE, and they
// never make such a file themselves (a new file is ANSI, here GBK). Windows once treated the
// reversed mark FE FF as UTF-16BE the same way; current versions read such a file as ANSI.
// The UTF-8 mark EF BB BF is not recognised at all: it sticks to the first line, so a
// section header there is never found and the next write appends a second section of that
// name. Both would lose the user's settings, so here a UTF-16BE file is read and written as
// UTF-16BE, and a UTF-8 file with its mark as UTF-8 with the mark kept. In every encoding the
// text is worked on in GBK, and a write that the encoding could not carry back unchanged is
// refused rather than lose a character.
enum class IniEncoding { kGbk, kUtf16Le, kUtf16Be, kUtf8 };

constexpr std::string_view kUtf16LeMark = "\xFF\xFE";
constexpr std::string_view kUtf16BeMark = "\xFE\xFF";
constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";

IniEncoding EncodingOf(std::string_view content) {
  if (content.starts_with(kUtf16LeMark)) return IniEncoding::kUtf16Le;
  if (content.starts_with(kUtf16BeMark)) return IniEncoding::kUtf16Be;
  if (content.starts_with(kUtf8Mark)) return IniEncoding::kUtf8;
  return IniEncoding::kGbk;
}

// The text after the mark as UTF-16; *exact false when some bytes are no text of the
// encoding (an odd byte at the end, invalid UTF-8).
std::u16string DecodeUnicodeFile(std::string_view content, IniEncoding encoding, bool* exact) {
  *exact = true;
  if (encoding == IniEncoding::kUtf8) return Utf8ToUtf16(content.substr(kUtf8Mark.size()), exact);
  std::u16string text;
  size_t high = encoding == IniEncoding::kUtf16Be ? 0 : 1;  // which byte of a pair is the high one
  for (size_t i = 2; i + 1 < content.size(); i += 2) {
    text += static_cast<char16_t>(Byte(content[i + 1 - high]) | Byte(content[i + high]) << 8);
  }
  if (content.size() % 2 != 0) *exact = false;
  return text;
}

std::string EncodeUnicodeFile(std::u16string_view text, IniEncoding encoding) {
  if (encoding == IniEncoding::kUtf8) return std::string(kUtf8Mark) + Utf16ToUtf8(text);
  bool big_endian = encoding == IniEncoding::kUtf16Be;
  std::string out(big_endian ? kUtf16BeMark : kUtf16LeMark);
  for (char16_t c : text) {
    char low = static_cast<char>(c & 0xFF);
    char high = static_cast<char>(c >> 8);
    out += big_endian ? high : low;
    out += big_endian ? low : high;
  }
  return out;
}

std::string ReadGbkText(std::string_view content, std::string_view section, std::string_view key,
                        std::string_view default_value) {
  Location loc = Locate(content, section, key);
  if (!loc.key_found || !loc.key.has_value) return DefaultValue(default_value);
  return CutToLimit(StripQuotes(loc.key.value), kIniBufferSize - 1);
}

std::string WriteGbkText(std::string_view content, std::string_view section, std::string_view key,
                         std::string_view value) {
  std::string out(content);
  Location loc = Locate(content, section, key);
  if (loc.key_found) {
    // The key keeps its spelling from the file; the line's break stays as it was.
    const Line& line = loc.lines[loc.key_line];
    std::string entry = std::string(loc.key.name) + "=" + std::string(value);
    out.replace(line.begin, line.end - line.begin, entry);
    return out;
  }
  std::string entry = std::string(key) + "=" + std::string(value) + "\r\n";
  if (loc.section_found) {
    const Line& after = loc.lines[loc.last_section_line];
    if (after.next == after.end) entry.insert(0, "\r\n");  // last line had no line break
    out.insert(after.next, entry);
    return out;
  }
  if (!out.empty() && !EndsWithLineBreak(out)) out += "\r\n";
  out.append("[").append(section).append("]\r\n").append(entry);
  return out;
}

}  // namespace

std::string IniReadText(std::string_view content, std::string_view section, std::string_view key,
                        std::string_view default_value) {
  section = CleanName(section);
  key = CleanName(key);
  if (section.empty() || key.empty()) return DefaultValue(default_value);
  IniEncoding encoding = EncodingOf(content);
  if (encoding == IniEncoding::kGbk) return ReadGbkText(content, section, key, default_value);
  bool exact = true;
  std::string gbk = Utf16ToGbk(DecodeUnicodeFile(content, encoding, &exact));
  return ReadGbkText(gbk, section, key, default_value);
}

std::optional<std::string> IniWriteText(std::string_view content, std::string_view section,
                                        std::string_view key, std::string_view value) {
  section = Trim(section);
  key = Trim(key);
  while (!value.empty() && IsBlank(value.front())) value.remove_prefix(1);
  if (!CanStore(section, key, value)) return std::nullopt;
  IniEncoding encoding = EncodingOf(content);
  if (encoding == IniEncoding::kGbk) {
    // A GBK file stays one: a character only GB18030's four bytes hold is refused (the caller
    // names it to the user), not written where GBK readers would see two wrong ones.
    for (std::string_view part : {section, key, value}) {
      if (!FirstCharacterOutsideGbk(part).empty()) return std::nullopt;
    }
    return WriteGbkText(content, section, key, value);
  }

  // Written back in the file's own encoding, and only when the GBK round trip loses nothing
  // of the file.
  bool exact = true;
  std::u16string wide = DecodeUnicodeFile(content, encoding, &exact);
  bool ok = true;
  std::string gbk = Utf16ToGbk(wide, &ok);
  if (!exact || !ok || GbkToUtf16(gbk) != wide) return std::nullopt;
  // Names and value go through UTF-16 too: bytes that are no GBK text would not come back.
  for (std::string_view part : {section, key, value}) {
    if (Utf16ToGbk(GbkToUtf16(part)) != part) return std::nullopt;
  }
  return EncodeUnicodeFile(GbkToUtf16(WriteGbkText(gbk, section, key, value)), encoding);
}

std::string IniRead(const std::string& path, std::string_view section, std::string_view key,
                    std::string_view default_value) {
  std::optional<std::string> content = ReadWholeFile(path);
  if (!content) return DefaultValue(default_value);
  return IniReadText(*content, section, key, default_value);
}

bool IniWrite(const std::string& path, std::string_view section, std::string_view key,
              std::string_view value) {
  bool missing = false;
  std::optional<std::string> content = ReadWholeFile(path, &missing);
  // A file that exists but cannot be read must not be replaced by one holding a single key.
  if (!content && !missing) return false;
  std::optional<std::string> updated =
      IniWriteText(content.value_or(std::string()), section, key, value);
  if (!updated) return false;
  if (content && *updated == *content) return true;
  return WriteWholeFile(path, *updated);
}

}  // namespace mv

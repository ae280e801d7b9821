/*
 * Wraps an HTML fragment in CF_HTML clipboard text, reads a fragment back out of such text through
 * its header offsets, and scans a fragment's img elements for a src naming a given file.
 * HtmlClipboardText and HtmlClipboardFragment are inverse ends of the same header layout.
 * FragmentShowsImage feeds each src found by ForEachImageSource through DecodeReferences and
 * SourceAsPath, then compares the result with SamePathNoCase. All case folding is ASCII-only;
 * other bytes compare as they are.
 */
#include "core/cf_html.h"

#include <cstdint>
#include <cstdio>

namespace mv {
namespace {

// Only A to Z change, so UTF-8 and other bytes of 0x80 and above pass through and compare byte for
// byte.
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (Lower(text[i]) != Lower(prefix[i])) return false;
  }
  return true;
}

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f'; }

// Counts a key only at a line start and directly followed by ':' with digits right after it, so
// "XStartFragment:5" is skipped and the search goes on; the first such line decides. No digits
// gives nothing. The 12-digit cap keeps the value at most 999,999,999,999, so it cannot overflow
// size_t.
std::optional<size_t> HeaderNumber(std::string_view header, std::string_view key) {
  size_t at = 0;
  while ((at = header.find(key, at)) != std::string_view::npos) {
    bool line_start = at == 0 || header[at - 1] == '\n' || header[at - 1] == '\r';
    size_t colon = at + key.size();
    at = colon;
    if (!line_start || colon >= header.size() || header[colon] != ':') continue;
    size_t value = 0;
    size_t digits = 0;
    for (size_t i = colon + 1; i < header.size() && header[i] >= '0' && header[i] <= '9'; ++i) {
      if (++digits > 12) return std::nullopt;  // no clipboard text is that long
      value = value * 10 + static_cast<size_t>(header[i] - '0');
    }
    if (digits == 0) return std::nullopt;
    return value;
  }
  return std::nullopt;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = Lower(c);
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

void AppendUtf8(uint32_t code, std::string* out) {
  // Zero, values past U+10FFFF and surrogates append nothing. For example, 0x20AC takes the
  // three-byte branch and gives E2 82 AC.
  if (code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return;
  if (code < 0x80) {
    *out += static_cast<char>(code);
  } else if (code < 0x800) {
    *out += static_cast<char>(0xC0 | (code >> 6));
    *out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    *out += static_cast<char>(0xE0 | (code >> 12));
    *out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    *out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    *out += static_cast<char>(0xF0 | (code >> 18));
    *out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    *out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    *out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

// The attribute value with the character references an engine writes undone.
std::string DecodeReferences(std::string_view value) {
  // Matched without case, so "&AMP;" decodes to '&' too.
  static constexpr std::pair<std::string_view, char> kNamed[] = {
      {"&amp;", '&'}, {"&quot;", '"'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&apos;", '\''}};
  std::string out;
  size_t i = 0;
  while (i < value.size()) {
    if (value[i] != '&') {
      out += value[i++];
      continue;
    }
    bool named = false;
    for (const auto& [name, c] : kNamed) {
      if (StartsWithNoCase(value.substr(i), name)) {
        out += c;
        i += name.size();
        named = true;
        break;
      }
    }
    if (named) continue;
    size_t semicolon = value.find(';', i);
    // A numeric reference needs its ';' within ten bytes of the '&', so at most eight digit
    // characters follow "&#" and the value fits in 32 bits. "&#65;" and "&#x41;" both give 'A'.
    // Anything malformed copies the '&' literally and scanning resumes at the next byte.
    if (value.substr(i, 2) == "&#" && semicolon != std::string_view::npos && semicolon - i <= 10) {
      std::string_view digits = value.substr(i + 2, semicolon - i - 2);
      bool hex = !digits.empty() && Lower(digits[0]) == 'x';
      if (hex) digits.remove_prefix(1);
      uint32_t code = 0;
      bool ok = !digits.empty();
      for (char d : digits) {
        int v = hex ? HexValue(d) : (d >= '0' && d <= '9' ? d - '0' : -1);
        if (v < 0) ok = false;
        if (!ok) break;
        code = code * (hex ? 16u : 10u) + static_cast<uint32_t>(v);
      }
      if (ok) {
        AppendUtf8(code, &out);
        i = semicolon + 1;
        continue;
      }
    }
    out += value[i++];
  }
  return out;
}

// A src value as a Windows path: a file URL loses its scheme and escapes.
std::string SourceAsPath(std::string_view src) {
  std::string value = DecodeReferences(src);
  std::string path;
  if (StartsWithNoCase(value, "file:")) {
    std::string_view rest(value);
    rest.remove_prefix(5);
    size_t slashes = 0;
    while (slashes < rest.size() && (rest[slashes] == '/' || rest[slashes] == '\\')) ++slashes;
    rest.remove_prefix(slashes);
    bool drive = rest.size() >= 2 && rest[1] == ':';
    // file://server/share names a share; file:///C:/ and file://C:/ a drive.
    if (!drive && slashes == 2) path = "\\\\";
    for (size_t i = 0; i < rest.size(); ++i) {
      // A '%' not followed by two hex digits is kept as it is.
      if (rest[i] == '%' && i + 2 < rest.size() && HexValue(rest[i + 1]) >= 0 &&
          HexValue(rest[i + 2]) >= 0) {
        path += static_cast<char>(HexValue(rest[i + 1]) * 16 + HexValue(rest[i + 2]));
        i += 2;
      } else {
        path += rest[i];
      }
    }
  } else {
    path = value;
  }
  // Plain values get their forward slashes turned into backslashes as well.
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  return path;
}

// Equal lengths are required; '/' counts as '\' on both sides, so "C:/A.png" matches "c:\a.png".
bool SamePathNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i] == '/' ? '\\' : Lower(a[i]);
    char y = b[i] == '/' ? '\\' : Lower(b[i]);
    if (x != y) return false;
  }
  return true;
}

// The src values of every img element in the fragment, in order.
template <typename Visit>
void ForEachImageSource(std::string_view html, Visit visit) {
  // The element name must be "img" followed by a space, '/' or '>', so "<image" and "<imgx" are
  // skipped. Attributes are read as a name, then an optional '=' and a quoted or unquoted value.
  // An attribute without a value is passed over.
  size_t at = 0;
  while ((at = html.find('<', at)) != std::string_view::npos) {
    ++at;
    if (!StartsWithNoCase(html.substr(at), "img") || at + 3 >= html.size()) continue;
    size_t i = at + 3;
    if (!IsSpace(html[i]) && html[i] != '/' && html[i] != '>') continue;
    while (i < html.size() && html[i] != '>') {
      while (i < html.size() && (IsSpace(html[i]) || html[i] == '/')) ++i;
      size_t name_start = i;
      while (i < html.size() && !IsSpace(html[i]) && html[i] != '=' && html[i] != '>' &&
             html[i] != '/') {
        ++i;
      }
      std::string_view name = html.substr(name_start, i - name_start);
      while (i < html.size() && IsSpace(html[i])) ++i;
      if (i >= html.size() || html[i] != '=') {
        // Steps over a byte that neither starts a name nor is '=', so the loop always moves
        // forward.
        if (name.empty() && i < html.size() && html[i] != '>') ++i;
        continue;
      }
      ++i;
      while (i < html.size() && IsSpace(html[i])) ++i;
      std::string_view value;
      if (i < html.size() && (html[i] == '"' || html[i] == '\'')) {
        char quote = html[i++];
        size_t end = html.find(quote, i);
        // An unclosed quote ends the scan of the whole fragment, not just this element.
        if (end == std::string_view::npos) return;
        value = html.substr(i, end - i);
        i = end + 1;
      } else {
        size_t start = i;
        while (i < html.size() && !IsSpace(html[i]) && html[i] != '>') ++i;
        value = html.substr(start, i - start);
      }
      // Only an attribute named exactly "src", in any case, is visited. Each src is visited, in
      // document order.
      if (name.size() == 3 && StartsWithNoCase(name, "src")) visit(value);
    }
    at = i;
  }
}

}  // namespace

// Offsets count bytes from the start of the text, header included.
std::string HtmlClipboardText(std::string_view fragment_utf8) {
  constexpr char kHeader[] =
      "Version:0.9\r\nStartHTML:%010zu\r\nEndHTML:%010zu\r\nStartFragment:%010zu\r\n"
      "EndFragment:%010zu\r\n";
  const std::string before = "<html>\r\n<body>\r\n<!--StartFragment-->";
  const std::string after = "<!--EndFragment-->\r\n</body>\r\n</html>\r\n";
  // The zero-filled first pass only measures the header: 13 + 22 + 20 + 26 + 24 = 105 bytes. So
  // StartHTML is 105 and StartFragment is 105 + 36 = 141. A 10-byte fragment then gives
  // EndFragment 151 and EndHTML 151 + 38 = 189.
  char header[160];
  // The header's length does not depend on the numbers: each is ten digits.
  int header_size =
      std::snprintf(header, sizeof header, kHeader, size_t{0}, size_t{0}, size_t{0}, size_t{0});
  size_t start_html = static_cast<size_t>(header_size);
  size_t start_fragment = start_html + before.size();
  size_t end_fragment = start_fragment + fragment_utf8.size();
  size_t end_html = end_fragment + after.size();
  std::snprintf(header, sizeof header, kHeader, start_html, end_html, start_fragment, end_fragment);
  std::string out(header);
  out += before;
  out += fragment_utf8;
  out += after;
  return out;
}

std::optional<std::string_view> HtmlClipboardFragment(std::string_view cf_html) {
  // A reader stops at the terminating zero; what follows it is the block's slack.
  cf_html = cf_html.substr(0, cf_html.find('\0'));
  std::optional<size_t> start = HeaderNumber(cf_html, "StartFragment");
  std::optional<size_t> end = HeaderNumber(cf_html, "EndFragment");
  // Requires start ≤ end ≤ size. The result is a view into the caller's text and lives only as
  // long as it does.
  if (!start || !end || *start > *end || *end > cf_html.size()) return std::nullopt;
  return cf_html.substr(*start, *end - *start);
}

bool FragmentShowsImage(std::string_view fragment, std::string_view path_utf8) {
  // An empty path never matches. After the first match the remaining sources are still walked but
  // no longer compared.
  if (path_utf8.empty()) return false;
  bool found = false;
  ForEachImageSource(fragment, [&](std::string_view src) {
    if (!found) found = SamePathNoCase(SourceAsPath(src), path_utf8);
  });
  return found;
}

}  // namespace mv

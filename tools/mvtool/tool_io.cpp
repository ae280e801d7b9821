// Messages, argument conversion and JSON strings for mvtool.
#include "tools/mvtool/tool_io.h"

#include <cstdio>

#include "core/text.h"

namespace mv::tool {

void Out(std::string_view utf8) {
  std::fwrite(utf8.data(), 1, utf8.size(), stdout);
}

void Error(std::string_view utf8) {
  std::string line = "mvtool: " + std::string(utf8) + "\n";
  std::fflush(stdout);
  std::fwrite(line.data(), 1, line.size(), stderr);
}

namespace {

// GBK for text that survives the way there and back unchanged.
bool ToGbk(const std::string& utf8, std::string* gbk) {
  bool ok = false;
  *gbk = Utf8ToGbk(utf8, &ok);
  return ok && GbkToUtf8(*gbk) == utf8;
}

}  // namespace

bool DbPathArg(const std::string& utf8, std::string* path) {
  // Paths inside the program are GBK on every system, the file seam's POSIX side turning
  // them back into UTF-8 names.
  if (!ToGbk(utf8, path)) {
    Error("the path " + utf8 + " cannot be written in GBK");
    return false;
  }
  if (path->empty()) {
    Error("empty database path");
    return false;
  }
  return true;
}

std::filesystem::path FileArg(const std::string& utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

bool RegularFileOrNothing(const std::string& utf8) {
  std::error_code ec;
  std::filesystem::file_status status = std::filesystem::status(FileArg(utf8), ec);
  if (!std::filesystem::exists(status) || std::filesystem::is_regular_file(status)) return true;
  Error(utf8 + " is not a regular file" +
        (std::filesystem::is_directory(status) ? " but a folder" : ""));
  return false;
}

bool PhraseArg(const std::string& utf8, std::string* gbk) {
  if (!ToGbk(utf8, gbk)) {
    Error("the phrase cannot be written in GBK (or is not valid UTF-8)");
    return false;
  }
  return true;
}

bool NumberArg(const std::string& text, int max, int* n) {
  long long value = 0;
  bool ok = !text.empty() && text.size() <= 10;
  for (char c : text) {
    if (c < '0' || c > '9') ok = false;
    if (ok) value = value * 10 + (c - '0');
  }
  if (!ok || value < 1 || value > max) {
    Error("phrase number " + text + " is not in 1.." + std::to_string(max));
    return false;
  }
  *n = static_cast<int>(value);
  return true;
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

namespace {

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

}  // namespace

bool ParseJsonString(std::string_view line, std::string* utf8, std::string* why) {
  utf8->clear();
  std::size_t i = 0;
  while (i < line.size() && IsBlank(line[i])) ++i;
  if (i >= line.size() || line[i] != '"') {
    *why = "expected a JSON string";
    return false;
  }
  ++i;
  for (;;) {
    if (i >= line.size()) {
      *why = "the string has no closing quote";
      return false;
    }
    auto c = static_cast<unsigned char>(line[i]);
    if (c == '"') break;
    if (c < 0x20) {
      *why = "a control character must be escaped";
      return false;
    }
    if (c != '\\') {
      *utf8 += line[i++];
      continue;
    }
    if (i + 1 >= line.size()) {
      *why = "the string has no closing quote";
      return false;
    }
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
        if (!Hex4(line, i, &cp)) {
          *why = "bad \\u escape";
          return false;
        }
        i += 4;
        if (cp >= 0xD800 && cp <= 0xDBFF) {
          char32_t low = 0;
          if (i + 6 > line.size() || line[i] != '\\' || line[i + 1] != 'u' ||
              !Hex4(line, i + 2, &low) || low < 0xDC00 || low > 0xDFFF) {
            *why = "unpaired surrogate in a \\u escape";
            return false;
          }
          i += 6;
          cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
          *why = "unpaired surrogate in a \\u escape";
          return false;
        }
        if (cp == 0) {
          *why = "a phrase cannot hold a zero character";
          return false;
        }
        AppendUtf8(cp, utf8);
        break;
      }
      default:
        *why = std::string("unknown escape \\") + e;
        return false;
    }
  }
  ++i;
  while (i < line.size() && IsBlank(line[i])) ++i;
  if (i != line.size()) {
    *why = "text after the string";
    return false;
  }
  return true;
}

}  // namespace mv::tool

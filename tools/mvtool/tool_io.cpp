// Messages and argument conversion for mvtool.
#include "tools/mvtool/tool_io.h"

#include <cstdio>

#include "core/text.h"
#include "tools/mvtool/messages.h"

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
    Error(Say(Msg::kPathNotGbk, {utf8}));
    return false;
  }
  if (path->empty()) {
    Error(Say(Msg::kEmptyPath));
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
  Error(Say(std::filesystem::is_directory(status) ? Msg::kNotRegularFolder : Msg::kNotRegular,
            {utf8}));
  return false;
}

bool PhraseArg(const std::string& utf8, std::string* gbk) {
  if (!ToGbk(utf8, gbk)) {
    Error(Say(Msg::kPhraseNotGbk));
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
    Error(Say(Msg::kNumberRange, {text, std::to_string(max)}));
    return false;
  }
  *n = static_cast<int>(value);
  return true;
}

}  // namespace mv::tool

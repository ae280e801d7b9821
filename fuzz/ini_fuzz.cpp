// The INI reader and writer over arbitrary file content, section, key and value. Whatever the
// content: a read gives at most the profile buffer's bytes, and a write that is not refused
// reads back as the value written (in the form the profile rules give it) and changes one stretch
// of the file without line breaks (the replaced line), keeping every other byte.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "core/ini.h"
#include "fuzz/fuzz_util.h"

namespace {

using mv::fuzz::Fail;

void CheckOneStretch(const std::string& before, const std::string& after) {
  std::size_t prefix = 0;
  while (prefix < before.size() && prefix < after.size() && before[prefix] == after[prefix]) {
    ++prefix;
  }
  std::size_t suffix = 0;
  while (suffix < before.size() - prefix && suffix < after.size() - prefix &&
         before[before.size() - 1 - suffix] == after[after.size() - 1 - suffix]) {
    ++suffix;
  }
  std::string removed = before.substr(prefix, before.size() - prefix - suffix);
  if (removed.find_first_of("\r\n") != std::string::npos) {
    Fail("a write removed more than one line");
  }
}

// What the profile rules make of a value on its way through the file: the writer drops
// leading blanks as Windows does, the reader trailing blanks and one pair of quotes.
std::string ReadBackForm(std::string_view value) {
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front()) {
    value = value.substr(1, value.size() - 2);
  }
  return std::string(value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  FuzzedDataProvider in(bytes, size);
  std::string section = in.ConsumeRandomLengthString(40);
  std::string key = in.ConsumeRandomLengthString(40);
  std::string value = in.ConsumeRandomLengthString(400);
  std::string content = in.ConsumeRemainingBytesAsString();

  std::string read = mv::IniReadText(content, section, key, "default");
  if (read.size() >= mv::kIniBufferSize) Fail("a value longer than the profile buffer");

  std::optional<std::string> after = mv::IniWriteText(content, section, key, value);
  if (!after) return 0;
  std::string back = mv::IniReadText(*after, section, key, "\x01 default");
  if (back != ReadBackForm(value)) Fail("a written value does not read back");
  // UTF-16 files are rewritten through a conversion; the byte-level check is for GBK ones.
  if (content.compare(0, 2, "\xFF\xFE") != 0) CheckOneStretch(content, *after);
  return 0;
}

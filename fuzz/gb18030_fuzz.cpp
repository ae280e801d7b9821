// The text codec's reading side over arbitrary bytes: every byte string reads as some text (a
// lone lead byte, a cut-off or unknown four-byte sequence as U+FFFD) without reading past its
// end, what was read writes back to the same bytes whenever nothing was replaced, and reads
// the same again in any case. The search over the same bytes finds the phrase by a piece of it
// cut at character boundaries, so a four-byte character is never split.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/phrase_filter.h"
#include "fuzz/fuzz_util.h"
#include "platform/gbk.h"

namespace {

using mv::fuzz::Fail;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Its own copy, so that a read past the end lands outside the allocation ASan watches.
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const std::u16string text = mv::GbkToUtf16(bytes);
  bool ok = false;
  const std::string back = mv::Utf16ToGbk(text, &ok);
  if (!ok) Fail("text read from bytes had no form");
  if (mv::GbkToUtf16(back) != text) Fail("the text written back reads differently");
  if (text.find(u'\uFFFD') == std::u16string::npos && back != bytes) {
    Fail("text read without a replacement wrote back other bytes");
  }

  std::vector<size_t> starts;
  for (size_t i = 0; i < bytes.size(); i += mv::TextCharLength(bytes, i)) starts.push_back(i);
  starts.push_back(bytes.size());
  size_t four_byte = 0;
  for (size_t k = 0; k + 1 < starts.size(); ++k) {
    if (starts[k + 1] - starts[k] == 4) ++four_byte;
  }
  if (four_byte > 0 && mv::FirstCharacterOutsideGbk(bytes).size() != 4) {
    Fail("a four-byte character was not found as outside GBK");
  }
  if (mv::GbkOnly(bytes).size() != bytes.size() - 3 * four_byte) {
    Fail("the GBK-only copy is not one '?' for each four-byte character");
  }

  // A piece of up to 16 characters from the second on (a longer one only costs time: the
  // search compares it at every place).
  if (starts.size() < 4) return 0;
  const size_t first = starts[1];
  const size_t last = starts[std::min<size_t>(17, starts.size() - 2)];
  const mv::PhraseIndex index({bytes});
  if (index.Find(std::string_view(bytes).substr(first, last - first)) != std::vector<int>{1}) {
    Fail("the phrase was not found by a piece of itself");
  }
  return 0;
}

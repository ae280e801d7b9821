// The phrase import file over arbitrary bytes (any file a user picks). Besides the sanitizers this
// checks: a file is taken whole or refused with the line and the reason; the phrases of a file
// taken are written out again and read back the same; and a byte order mark put before a file that
// has none changes nothing.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_util.h"
#include "store/phrase_file.h"

using mv::fuzz::Fail;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *bytes, std::size_t size) {
  const std::string_view file(reinterpret_cast<const char *>(bytes), size);
  const mv::PhraseFileRead read = mv::ReadPhraseFile(file);
  if (!read.ok()) {
    if (!read.phrases.empty()) Fail("a refused file gave phrases");
    if (read.fault == mv::PhraseLineFault::kNone) Fail("a refused line without a reason");
    if (read.bad_line < 1) Fail("a refused line numbered below 1");
  } else {
    if (read.fault != mv::PhraseLineFault::kNone) Fail("a file taken with a fault");
    std::string written;
    int bad = 0;
    if (!mv::PhraseFileText(read.phrases, &written, &bad)) {
      Fail("a phrase read from a file cannot be written to one");
    }
    const mv::PhraseFileRead back = mv::ReadPhraseFile(written);
    if (!back.ok() || back.phrases != read.phrases) Fail("phrases written do not read back");
  }
  if (file.substr(0, 3) != "\xEF\xBB\xBF") {
    const mv::PhraseFileRead marked = mv::ReadPhraseFile("\xEF\xBB\xBF" + std::string(file));
    if (marked.phrases != read.phrases || marked.bad_line != read.bad_line ||
        marked.fault != read.fault) {
      Fail("a byte order mark changed the read");
    }
  }
  return 0;
}

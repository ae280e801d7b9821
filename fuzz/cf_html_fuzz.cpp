// The clipboard's HTML Format as another program may have written it. Input: a path (a
// FuzzedDataProvider string), then the CF_HTML text. Besides the sanitizers this checks: a fragment
// found lies inside the text; what we write reads back as the fragment we wrote; and an img element
// whose src is the path, as HTML-escaped text or as a fully percent-escaped file URL, is found to
// show it.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "core/cf_html.h"
#include "fuzz/fuzz_util.h"

namespace {

using mv::fuzz::Fail;

std::string HtmlEscaped(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string FileUrl(std::string_view path) {
  std::string out = "file:///";
  for (char c : path) {
    char hex[4];
    std::snprintf(hex, sizeof hex, "%%%02X", static_cast<unsigned char>(c));
    out += hex;
  }
  return out;
}

bool StartsWithFileScheme(std::string_view path) {
  if (path.size() < 5) return false;
  std::string head(path.substr(0, 5));
  for (char &c : head) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return head == "file:";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *bytes, std::size_t size) {
  FuzzedDataProvider in(bytes, size);
  const std::string path = in.ConsumeRandomLengthString(80);
  const std::string text = in.ConsumeRemainingBytesAsString();

  std::optional<std::string_view> fragment = mv::HtmlClipboardFragment(text);
  if (fragment) {
    if (fragment->data() < text.data() ||
        fragment->data() + fragment->size() > text.data() + text.size()) {
      Fail("a fragment outside the clipboard text");
    }
    mv::FragmentShowsImage(*fragment, path);
  }

  if (text.find('\0') == std::string::npos) {
    const std::string written = mv::HtmlClipboardText(text);
    std::optional<std::string_view> back = mv::HtmlClipboardFragment(written);
    if (!back || *back != text) Fail("the fragment written does not read back");
  }

  if (!path.empty()) {
    if (!mv::FragmentShowsImage("<p><img alt=x src=\"" + FileUrl(path) + "\"></p>", path)) {
      Fail("an img whose src is the path's file URL is not found");
    }
    if (!StartsWithFileScheme(path) &&
        !mv::FragmentShowsImage("<img src=\"" + HtmlEscaped(path) + "\">", path)) {
      Fail("an img whose src is the path is not found");
    }
  }
  return 0;
}

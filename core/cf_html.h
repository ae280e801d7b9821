// The clipboard's "HTML Format" (CF_HTML): a header of byte offsets, then an HTML document
// whose selected part (the fragment) lies between two comments. Made for the pictures
// Morvane copies, and read back to check what an HTML engine put there.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace mv {

// The CF_HTML text (UTF-8) of a selection that consists of fragment_utf8, with the byte
// offsets of the html and of the fragment in its header.
std::string HtmlClipboardText(std::string_view fragment_utf8);

// The fragment of a CF_HTML text as its header's StartFragment and EndFragment give it.
// Another program wrote the text: offsets past its end or out of order give nothing.
std::optional<std::string_view> HtmlClipboardFragment(std::string_view cf_html);

// True when the fragment holds an img element whose src names the file at path_utf8: the
// plain Windows path or a file URL of it (percent-escapes, forward slashes and HTML
// character references undone; letters compared without case, as Windows paths are).
bool FragmentShowsImage(std::string_view fragment, std::string_view path_utf8);

}  // namespace mv

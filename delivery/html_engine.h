// Inside delivery/: the HTML engine's copy of a one-image page. All of the image copy's COM
// and OLE automation use sits behind this one call.
#pragma once

#include <string_view>

#include "delivery/image_copy.h"

namespace mv::internal {

// Creates the MSHTML document, writes page_gbk into it, selects the element "img" as a
// control range once the engine has loaded its picture (bounded by load_wait_ms, with this
// thread's messages dispatched meanwhile), and runs the document's "copy". kNone when the
// engine reports the copy done; what reached the clipboard is the caller's to check. Every
// object obtained is released before it returns.
ImageCopyFallback CopyThroughHtmlEngine(std::string_view page_gbk, double load_wait_ms);

}  // namespace mv::internal

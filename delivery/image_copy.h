// A picture file onto the clipboard as a copied HTML image selection.
//
// The system's HTML engine does the copy: a one-image page is written into an in-memory
// MSHTML document, the image element is selected as a control range and the document runs
// its own "copy" command. Where the engine is missing (Wine, stripped Windows editions) the
// clipboard gets what such a copy carries, made here: "HTML Format" whose fragment is the
// page's img element, and the picture itself as CF_DIB.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace mv {

// path_gbk: full path of the picture file. True when the picture is on the clipboard. On
// false the clipboard may still have been changed by the engine (compare the clipboard's
// sequence number when that matters).
bool CopyImageToClipboard(HWND owner, std::string_view path_gbk);

// The one-image page (GBK): the fixed template with the path put in verbatim.
std::string ImagePage(std::string_view path_gbk);

// The CF_HTML text (UTF-8) of a selection that consists of fragment_utf8, with the byte
// offsets of the html and of the fragment in its header.
std::string HtmlClipboardText(std::string_view fragment_utf8);

// The page's img element for a path, as a copied selection carries it (UTF-8, the path's
// HTML-special characters escaped).
std::string ImageElementHtml(std::string_view path_gbk);

// The picture in the file decoded to a packed CF_DIB (BITMAPINFOHEADER, 24 bits, bottom-up,
// transparent parts over white; a GIF's first frame). Empty when the file cannot be decoded.
std::string DibFromImageFile(std::string_view path_gbk);

}  // namespace mv

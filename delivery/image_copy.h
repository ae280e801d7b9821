// A picture file onto the clipboard as a copied HTML image selection.
//
// The system's HTML engine does the copy: a one-image page is written into an in-memory
// MSHTML document, the image element is selected as a control range and the document runs
// its own "copy" command. What the engine put there is then checked: an image format and an
// "HTML Format" whose fragment holds the picture's img element. Where the engine is missing
// (Wine, stripped Windows editions), fails or copies less than that, and where the user
// chose so in Mv.ini, the clipboard gets what such a copy carries, made here: "HTML Format"
// whose fragment is the page's img element, the picture itself as CF_DIB, and an enhanced
// metafile of it for editors that paste only metafiles (RichEdit in several builds).
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "core/cf_html.h"

namespace mv {

// Why the picture on the clipboard is Morvane's own rendering rather than the engine's copy.
enum class ImageCopyFallback {
  kNone,            // the engine's copy, checked
  kChosen,          // Mv.ini asks for Morvane's own rendering
  kNoEngine,        // the HTML document class is not installed or cannot be loaded
  kEngineNotRun,    // the document was made but could not be run
  kCallFailed,      // write, body or add failed
  kNoControlRange,  // the body made no control range
  kNoImageElement,  // getElementById found no image element
  kCopyRefused,     // execCommand answered false or failed
  kNoHtml,          // the engine's copy lacks "HTML Format" with the picture's img element
  kNoImageFormat,   // the engine's copy lacks CF_DIB and CF_BITMAP
  kClipboardHeld,   // another program held the clipboard when the copy was to be checked
};

// A short English reason for a diagnostics line; "" for kNone.
const char* ImageCopyFallbackText(ImageCopyFallback fallback);

struct ImageCopyResult {
  bool copied = false;     // the picture is on the clipboard, ready for the paste
  bool by_engine = false;  // it is the engine's copy (else Morvane's own rendering)
  ImageCopyFallback fallback = ImageCopyFallback::kNone;
};

// path_gbk: full path of the picture file. own_rendering skips the engine. When not copied
// the clipboard may still have been changed by the engine (compare the clipboard's sequence
// number when that matters); nothing of the user's is put back here.
ImageCopyResult CopyImageToClipboard(HWND owner, std::string_view path_gbk,
                                     bool own_rendering = false);

// The one-image page (GBK): the fixed template with the path put in verbatim.
std::string ImagePage(std::string_view path_gbk);

// The page's img element for a path, as a copied selection carries it (UTF-8, the path's
// HTML-special characters escaped).
std::string ImageElementHtml(std::string_view path_gbk);

// The picture in the file decoded to a packed CF_DIB (BITMAPINFOHEADER, 24 bits, bottom-up,
// transparent parts over white; a GIF's first frame). Empty when the file cannot be decoded.
std::string DibFromImageFile(std::string_view path_gbk);

// An enhanced metafile that draws the packed DIB at its size (96 dots per inch); null when
// the DIB is not one. The caller owns it.
HENHMETAFILE MetafileFromDib(std::string_view dib);

}  // namespace mv

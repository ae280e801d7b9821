#include "delivery/image_copy.h"

#include <cstring>
#include <memory>
#include <optional>

#include "core/file_io.h"
#include "core/fs.h"
#include "core/text.h"
#include "delivery/html_engine.h"
#include "runtime/form/gdiplus_api.h"
#include "runtime/form/handles.h"
#include "runtime/form/ole_api.h"

namespace mv {
namespace {

// Eleven CRLF lines; the placeholder sits at byte 93. Two blanks before alt are part of it.
constexpr char kPageTemplate[] =
    "<!DOCTYPE html>\r\n<html>\r\n<head>\r\n<title>Copy Gif Image</title>\r\n</head>\r\n\r\n"
    "<body>\r\n<img src=\"[&GifFileName]\"  alt=\"\" id=\"img\" />\r\n</body>\r\n\r\n</html>\r\n";
constexpr char kPlaceholder[] = "[&GifFileName]";
static_assert(sizeof kPageTemplate - 1 == 150);
static_assert(std::string_view(kPageTemplate).find(kPlaceholder) == 93);

constexpr wchar_t kHtmlFormat[] = L"HTML Format";

// How long the engine may take to load the picture before the copy is made all the same (a
// local file loads in milliseconds; this bounds a hung one).
constexpr double kImageLoadWaitMs = 2000;

// ---- the copy made without an engine ----

std::string EscapeAttribute(std::string_view utf8) {
  std::string out;
  for (char c : utf8) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '"': out += "&quot;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: out += c;
    }
  }
  return out;
}

bool SetClipboardBytes(UINT format, std::string_view bytes) {
  UniqueHglobal block(GlobalAlloc(GMEM_MOVEABLE, bytes.size()));
  if (!block) return false;
  {
    GlobalLock lock(block.get());
    if (!lock.get()) return false;
    std::memcpy(lock.get(), bytes.data(), bytes.size());
  }
  if (!SetClipboardData(format, block.get())) return false;
  block.release();  // SetClipboardData owns the block now.
  return true;
}

// Adds the metafile of a DIB to the clipboard this thread holds open.
void SetClipboardMetafile(std::string_view dib) {
  HENHMETAFILE metafile = MetafileFromDib(dib);
  if (!metafile) return;
  if (!SetClipboardData(CF_ENHMETAFILE, metafile)) {
    DeleteEnhMetaFile(metafile);
    return;
  }
  // SetClipboardData owns the metafile now.
}

bool CopyAsEngineWould(HWND owner, std::string_view path_gbk) {
  std::string html = HtmlClipboardText(ImageElementHtml(path_gbk));
  std::string dib = DibFromImageFile(path_gbk);
  UINT html_format = RegisterClipboardFormatW(kHtmlFormat);
  if (html_format == 0) return false;
  OpenClipboardScope clipboard(owner);
  if (!clipboard || !EmptyClipboard()) return false;
  // +1: the text ends with a zero byte, as clipboard readers of CF_HTML expect.
  if (!SetClipboardBytes(html_format, std::string_view(html.c_str(), html.size() + 1))) {
    return false;
  }
  // A missing or undecodable file still gives the element, as the engine's copy of a broken
  // image would. An animated GIF's HTML names the file, so targets that read HTML animate it;
  // the bitmap and the metafile carry its first frame.
  if (!dib.empty() && SetClipboardBytes(CF_DIB, dib)) SetClipboardMetafile(dib);
  return true;
}

// What the engine's copy lacks, read from the clipboard: kNone when it holds an image format
// and the picture's img element in its "HTML Format". A copy that passes gets the metafile
// beside its bitmap (the engine offers none).
ImageCopyFallback CheckEngineCopy(HWND owner, std::string_view path_gbk) {
  OpenClipboardScope clipboard(owner);
  if (!clipboard) return ImageCopyFallback::kClipboardHeld;
  UINT html_format = RegisterClipboardFormatW(kHtmlFormat);
  bool shows = false;
  if (HANDLE h = html_format ? GetClipboardData(html_format) : nullptr) {
    GlobalLock lock(h);
    if (lock.get()) {
      std::string_view text(static_cast<const char*>(lock.get()), lock.size());
      std::optional<std::string_view> fragment = HtmlClipboardFragment(text);
      shows = fragment && FragmentShowsImage(*fragment, GbkToUtf8(path_gbk));
    }
  }
  if (!shows) return ImageCopyFallback::kNoHtml;
  if (!IsClipboardFormatAvailable(CF_DIB) && !IsClipboardFormatAvailable(CF_BITMAP)) {
    return ImageCopyFallback::kNoImageFormat;
  }
  if (!IsClipboardFormatAvailable(CF_ENHMETAFILE)) {
    // CF_DIB is made from CF_BITMAP by the system when the engine put only the latter.
    if (HANDLE h = GetClipboardData(CF_DIB)) {
      GlobalLock lock(h);
      std::string dib = lock.get() ? std::string(static_cast<const char*>(lock.get()), lock.size())
                                   : std::string();
      if (!dib.empty()) SetClipboardMetafile(dib);
    }
  }
  return ImageCopyFallback::kNone;
}

// ---- decoding ----

struct BitmapDeleter {
  const GdiplusApi* gdiplus;
  void operator()(Gdiplus::GpBitmap* b) const { gdiplus->GdipDisposeImage(b); }
};

}  // namespace

std::string ImagePage(std::string_view path_gbk) {
  std::string_view page(kPageTemplate, sizeof kPageTemplate - 1);
  std::string_view placeholder(kPlaceholder);
  std::string out;
  size_t i = 0;
  while (i < page.size()) {
    if (page.compare(i, placeholder.size(), placeholder) == 0) {
      out += path_gbk;
      i += placeholder.size();
    } else if (IsGbkLeadByte(static_cast<unsigned char>(page[i])) && i + 1 < page.size()) {
      out += page.substr(i, 2);
      i += 2;
    } else {
      out += page[i++];
    }
  }
  return out;
}

std::string ImageElementHtml(std::string_view path_gbk) {
  return "<img src=\"" + EscapeAttribute(GbkToUtf8(path_gbk)) + "\"  alt=\"\" id=\"img\" />";
}

std::string DibFromImageFile(std::string_view path_gbk) {
  using namespace Gdiplus;
  if (path_gbk.empty()) return {};
  const GdiplusApi* gp = StartGdiplus();
  const OleApi* ole = LoadOle();
  if (!gp || !ole) return {};
  std::optional<std::string> file = ReadWholeFile(std::string(path_gbk));
  if (!file || file->empty()) return {};
  const std::string& bytes = *file;
  UniqueHglobal block(GlobalAlloc(GMEM_MOVEABLE, bytes.size()));
  if (!block) return {};
  {
    mv::GlobalLock lock(block.get());
    if (!lock.get()) return {};
    std::memcpy(lock.get(), bytes.data(), bytes.size());
  }
  ComPtr<IStream> stream;
  if (FAILED(ole->CreateStreamOnHGlobal(block.get(), TRUE, stream.put()))) return {};
  block.release();  // The stream owns the block now.
  GpBitmap* raw = nullptr;
  if (gp->GdipCreateBitmapFromStream(stream.get(), &raw) != Ok || !raw) return {};
  std::unique_ptr<GpBitmap, BitmapDeleter> bitmap(raw, BitmapDeleter{gp});
  UINT width = 0;
  UINT height = 0;
  if (gp->GdipGetImageWidth(bitmap.get(), &width) != Ok ||
      gp->GdipGetImageHeight(bitmap.get(), &height) != Ok || width == 0 || height == 0 ||
      width > 32768 || height > 32768) {
    return {};
  }
  GpRect all{0, 0, static_cast<INT>(width), static_cast<INT>(height)};
  BitmapData data{};
  if (gp->GdipBitmapLockBits(bitmap.get(), &all, ImageLockModeRead, PixelFormat32bppPARGB,
                             &data) != Ok) {
    return {};
  }
  const size_t stride = (static_cast<size_t>(width) * 3 + 3) & ~size_t{3};
  BITMAPINFOHEADER header{};
  header.biSize = sizeof header;
  header.biWidth = static_cast<LONG>(width);
  header.biHeight = static_cast<LONG>(height);  // bottom-up
  header.biPlanes = 1;
  header.biBitCount = 24;
  header.biCompression = BI_RGB;
  header.biSizeImage = static_cast<DWORD>(stride * height);
  std::string dib(sizeof header + stride * height, '\0');
  std::memcpy(dib.data(), &header, sizeof header);
  for (UINT y = 0; y < height; ++y) {
    const auto* src = static_cast<const uint8_t*>(data.Scan0) +
                      static_cast<ptrdiff_t>(y) * data.Stride;
    auto* dst = reinterpret_cast<uint8_t*>(dib.data()) + sizeof header +
                static_cast<size_t>(height - 1 - y) * stride;
    for (UINT x = 0; x < width; ++x) {
      // Premultiplied colour over white: c + (255 - alpha).
      const uint8_t* p = src + x * 4;
      int rest = 255 - p[3];
      dst[x * 3 + 0] = static_cast<uint8_t>(p[0] + rest);
      dst[x * 3 + 1] = static_cast<uint8_t>(p[1] + rest);
      dst[x * 3 + 2] = static_cast<uint8_t>(p[2] + rest);
    }
  }
  gp->GdipBitmapUnlockBits(bitmap.get(), &data);
  return dib;
}

HENHMETAFILE MetafileFromDib(std::string_view dib) {
  BITMAPINFOHEADER header;
  if (dib.size() < sizeof header) return nullptr;
  std::memcpy(&header, dib.data(), sizeof header);
  // The DIB may come from another program (the engine): its header is checked, not trusted.
  if (header.biSize < sizeof header || header.biSize > dib.size() || header.biWidth <= 0 ||
      header.biHeight == 0 || header.biPlanes != 1 || header.biWidth > 32768 ||
      header.biHeight > 32768 || header.biHeight < -32768 || header.biBitCount == 0 ||
      header.biBitCount > 32 || header.biClrUsed > 256) {
    return nullptr;
  }
  const size_t width = static_cast<size_t>(header.biWidth);
  const size_t height = static_cast<size_t>(header.biHeight < 0 ? -header.biHeight
                                                                 : header.biHeight);
  size_t colours = header.biClrUsed;
  if (colours == 0 && header.biBitCount <= 8) colours = size_t{1} << header.biBitCount;
  const bool masks = header.biCompression == BI_BITFIELDS && header.biSize == sizeof header;
  const size_t bits_at = header.biSize + (masks ? 12 : 0) + colours * sizeof(RGBQUAD);
  const size_t stride = (width * header.biBitCount + 31) / 32 * 4;
  const bool plain = header.biCompression == BI_RGB || header.biCompression == BI_BITFIELDS;
  if (bits_at >= dib.size() || (plain && dib.size() - bits_at < stride * height)) return nullptr;
  // The frame is in hundredths of a millimetre: the picture at 96 dots per inch.
  const int w = static_cast<int>(width);
  const int h = static_cast<int>(height);
  RECT frame{0, 0, MulDiv(w, 2540, 96), MulDiv(h, 2540, 96)};
  HDC dc = CreateEnhMetaFileW(nullptr, nullptr, &frame, nullptr);
  if (!dc) return nullptr;
  StretchDIBits(dc, 0, 0, w, h, 0, 0, w, h, dib.data() + bits_at,
                reinterpret_cast<const BITMAPINFO*>(dib.data()), DIB_RGB_COLORS, SRCCOPY);
  return CloseEnhMetaFile(dc);
}

const char* ImageCopyFallbackText(ImageCopyFallback fallback) {
  switch (fallback) {
    case ImageCopyFallback::kNone: return "";
    case ImageCopyFallback::kChosen: return "own rendering chosen in Mv.ini";
    case ImageCopyFallback::kNoEngine: return "no HTML engine";
    case ImageCopyFallback::kEngineNotRun: return "HTML document not run";
    case ImageCopyFallback::kCallFailed: return "HTML document call failed";
    case ImageCopyFallback::kNoControlRange: return "no control range";
    case ImageCopyFallback::kNoImageElement: return "no image element";
    case ImageCopyFallback::kCopyRefused: return "copy command refused";
    case ImageCopyFallback::kNoHtml: return "engine copy without the img element";
    case ImageCopyFallback::kNoImageFormat: return "engine copy without a bitmap";
    case ImageCopyFallback::kClipboardHeld: return "clipboard held by another program";
  }
  return "";
}

ImageCopyResult CopyImageToClipboard(HWND owner, std::string_view path_gbk, bool own_rendering) {
  ImageCopyResult result;
  if (own_rendering) {
    result.fallback = ImageCopyFallback::kChosen;
  } else {
    result.fallback = internal::CopyThroughHtmlEngine(ImagePage(path_gbk), kImageLoadWaitMs);
    if (result.fallback == ImageCopyFallback::kNone) {
      result.fallback = CheckEngineCopy(owner, path_gbk);
    }
    if (result.fallback == ImageCopyFallback::kNone) {
      result.copied = result.by_engine = true;
      return result;
    }
  }
  result.copied = CopyAsEngineWould(owner, path_gbk);
  return result;
}

}  // namespace mv

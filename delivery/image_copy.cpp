#include "delivery/image_copy.h"

#include <ole2.h>
#include <oleauto.h>
#include <objidl.h>

#include <gdiplus.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "core/file_io.h"
#include "core/fs.h"
#include "core/text.h"
#include "runtime/form/handles.h"
#include "runtime/form/wide.h"

namespace mv {
namespace {

// Eleven CRLF lines; the placeholder sits at byte 93. Two blanks before alt are part of it.
constexpr char kPageTemplate[] =
    "<!DOCTYPE html>\r\n<html>\r\n<head>\r\n<title>Copy Gif Image</title>\r\n</head>\r\n\r\n"
    "<body>\r\n<img src=\"[&GifFileName]\"  alt=\"\" id=\"img\" />\r\n</body>\r\n\r\n</html>\r\n";
constexpr char kPlaceholder[] = "[&GifFileName]";
static_assert(sizeof kPageTemplate - 1 == 150);
static_assert(std::string_view(kPageTemplate).find(kPlaceholder) == 93);

constexpr wchar_t kHtmlDocumentClsid[] = L"{25336920-03F9-11CF-8FD0-00AA00686F13}";

// ---- late binding ----

class Variant {
 public:
  Variant() { VariantInit(&v_); }
  ~Variant() { VariantClear(&v_); }
  Variant(const Variant&) = delete;
  Variant& operator=(const Variant&) = delete;
  VARIANT* get() { return &v_; }
  VARIANT& operator*() { return v_; }

  static void Text(Variant* out, std::string_view gbk) {
    std::wstring wide = Wide(gbk);
    out->v_.vt = VT_BSTR;
    out->v_.bstrVal = SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
  }
  static void Object(Variant* out, IDispatch* object) {
    out->v_.vt = VT_DISPATCH;
    out->v_.pdispVal = object;
    if (object) object->AddRef();
  }

 private:
  VARIANT v_;
};

SYSKIND SyskindOf(ITypeInfo* info) {
  ComPtr<ITypeLib> lib;
  UINT index = 0;
  SYSKIND kind = sizeof(void*) == 8 ? SYS_WIN64 : SYS_WIN32;
  if (SUCCEEDED(info->GetContainingTypeLib(lib.put(), &index)) && lib) {
    TLIBATTR* attr = nullptr;
    if (SUCCEEDED(lib->GetLibAttr(&attr)) && attr) {
      kind = attr->syskind;
      lib->ReleaseTLibAttr(attr);
    }
  }
  return kind;
}

bool IsPlainType(VARTYPE vt) {
  return vt == VT_BSTR || vt == VT_BOOL || vt == VT_I4 || vt == VT_DISPATCH ||
         vt == VT_UNKNOWN || vt == VT_I2 || vt == VT_UI4 || vt == VT_INT;
}

// Finds the member by name in the object's type information and calls it: a property read
// looks for a getter first, a method call for a function first. args in natural order;
// each is converted to the declared parameter type where that is a plain type.
bool InvokeByName(IUnknown* object, const wchar_t* name, bool property_get,
                  std::vector<Variant*> args, VARIANT* result) {
  if (!object) return false;
  ComPtr<IDispatch> dispatch;
  if (FAILED(object->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(dispatch.put()))) ||
      !dispatch) {
    return false;
  }
  ComPtr<ITypeInfo> info;
  if (FAILED(dispatch->GetTypeInfo(0, LOCALE_USER_DEFAULT, info.put())) || !info) return false;
  ComPtr<ITypeComp> comp;
  if (FAILED(info->GetTypeComp(comp.put())) || !comp) return false;

  std::wstring member(name);
  ULONG hash = LHashValOfNameSys(SyskindOf(info.get()), LOCALE_USER_DEFAULT, member.c_str());
  const WORD first = property_get ? INVOKE_PROPERTYGET : INVOKE_FUNC;
  MEMBERID id = MEMBERID_NIL;
  WORD invoke_kind = 0;
  std::vector<VARTYPE> declared;
  for (WORD flags : {first, WORD{0}}) {
    ComPtr<ITypeInfo> bound;
    DESCKIND kind = DESCKIND_NONE;
    BINDPTR ptr{};
    if (FAILED(comp->Bind(member.data(), hash, flags, bound.put(), &kind, &ptr))) continue;
    if (kind == DESCKIND_FUNCDESC && ptr.lpfuncdesc) {
      id = ptr.lpfuncdesc->memid;
      invoke_kind = static_cast<WORD>(ptr.lpfuncdesc->invkind);
      for (SHORT i = 0; i < ptr.lpfuncdesc->cParams; ++i) {
        declared.push_back(ptr.lpfuncdesc->lprgelemdescParam[i].tdesc.vt);
      }
      if (bound) bound->ReleaseFuncDesc(ptr.lpfuncdesc);
    } else if (kind == DESCKIND_VARDESC && ptr.lpvardesc) {
      id = ptr.lpvardesc->memid;
      invoke_kind = DISPATCH_PROPERTYGET;
      if (bound) bound->ReleaseVarDesc(ptr.lpvardesc);
    } else if (kind == DESCKIND_TYPECOMP && ptr.lptcomp) {
      ptr.lptcomp->Release();
    }
    if (id != MEMBERID_NIL) break;
  }
  if (id == MEMBERID_NIL) return false;

  std::vector<VARIANT> reversed;
  for (size_t i = 0; i < args.size(); ++i) {
    VARIANT& arg = **args[i];
    if (i < declared.size() && IsPlainType(declared[i]) && arg.vt != declared[i]) {
      VariantChangeType(&arg, &arg, 0, declared[i]);
    }
  }
  for (auto it = args.rbegin(); it != args.rend(); ++it) reversed.push_back(***it);
  DISPPARAMS params{reversed.data(), nullptr, static_cast<UINT>(reversed.size()), 0};
  EXCEPINFO exception{};
  UINT bad_arg = 0;
  HRESULT hr = dispatch->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, invoke_kind, &params, result,
                                &exception, &bad_arg);
  SysFreeString(exception.bstrSource);
  SysFreeString(exception.bstrDescription);
  SysFreeString(exception.bstrHelpFile);
  return SUCCEEDED(hr);
}

// The object a call returned, or null.
IDispatch* TakeObject(Variant* result) {
  VARIANT& v = **result;
  if (v.vt != VT_DISPATCH || !v.pdispVal) return nullptr;
  IDispatch* object = v.pdispVal;
  v.vt = VT_EMPTY;
  v.pdispVal = nullptr;
  return object;
}

enum class Created { kYes, kNoEngine, kFailed };

// The MSHTML document, created by its class identifier; one retry with the narrower
// contexts when the first attempt calls the arguments invalid.
Created CreateHtmlDocument(ComPtr<IUnknown>* document) {
  CLSID clsid{};
  if (FAILED(CLSIDFromString(kHtmlDocumentClsid, &clsid))) return Created::kFailed;
  HRESULT hr = CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IUnknown,
                                reinterpret_cast<void**>(document->put()));
  if (hr == E_INVALIDARG) {
    hr = CoCreateInstance(clsid, nullptr,
                          CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER,
                          IID_IUnknown, reinterpret_cast<void**>(document->put()));
  }
  if (FAILED(hr) || !*document) {
    document->reset();
    return hr == CLASS_E_CLASSNOTAVAILABLE || hr == REGDB_E_CLASSNOTREG ? Created::kNoEngine
                                                                        : Created::kFailed;
  }
  if (FAILED(OleRun(document->get()))) {
    document->reset();
    return Created::kFailed;
  }
  return Created::kYes;
}

// The engine's own copy of the page's image element.
bool CopyThroughEngine(ComPtr<IUnknown>& document, std::string_view path_gbk) {
  std::string page = ImagePage(path_gbk);
  {
    Variant text;
    Variant::Text(&text, page);
    Variant ignored;
    InvokeByName(document.get(), L"write", false, {&text}, ignored.get());
  }
  ComPtr<IDispatch> body;
  {
    Variant result;
    if (InvokeByName(document.get(), L"body", true, {}, result.get())) {
      *body.put() = TakeObject(&result);
    }
  }
  ComPtr<IDispatch> range;
  {
    Variant result;
    if (InvokeByName(body.get(), L"createControlRange", false, {}, result.get())) {
      *range.put() = TakeObject(&result);
    }
  }
  body.reset();
  ComPtr<IDispatch> image;
  {
    Variant id;
    Variant::Text(&id, "img");
    Variant result;
    if (InvokeByName(document.get(), L"getElementById", false, {&id}, result.get())) {
      *image.put() = TakeObject(&result);
    }
  }
  {
    Variant element;
    Variant::Object(&element, image.get());
    Variant ignored;
    if (image) InvokeByName(range.get(), L"add", false, {&element}, ignored.get());
  }
  bool copied = false;
  {
    Variant command;
    Variant::Text(&command, "copy");
    Variant show_ui;
    (*show_ui).vt = VT_BOOL;
    (*show_ui).boolVal = VARIANT_FALSE;
    Variant value;
    (*value).vt = VT_I4;
    (*value).lVal = 0;
    Variant result;
    if (InvokeByName(range.get(), L"execCommand", false, {&command, &show_ui, &value},
                     result.get())) {
      if (VariantChangeType(result.get(), result.get(), 0, VT_BOOL) == S_OK) {
        copied = (*result).boolVal != VARIANT_FALSE;
      }
    }
  }
  // Page text first, then the document, the control range and the image element.
  std::string().swap(page);
  document.reset();
  range.reset();
  image.reset();
  return copied;
}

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

bool CopyAsEngineWould(HWND owner, std::string_view path_gbk) {
  std::string html = HtmlClipboardText(ImageElementHtml(path_gbk));
  std::string dib = DibFromImageFile(path_gbk);
  UINT html_format = RegisterClipboardFormatW(L"HTML Format");
  if (html_format == 0) return false;
  OpenClipboardScope clipboard(owner);
  if (!clipboard || !EmptyClipboard()) return false;
  // +1: the text ends with a zero byte, as clipboard readers of CF_HTML expect.
  if (!SetClipboardBytes(html_format, std::string_view(html.c_str(), html.size() + 1))) {
    return false;
  }
  // A missing or undecodable file still gives the element, as the engine's copy of a broken
  // image would.
  if (!dib.empty()) SetClipboardBytes(CF_DIB, dib);
  return true;
}

// ---- decoding ----

bool StartGdiplus() {
  static const bool started = [] {
    ULONG_PTR token = 0;
    Gdiplus::GdiplusStartupInput input;
    // Stays up for the life of the process.
    return Gdiplus::GdiplusStartup(&token, &input, nullptr) == Gdiplus::Ok;
  }();
  return started;
}

struct BitmapDeleter {
  void operator()(Gdiplus::GpBitmap* b) const { Gdiplus::DllExports::GdipDisposeImage(b); }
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

std::string HtmlClipboardText(std::string_view fragment_utf8) {
  constexpr char kHeader[] =
      "Version:0.9\r\nStartHTML:%010zu\r\nEndHTML:%010zu\r\nStartFragment:%010zu\r\n"
      "EndFragment:%010zu\r\n";
  const std::string before = "<html>\r\n<body>\r\n<!--StartFragment-->";
  const std::string after = "<!--EndFragment-->\r\n</body>\r\n</html>\r\n";
  char header[160];
  // The header's length does not depend on the numbers: each is ten digits.
  int header_size = std::snprintf(header, sizeof header, kHeader, size_t{0}, size_t{0},
                                  size_t{0}, size_t{0});
  size_t start_html = static_cast<size_t>(header_size);
  size_t start_fragment = start_html + before.size();
  size_t end_fragment = start_fragment + fragment_utf8.size();
  size_t end_html = end_fragment + after.size();
  std::snprintf(header, sizeof header, kHeader, start_html, end_html, start_fragment,
                end_fragment);
  std::string out(header);
  out += before;
  out += fragment_utf8;
  out += after;
  return out;
}

std::string DibFromImageFile(std::string_view path_gbk) {
  using namespace Gdiplus;
  using namespace Gdiplus::DllExports;
  if (!StartGdiplus()) return {};
  if (path_gbk.empty()) return {};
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
  if (FAILED(CreateStreamOnHGlobal(block.get(), TRUE, stream.put()))) return {};
  block.release();  // The stream owns the block now.
  GpBitmap* raw = nullptr;
  if (GdipCreateBitmapFromStream(stream.get(), &raw) != Ok || !raw) return {};
  std::unique_ptr<GpBitmap, BitmapDeleter> bitmap(raw);
  UINT width = 0;
  UINT height = 0;
  if (GdipGetImageWidth(bitmap.get(), &width) != Ok ||
      GdipGetImageHeight(bitmap.get(), &height) != Ok || width == 0 || height == 0 ||
      width > 32768 || height > 32768) {
    return {};
  }
  GpRect all{0, 0, static_cast<INT>(width), static_cast<INT>(height)};
  BitmapData data{};
  if (GdipBitmapLockBits(bitmap.get(), &all, ImageLockModeRead, PixelFormat32bppPARGB, &data) !=
      Ok) {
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
  GdipBitmapUnlockBits(bitmap.get(), &data);
  return dib;
}

bool CopyImageToClipboard(HWND owner, std::string_view path_gbk) {
  ComPtr<IUnknown> document;
  switch (CreateHtmlDocument(&document)) {
    case Created::kYes:
      return CopyThroughEngine(document, path_gbk);
    case Created::kNoEngine:
      return CopyAsEngineWould(owner, path_gbk);
    case Created::kFailed:
      break;
  }
  return false;
}

}  // namespace mv

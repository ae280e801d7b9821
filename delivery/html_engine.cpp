#include "delivery/html_engine.h"

#include <algorithm>
#include <chrono>
#include <cwchar>
#include <string>
#include <vector>

#include "delivery/delivery.h"
#include "platform/wide.h"
#include "runtime/form/handles.h"
#include "runtime/form/ole_api.h"

namespace mv::internal {
namespace {

constexpr wchar_t kHtmlDocumentClsid[] = L"{25336920-03F9-11CF-8FD0-00AA00686F13}";

// ---- late binding ----

// The OLE functions: CopyThroughHtmlEngine has started OLE before anything below runs.
const OleApi& Ole() { return *LoadOle(); }

class Variant {
 public:
  Variant() { Ole().VariantInit(&v_); }
  ~Variant() { Ole().VariantClear(&v_); }
  Variant(const Variant&) = delete;
  Variant& operator=(const Variant&) = delete;
  VARIANT* get() { return &v_; }
  VARIANT& operator*() { return v_; }

  static void Text(Variant* out, std::string_view gbk) {
    std::wstring wide = Wide(gbk);
    out->v_.vt = VT_BSTR;
    out->v_.bstrVal = Ole().SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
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
  return vt == VT_BSTR || vt == VT_BOOL || vt == VT_I4 || vt == VT_DISPATCH || vt == VT_UNKNOWN ||
         vt == VT_I2 || vt == VT_UI4 || vt == VT_INT;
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
  ULONG hash = Ole().LHashValOfNameSys(SyskindOf(info.get()), LOCALE_USER_DEFAULT, member.c_str());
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
      Ole().VariantChangeType(&arg, &arg, 0, declared[i]);
    }
  }
  for (auto it = args.rbegin(); it != args.rend(); ++it) reversed.push_back(***it);
  DISPPARAMS params{reversed.data(), nullptr, static_cast<UINT>(reversed.size()), 0};
  EXCEPINFO exception{};
  UINT bad_arg = 0;
  HRESULT hr = dispatch->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, invoke_kind, &params, result,
                                &exception, &bad_arg);
  Ole().SysFreeString(exception.bstrSource);
  Ole().SysFreeString(exception.bstrDescription);
  Ole().SysFreeString(exception.bstrHelpFile);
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
  if (FAILED(Ole().CLSIDFromString(kHtmlDocumentClsid, &clsid))) return Created::kFailed;
  HRESULT hr = Ole().CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IUnknown,
                                reinterpret_cast<void**>(document->put()));
  if (hr == E_INVALIDARG) {
    hr = Ole().CoCreateInstance(clsid, nullptr,
                          CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER,
                          IID_IUnknown, reinterpret_cast<void**>(document->put()));
  }
  if (FAILED(hr) || !*document) {
    document->reset();
    return hr == CLASS_E_CLASSNOTAVAILABLE || hr == REGDB_E_CLASSNOTREG ? Created::kNoEngine
                                                                        : Created::kFailed;
  }
  if (FAILED(Ole().OleRun(document->get()))) {
    document->reset();
    return Created::kFailed;
  }
  return Created::kYes;
}

// The engine's own copy of the page's image element.
// The engine's picture of the element is there (or failed for good: the engine is done with
// it). An engine that answers neither property is not waited for.
bool ImageSettled(IDispatch* image) {
  Variant complete;
  if (InvokeByName(image, L"complete", true, {}, complete.get()) &&
      Ole().VariantChangeType(complete.get(), complete.get(), 0, VT_BOOL) == S_OK) {
    return (*complete).boolVal != VARIANT_FALSE;
  }
  Variant state;
  if (InvokeByName(image, L"readyState", true, {}, state.get()) && (*state).vt == VT_BSTR &&
      (*state).bstrVal) {
    return _wcsicmp((*state).bstrVal, L"complete") == 0;
  }
  return true;
}

// The engine loads a file URL's picture after write has returned; a copy made before that
// carries the element without its bitmap.
void WaitForImage(IDispatch* image, double ms) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::duration<double, std::milli>(ms);
  while (!ImageSettled(image)) {
    double left = std::chrono::duration<double, std::milli>(deadline - Clock::now()).count();
    if (left <= 0) return;
    PumpWaitMs(std::min(left, 10.0), true);
  }
}

ImageCopyFallback Failure(Created created) {
  return created == Created::kNoEngine ? ImageCopyFallback::kNoEngine
                                       : ImageCopyFallback::kEngineNotRun;
}

}  // namespace

ImageCopyFallback CopyThroughHtmlEngine(std::string_view page_gbk, double load_wait_ms) {
  // OLE is loaded and started with the first picture sent; without it there is no engine.
  if (!StartOle()) return ImageCopyFallback::kNoEngine;
  ComPtr<IUnknown> document;
  if (Created created = CreateHtmlDocument(&document); created != Created::kYes) {
    return Failure(created);
  }
  bool calls_ok = true;
  {
    Variant text;
    Variant::Text(&text, page_gbk);
    Variant ignored;
    calls_ok = InvokeByName(document.get(), L"write", false, {&text}, ignored.get());
  }
  ComPtr<IDispatch> body;
  {
    Variant result;
    if (InvokeByName(document.get(), L"body", true, {}, result.get())) {
      *body.put() = TakeObject(&result);
    }
  }
  calls_ok = calls_ok && body;
  ComPtr<IDispatch> range;
  if (body) {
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
  if (image && range) WaitForImage(image.get(), load_wait_ms);
  if (image && range) {
    Variant element;
    Variant::Object(&element, image.get());
    Variant ignored;
    calls_ok = InvokeByName(range.get(), L"add", false, {&element}, ignored.get()) && calls_ok;
  }
  bool copied = false;
  if (image && range && calls_ok) {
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
      if (Ole().VariantChangeType(result.get(), result.get(), 0, VT_BOOL) == S_OK) {
        copied = (*result).boolVal != VARIANT_FALSE;
      }
    }
  }
  const bool had_range = static_cast<bool>(range);
  const bool had_image = static_cast<bool>(image);
  // The document, the control range and the image element, in that order.
  document.reset();
  range.reset();
  image.reset();
  if (!calls_ok) return ImageCopyFallback::kCallFailed;
  if (!had_range) return ImageCopyFallback::kNoControlRange;
  if (!had_image) return ImageCopyFallback::kNoImageElement;
  return copied ? ImageCopyFallback::kNone : ImageCopyFallback::kCopyRefused;
}

}  // namespace mv::internal

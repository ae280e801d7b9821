// COM, OLE and OLE automation (ole32, oleaut32), loaded when first needed: the picture box's
// stream and the HTML engine's copy of a picture. The bar never needs them.
#pragma once

#include <windows.h>
#include <ole2.h>
#include <oleauto.h>

namespace mv {

struct OleApi {
  // ole32
  decltype(&::OleInitialize) OleInitialize = nullptr;
  decltype(&::OleUninitialize) OleUninitialize = nullptr;
  decltype(&::CLSIDFromString) CLSIDFromString = nullptr;
  decltype(&::CoCreateInstance) CoCreateInstance = nullptr;
  decltype(&::OleRun) OleRun = nullptr;
  decltype(&::CreateStreamOnHGlobal) CreateStreamOnHGlobal = nullptr;
  // oleaut32
  decltype(&::VariantInit) VariantInit = nullptr;
  decltype(&::VariantClear) VariantClear = nullptr;
  decltype(&::VariantChangeType) VariantChangeType = nullptr;
  decltype(&::SysAllocStringLen) SysAllocStringLen = nullptr;
  decltype(&::SysFreeString) SysFreeString = nullptr;
  decltype(&::LHashValOfNameSys) LHashValOfNameSys = nullptr;
};

// The libraries, loaded on the first call and kept for the life of the process; null when
// one of them or one of the functions is missing.
const OleApi* LoadOle();

// As LoadOle, with OLE initialised on this (the GUI) thread from the first call on, as the
// HTML engine and the file dialog need it; null when it cannot be.
const OleApi* StartOle();

// At the program's end: undoes StartOle's initialisation, if it happened.
void StopOle();

}  // namespace mv

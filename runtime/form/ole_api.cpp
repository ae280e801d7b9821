/*
 * Binds entry points from ole32 and oleaut32 at run time and keeps track of whether OLE is
 * initialised on the GUI thread. LoadOle binds the table once. StartOle builds on LoadOle and
 * initialises OLE the first time that succeeds. StopOle, at the program's end, undoes only what
 * StartOle did.
 */
#include "runtime/form/ole_api.h"

#include "runtime/form/library.h"

namespace mv {
namespace {

bool g_ole_started = false;

// The && chain stops at the first missing function and leaves *complete false; LoadOle then never
// hands out the partly filled table.
OleApi Bind(const Library& ole32, const Library& oleaut32, bool* complete) {
  OleApi api;
  *complete = ole32.Find(&api.OleInitialize, "OleInitialize") &&
              ole32.Find(&api.OleUninitialize, "OleUninitialize") &&
              ole32.Find(&api.CLSIDFromString, "CLSIDFromString") &&
              ole32.Find(&api.CoCreateInstance, "CoCreateInstance") &&
              ole32.Find(&api.OleRun, "OleRun") &&
              ole32.Find(&api.CreateStreamOnHGlobal, "CreateStreamOnHGlobal") &&
              oleaut32.Find(&api.VariantInit, "VariantInit") &&
              oleaut32.Find(&api.VariantClear, "VariantClear") &&
              oleaut32.Find(&api.VariantChangeType, "VariantChangeType") &&
              oleaut32.Find(&api.SysAllocStringLen, "SysAllocStringLen") &&
              oleaut32.Find(&api.SysFreeString, "SysFreeString") &&
              oleaut32.Find(&api.LHashValOfNameSys, "LHashValOfNameSys");
  return api;
}

}  // namespace

const OleApi* LoadOle() {
  static Library ole32(L"ole32.dll");
  static Library oleaut32(L"oleaut32.dll");
  static bool complete = false;
  // Function-local statics run once, on the first call: the result, complete or not, stands for
  // every later call, and a missing library is never tried again.
  static const OleApi api = Bind(ole32, oleaut32, &complete);
  return complete ? &api : nullptr;
}

const OleApi* StartOle() {
  const OleApi* ole = LoadOle();
  if (!ole) return nullptr;
  // A failed OleInitialize leaves the flag false, so a later call tries again.
  if (!g_ole_started) g_ole_started = SUCCEEDED(ole->OleInitialize(nullptr));
  return g_ole_started ? ole : nullptr;
}

void StopOle() {
  if (!g_ole_started) return;
  g_ole_started = false;
  // The flag was true, so StartOle had a complete table and LoadOle returns it here.
  LoadOle()->OleUninitialize();
}

}  // namespace mv

// A system library loaded when it is first needed instead of linked to the program: what the
// bar never uses costs the process nothing (no mapping, no start-up work of the library)
// until the user opens what needs it.
#pragma once

#include <windows.h>

#include "platform/owners_win.h"

namespace mv {

class Library {
 public:
  explicit Library(const wchar_t* name) : module_(LoadLibraryW(name)) {}

  explicit operator bool() const { return static_cast<bool>(module_); }

  // The function exported under name, typed as the declaration it stands for
  // (Find(&fn, "Name") with fn of type decltype(&::Name)); false, and fn null, when the
  // library or the function is missing.
  template <typename F>
  bool Find(F* fn, const char* name) const {
    *fn = module_ ? reinterpret_cast<F>(
                        reinterpret_cast<void*>(GetProcAddress(module_.get(), name)))
                  : nullptr;
    return *fn != nullptr;
  }

 private:
  UniqueModule module_;
};

}  // namespace mv

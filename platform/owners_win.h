// Owners of the kernel handles: files and find handles, whose "none" is INVALID_HANDLE_VALUE,
// and the handles (events, processes, threads, modules) whose "none" is null.
#pragma once

#include <windows.h>

#include "platform/owner.h"

namespace mv {

struct FileHandleTraits {
  using Value = HANDLE;
  static Value None() { return INVALID_HANDLE_VALUE; }
  static bool Close(Value h) { return CloseHandle(h) != 0; }
};
using UniqueFileHandle = UniqueHandle<FileHandleTraits>;

struct FindHandleTraits {
  using Value = HANDLE;
  static Value None() { return INVALID_HANDLE_VALUE; }
  static bool Close(Value h) { return FindClose(h) != 0; }
};
using UniqueFindHandle = UniqueHandle<FindHandleTraits>;

// Events, processes, threads, waitable timers: CreateEvent and its kin give null on failure.
struct KernelHandleTraits {
  using Value = HANDLE;
  static Value None() { return nullptr; }
  static bool Close(Value h) { return CloseHandle(h) != 0; }
};
using UniqueHandleObj = UniqueHandle<KernelHandleTraits>;

struct ModuleTraits {
  using Value = HMODULE;
  static Value None() { return nullptr; }
  static bool Close(Value h) { return FreeLibrary(h) != 0; }
};
using UniqueModule = UniqueHandle<ModuleTraits>;

}  // namespace mv

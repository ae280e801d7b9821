// Owners of window-level handles, the locked global block, the open clipboard, COM pointers.
#pragma once

#include <windows.h>

#include <utility>

#include "platform/owner.h"
#include "platform/owners_win.h"

namespace mv {

// Window-level owners over the one owner template (platform/owner.h); the kernel handle owners
// (files, find handles, events, modules) are in platform/owners_win.h.
template <typename T, typename Fn, Fn kClose>
struct NullHandleTraits {
  using Value = T;
  static Value None() { return nullptr; }
  static bool Close(Value h) { return kClose(h) != 0; }
};

using UniqueHwnd = UniqueHandle<NullHandleTraits<HWND, decltype(&DestroyWindow), &DestroyWindow>>;
using UniqueGdiObj =
    UniqueHandle<NullHandleTraits<HGDIOBJ, decltype(&DeleteObject), &DeleteObject>>;
using UniqueHook =
    UniqueHandle<NullHandleTraits<HHOOK, decltype(&UnhookWindowsHookEx), &UnhookWindowsHookEx>>;
using UniqueMenu = UniqueHandle<NullHandleTraits<HMENU, decltype(&DestroyMenu), &DestroyMenu>>;
using UniqueIcon = UniqueHandle<NullHandleTraits<HICON, decltype(&DestroyIcon), &DestroyIcon>>;
using UniqueBrush = UniqueHandle<NullHandleTraits<HBRUSH, decltype(&DeleteObject), &DeleteObject>>;

struct RegKeyTraits {
  using Value = HKEY;
  static Value None() { return nullptr; }
  static bool Close(Value h) { return RegCloseKey(h) == ERROR_SUCCESS; }
};
using UniqueRegKey = UniqueHandle<RegKeyTraits>;

struct GlobalTraits {
  using Value = HGLOBAL;
  static Value None() { return nullptr; }
  // GlobalFree gives null when it freed the block.
  static bool Close(Value h) { return GlobalFree(h) == nullptr; }
};
using UniqueHglobal = UniqueHandle<GlobalTraits>;

// A locked global memory block; unlocks on every path.
class GlobalLock {
 public:
  explicit GlobalLock(HGLOBAL h) : h_(h), p_(h ? ::GlobalLock(h) : nullptr) {}
  ~GlobalLock() {
    if (p_) ::GlobalUnlock(h_);
  }
  GlobalLock(const GlobalLock&) = delete;
  GlobalLock& operator=(const GlobalLock&) = delete;
  void* get() const { return p_; }
  SIZE_T size() const { return p_ ? ::GlobalSize(h_) : 0; }

 private:
  HGLOBAL h_;
  void* p_;
};

// The open clipboard; closed on every path. Opening is retried briefly because another
// program (a clipboard manager, a remote desktop client) often holds it for a moment.
class OpenClipboardScope {
 public:
  explicit OpenClipboardScope(HWND owner, int attempts = 10) {
    for (int i = 0; i < attempts && !open_; ++i) {
      open_ = ::OpenClipboard(owner) != FALSE;
      if (!open_ && i + 1 < attempts) Sleep(10);
    }
  }
  ~OpenClipboardScope() {
    if (open_) ::CloseClipboard();
  }
  OpenClipboardScope(const OpenClipboardScope&) = delete;
  OpenClipboardScope& operator=(const OpenClipboardScope&) = delete;
  explicit operator bool() const { return open_; }

 private:
  bool open_ = false;
};

// One registration of a global hotkey for a window; unregistered when the owner goes or is
// given another. Windows drops a window's hotkeys with the window, so an owner that outlives
// its window unregisters nothing that matters, and the refusal is ignored.
class HotkeyOwner {
 public:
  HotkeyOwner() = default;
  // Registers at once; the owner holds nothing when Windows refuses (see registered()).
  HotkeyOwner(HWND window, int id, UINT modifiers, UINT key)
      : window_(window), id_(RegisterHotKey(window, id, modifiers, key) ? id : 0) {}
  ~HotkeyOwner() { reset(); }
  HotkeyOwner(HotkeyOwner&& o) noexcept
      : window_(std::exchange(o.window_, nullptr)), id_(std::exchange(o.id_, 0)) {}
  HotkeyOwner& operator=(HotkeyOwner&& o) noexcept {
    if (this != &o) {
      reset();
      window_ = std::exchange(o.window_, nullptr);
      id_ = std::exchange(o.id_, 0);
    }
    return *this;
  }
  HotkeyOwner(const HotkeyOwner&) = delete;
  HotkeyOwner& operator=(const HotkeyOwner&) = delete;

  bool registered() const { return id_ != 0; }
  int id() const { return id_; }  // 0 when nothing is registered
  void reset() {
    if (id_ != 0) UnregisterHotKey(window_, std::exchange(id_, 0));
    window_ = nullptr;
  }

 private:
  HWND window_ = nullptr;
  int id_ = 0;
};

// A COM pointer that releases on every path.
template <typename T>
class ComPtr {
 public:
  ComPtr() = default;
  ~ComPtr() { reset(); }
  ComPtr(ComPtr&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  ComPtr& operator=(ComPtr&& o) noexcept {
    if (this != &o) {
      reset();
      p_ = std::exchange(o.p_, nullptr);
    }
    return *this;
  }
  ComPtr(const ComPtr&) = delete;
  ComPtr& operator=(const ComPtr&) = delete;
  T* get() const { return p_; }
  T* operator->() const { return p_; }
  T** put() {
    reset();
    return &p_;
  }
  void reset() {
    if (p_) std::exchange(p_, nullptr)->Release();
  }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  T* p_ = nullptr;
};

}  // namespace mv

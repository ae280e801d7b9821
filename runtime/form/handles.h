// One owner for every handle: a small move-only holder plus a scope guard.
#pragma once

#include <windows.h>

#include <utility>

namespace mv {

template <typename T, typename Deleter, T kInvalid = T{}>
class UniqueHandle {
 public:
  UniqueHandle() = default;
  explicit UniqueHandle(T value) : value_(value) {}
  ~UniqueHandle() { reset(); }
  UniqueHandle(UniqueHandle&& other) noexcept : value_(other.release()) {}
  UniqueHandle& operator=(UniqueHandle&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  UniqueHandle(const UniqueHandle&) = delete;
  UniqueHandle& operator=(const UniqueHandle&) = delete;

  T get() const { return value_; }
  explicit operator bool() const { return value_ != kInvalid; }
  T release() { return std::exchange(value_, kInvalid); }
  void reset(T value = kInvalid) {
    T old = std::exchange(value_, value);
    if (old != kInvalid) Deleter{}(old);
  }

 private:
  T value_ = kInvalid;
};

struct CloseHandleDeleter {
  void operator()(HANDLE h) const { CloseHandle(h); }
};
struct DestroyWindowDeleter {
  void operator()(HWND h) const { DestroyWindow(h); }
};
struct DeleteObjectDeleter {
  void operator()(HGDIOBJ h) const { DeleteObject(h); }
};
struct GlobalFreeDeleter {
  void operator()(HGLOBAL h) const { GlobalFree(h); }
};
struct UnhookDeleter {
  void operator()(HHOOK h) const { UnhookWindowsHookEx(h); }
};
struct DestroyMenuDeleter {
  void operator()(HMENU h) const { DestroyMenu(h); }
};
struct DestroyIconDeleter {
  void operator()(HICON h) const { DestroyIcon(h); }
};
struct RegCloseKeyDeleter {
  void operator()(HKEY h) const { RegCloseKey(h); }
};

using UniqueHandleObj = UniqueHandle<HANDLE, CloseHandleDeleter>;
using UniqueHwnd = UniqueHandle<HWND, DestroyWindowDeleter>;
using UniqueGdiObj = UniqueHandle<HGDIOBJ, DeleteObjectDeleter>;
using UniqueBrush = UniqueHandle<HBRUSH, DeleteObjectDeleter>;
using UniqueHglobal = UniqueHandle<HGLOBAL, GlobalFreeDeleter>;
using UniqueHook = UniqueHandle<HHOOK, UnhookDeleter>;
using UniqueMenu = UniqueHandle<HMENU, DestroyMenuDeleter>;
using UniqueIcon = UniqueHandle<HICON, DestroyIconDeleter>;
using UniqueRegKey = UniqueHandle<HKEY, RegCloseKeyDeleter>;

template <typename F>
class ScopeExit {
 public:
  explicit ScopeExit(F f) : f_(std::move(f)) {}
  ~ScopeExit() {
    if (active_) f_();
  }
  ScopeExit(const ScopeExit&) = delete;
  ScopeExit& operator=(const ScopeExit&) = delete;
  void Dismiss() { active_ = false; }

 private:
  F f_;
  bool active_ = true;
};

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

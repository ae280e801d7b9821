// One owner for every handle: a move-only holder that closes what it holds, and a scope guard.
//
// What "no handle" means and how a handle is closed belong to the kind of handle, not to its
// users, so each kind has a small traits type:
//   struct FdTraits {
//     using Value = int;
//     static Value None() { return -1; }          // null, -1, INVALID_HANDLE_VALUE, ...
//     static bool Close(Value v) { return ::close(v) == 0; }
//   };
//   using UniqueFd = UniqueHandle<FdTraits>;
// None() is a function because some "none" values (INVALID_HANDLE_VALUE, (iconv_t)-1) are
// casts that cannot be constants.
#pragma once

#include <utility>

namespace mv {

template <typename Traits>
class UniqueHandle {
 public:
  using Value = typename Traits::Value;

  UniqueHandle() = default;
  explicit UniqueHandle(Value value) : value_(value) {}
  ~UniqueHandle() { reset(); }
  UniqueHandle(UniqueHandle&& other) noexcept : value_(other.release()) {}
  UniqueHandle& operator=(UniqueHandle&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  UniqueHandle(const UniqueHandle&) = delete;
  UniqueHandle& operator=(const UniqueHandle&) = delete;

  Value get() const { return value_; }
  explicit operator bool() const { return value_ != Traits::None(); }
  // Gives the handle up without closing it (ownership passes to the caller).
  Value release() { return std::exchange(value_, Traits::None()); }
  void reset(Value value = Traits::None()) {
    Value old = std::exchange(value_, value);
    if (old != Traits::None()) Traits::Close(old);
  }
  // Closes now and tells whether the system closed it cleanly (a deferred write error shows
  // only here). Nothing held counts as closed.
  bool Close() {
    Value old = release();
    return old == Traits::None() || Traits::Close(old);
  }

 private:
  Value value_ = Traits::None();
};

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

}  // namespace mv

// Message boxes a test's window shows, answered as they open so that the test goes on, and
// kept so that the test can check what the user was told.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/wide.h"
#include "runtime/form/form.h"

namespace mv::test {

inline std::string TextOf(HWND window) { return GbkToUtf8(WindowTextGbk(window)); }

// Runs answer on every window of this thread as it is activated (message boxes, modal
// windows), while it lives.
class OnActivate {
 public:
  explicit OnActivate(std::function<void(HWND)> answer) : answer_(std::move(answer)) {
    current_ = this;
    hook_ = SetWindowsHookExW(WH_CBT, OnCbt, nullptr, GetCurrentThreadId());
  }
  ~OnActivate() {
    UnhookWindowsHookEx(hook_);
    current_ = nullptr;
  }
  OnActivate(const OnActivate&) = delete;
  OnActivate& operator=(const OnActivate&) = delete;

 private:
  static LRESULT CALLBACK OnCbt(int code, WPARAM wp, LPARAM lp) {
    if (code == HCBT_ACTIVATE && current_) current_->answer_(reinterpret_cast<HWND>(wp));
    return CallNextHookEx(nullptr, code, wp, lp);
  }

  static inline OnActivate* current_ = nullptr;
  std::function<void(HWND)> answer_;
  HHOOK hook_ = nullptr;
};

// Answers every message box with OK as it opens (a question with yes_no: IDYES or IDNO), and
// keeps "caption|text" (UTF-8) of each.
class MessageBoxes {
 public:
  explicit MessageBoxes(int yes_no = IDNO) : yes_no_(yes_no) {}
  const std::vector<std::string>& Seen() const { return seen_; }

 private:
  void Answer(HWND window) {
    wchar_t cls[32] = {};
    if (!GetClassNameW(window, cls, 32) || std::wstring(cls) != L"#32770") return;
    std::string text;
    for (HWND c = GetWindow(window, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
      GetClassNameW(c, cls, 32);
      if (_wcsicmp(cls, L"Static") == 0) text += TextOf(c);
    }
    seen_.push_back(TextOf(window) + "|" + text);
    const int answer = GetDlgItem(window, IDYES) ? yes_no_ : IDOK;
    PostMessageW(window, WM_COMMAND, static_cast<WPARAM>(answer), 0);
  }

  int yes_no_;
  std::vector<std::string> seen_;
  OnActivate hook_{[this](HWND window) { Answer(window); }};
};

}  // namespace mv::test

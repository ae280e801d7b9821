// Stand-ins for the team phrase tests: a share that does not answer, and a chat program that
// takes what is pasted into it.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <string>
#include <thread>
#include <utility>

#include "platform/wide.h"
#include "runtime/form/handles.h"
#include "tests/store/pass_through_fs.h"
#include "ui/team_job.h"

namespace mv::test {

// A share that does not answer: every call on a path under `folder` waits until Release (or
// ten seconds, so that a fault fails the test instead of hanging it). Gone only after every
// job it may be serving ended: the team reader keeps its copy after the window was told, and
// a job's last file call may still be under way when its result is.
class HeldShare : public test::PassThroughFileSystem {
 public:
  explicit HeldShare(std::string folder) : folder_(std::move(folder)) {}
  ~HeldShare() override {
    Release();
    if (!AwaitOffWindowThreads(20000)) ADD_FAILURE() << "a team job outlived the held share";
  }
  void Release() { SetEvent(released_.get()); }
  bool Reached() const { return reached_; }
  // How many calls are being held now.
  int Holding() const { return holding_; }
  // Until a call is held (or ten seconds).
  bool AwaitHolding() const {
    for (int i = 0; i < 1000 && holding_ == 0; ++i) Sleep(10);
    return holding_ > 0;
  }

  FileError Open(const std::string& path, FileMode mode, FileHandle* file) override {
    Hold(path);
    return PassThroughFileSystem::Open(path, mode, file);
  }
  PathKind Kind(const std::string& path, bool follow_links) override {
    Hold(path);
    return PassThroughFileSystem::Kind(path, follow_links);
  }

 private:
  void Hold(const std::string& path) {
    if (path.compare(0, folder_.size(), folder_) != 0) return;
    reached_ = true;
    ++holding_;
    WaitForSingleObject(released_.get(), 10000);
    --holding_;
  }
  std::string folder_;
  std::atomic<bool> reached_{false};
  std::atomic<int> holding_{0};
  UniqueHandleObj released_{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
};

// The chat program: reads the clipboard when it sees Ctrl+V, as a chat window would.
inline HANDLE g_v_pressed = nullptr;
inline LRESULT CALLBACK WatchForV(int code, WPARAM w, LPARAM l) {
  if (code == HC_ACTION && w == WM_KEYDOWN && g_v_pressed &&
      reinterpret_cast<const KBDLLHOOKSTRUCT*>(l)->vkCode == 'V') {
    SetEvent(g_v_pressed);
  }
  return CallNextHookEx(nullptr, code, w, l);
}

class Chat {
 public:
  Chat() {
    g_v_pressed = pressed_.get();
    thread_ = std::thread([this] {
      if (WaitForSingleObject(pressed_.get(), 5000) != WAIT_OBJECT_0) return;
      for (int i = 0; i < 100 && !OpenClipboard(nullptr); ++i) Sleep(5);
      if (GlobalLock lock(GetClipboardData(CF_UNICODETEXT)); lock.get()) {
        pasted = Gbk(static_cast<const wchar_t*>(lock.get()));
      }
      CloseClipboard();
    });
  }
  ~Chat() {
    SetEvent(pressed_.get());
    if (thread_.joinable()) thread_.join();
    g_v_pressed = nullptr;
  }
  Chat(const Chat&) = delete;
  Chat& operator=(const Chat&) = delete;
  std::string Pasted() {
    thread_.join();
    return pasted;
  }
  std::string pasted;

 private:
  UniqueHandleObj pressed_{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
  UniqueHook hook_{SetWindowsHookExW(WH_KEYBOARD_LL, &WatchForV, GetModuleHandleW(nullptr), 0)};
  std::thread thread_;
};

}  // namespace mv::test

// A delivery whose restore meets a clipboard that another program still holds open: the user's
// content must follow once the clipboard is free, unless newer content has arrived meanwhile.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "delivery/delivery.h"
#include "runtime/form/handles.h"

namespace mv {
namespace {

using Bytes = std::vector<uint8_t>;

template <size_t N>
Bytes B(const char (&s)[N]) {
  return Bytes(s, s + N - 1);
}

void SetText(HWND owner, const Bytes& text) {
  OpenClipboardScope clipboard(owner);
  ASSERT_TRUE(clipboard);
  ASSERT_TRUE(EmptyClipboard());
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, text.size());
  ASSERT_NE(h, nullptr);
  std::memcpy(::GlobalLock(h), text.data(), text.size());
  ::GlobalUnlock(h);
  ASSERT_NE(SetClipboardData(CF_TEXT, h), nullptr);
}

// The CF_TEXT bytes up to and with the first zero; empty when the clipboard cannot be read.
Bytes Text(HWND owner) {
  OpenClipboardScope clipboard(owner);
  if (!clipboard) return {};
  GlobalLock lock(GetClipboardData(CF_TEXT));
  if (!lock.get()) return {};
  auto p = static_cast<const uint8_t*>(lock.get());
  Bytes out(p, p + lock.size());
  auto zero = std::find(out.begin(), out.end(), 0);
  if (zero != out.end()) out.erase(zero + 1, out.end());
  return out;
}

// Dispatches messages until done() or ms have passed.
bool PumpUntil(const std::function<bool()>& done, int ms) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    PumpWait(20);
  }
  return true;
}

// Another thread keeps the clipboard open with a window of its own, as another program would.
class Holder {
 public:
  Holder() : thread_([this] { Run(); }) { WaitForSingleObject(held_.get(), 5000); }
  ~Holder() { Release(); }
  Holder(const Holder&) = delete;
  Holder& operator=(const Holder&) = delete;
  bool holding() const { return holding_; }
  void Release() {
    if (!thread_.joinable()) return;
    SetEvent(release_.get());
    thread_.join();
  }

 private:
  void Run() {
    HWND window = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                  nullptr, nullptr);
    holding_ = window && OpenClipboard(window);
    SetEvent(held_.get());
    WaitForSingleObject(release_.get(), 30000);
    if (holding_) CloseClipboard();
    if (window) DestroyWindow(window);
  }
  UniqueHandleObj held_{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
  UniqueHandleObj release_{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
  std::atomic<bool> holding_{false};
  std::thread thread_;  // last: the events exist before it runs
};

// Another program putting its own text on the clipboard (mv_clip.exe beside the tests).
DWORD CopyInAnotherProgram(const std::string& hex) {
  wchar_t path[MAX_PATH] = L"";
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring dir(path);
  dir = dir.substr(0, dir.find_last_of(L"\\/"));
  std::wstring command = L"\"" + dir + L"\\fixtures\\mv_clip.exe\" set 1 " +
                         std::wstring(hex.begin(), hex.end());
  STARTUPINFOW si{};
  si.cb = sizeof(si);
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si,
                      &pi)) {
    return 99;
  }
  UniqueHandleObj process(pi.hProcess);
  CloseHandle(pi.hThread);
  WaitForSingleObject(process.get(), 30000);
  DWORD code = 99;
  GetExitCodeProcess(process.get(), &code);
  return code;
}

class HeldRestoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    owner_.reset(CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                 GetModuleHandleW(nullptr), nullptr));
    ASSERT_TRUE(owner_);
  }
  HWND owner() const { return owner_.get(); }

  // A delivery of text whose restore meets a held clipboard; the hold ends on return.
  void DeliverIntoAHeldClipboard(const ClipboardSnapshot& saved, const char* text) {
    ASSERT_TRUE(CopyTextToClipboard(owner(), text));
    Holder holder;
    ASSERT_TRUE(holder.holding());
    PasteAndSend(owner(), saved, 0);
  }

  UniqueHwnd owner_;
};

TEST_F(HeldRestoreTest, TheUsersContentFollowsOnceTheClipboardIsFree) {
  SetText(owner(), B("user\0"));
  ClipboardSnapshot saved;
  ASSERT_TRUE(SnapshotClipboard(owner(), &saved));
  DeliverIntoAHeldClipboard(saved, "phrase");
  EXPECT_TRUE(PumpUntil([&] { return Text(owner()) == B("user\0"); }, 3000))
      << "the clipboard holds " << Text(owner()).size() << " bytes of text";
}

TEST_F(HeldRestoreTest, ADeliveryBegunMeanwhileLeavesTheUserTheirContent) {
  SetText(owner(), B("user\0"));
  ClipboardSnapshot saved;
  ASSERT_TRUE(SnapshotClipboard(owner(), &saved));
  DeliverIntoAHeldClipboard(saved, "phrase");
  // The next click comes before the retry: its snapshot holds the first phrase, and its own
  // restore succeeds.
  ClipboardSnapshot next;
  ASSERT_TRUE(SnapshotClipboard(owner(), &next));
  ASSERT_TRUE(CopyTextToClipboard(owner(), "second"));
  PasteAndSend(owner(), next, 0);
  EXPECT_TRUE(PumpUntil([&] { return Text(owner()) == B("user\0"); }, 3000));
  PumpWait(300);
  EXPECT_EQ(Text(owner()), B("user\0"));
}

TEST_F(HeldRestoreTest, ContentAnotherProgramCopiesMeanwhileIsKept) {
  SetText(owner(), B("user\0"));
  ClipboardSnapshot saved;
  ASSERT_TRUE(SnapshotClipboard(owner(), &saved));
  DeliverIntoAHeldClipboard(saved, "phrase");
  ASSERT_EQ(CopyInAnotherProgram("6e6577657200"), 0u);  // "newer"
  PumpWait(500);
  EXPECT_EQ(Text(owner()), B("newer\0"));
}

}  // namespace
}  // namespace mv

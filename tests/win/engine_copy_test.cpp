// The picture copy through an HTML engine, over a stand-in of the engine's document class
// (tests/fixtures/engine_double.cpp) registered for this user while the tests run: what the
// engine put is kept when it holds the picture, replaced by Morvane's own rendering when it
// does not, and every object the copy obtained is released.
#include <windows.h>

#include <gtest/gtest.h>
#include <ole2.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "core/cf_html.h"
#include "delivery/image_copy.h"
#include "platform/wide.h"
#include "runtime/form/handles.h"
#include "tests/win/picture_files.h"

namespace mv {
namespace {

namespace fs = std::filesystem;

using Counter = LONG (*)();

// The stand-in, loaded and registered for the suite; unregistered afterwards so later tests
// meet Wine's missing engine again.
class EngineDouble {
 public:
  // The constructor loads mv_engine_double.dll from the fixtures folder beside the test executable
  // and looks up its registration entry and both counters. It counts as registered only when all
  // three were found and DllRegisterServer succeeded. Any miss leaves ok() false, so each test's
  // SetUp fails its assertion before a counter is called.
  EngineDouble() {
    wchar_t exe[MAX_PATH];
    GetModuleFileNameW(nullptr, exe, MAX_PATH);
    fs::path dll = fs::path(exe).parent_path() / "fixtures" / "mv_engine_double.dll";
    module_ = LoadLibraryW(dll.c_str());
    if (!module_) return;
    auto reg = reinterpret_cast<HRESULT(STDAPICALLTYPE*)()>(
        reinterpret_cast<void*>(GetProcAddress(module_, "DllRegisterServer")));
    live_ = reinterpret_cast<Counter>(
        reinterpret_cast<void*>(GetProcAddress(module_, "MvEngineDoubleLiveObjects")));
    documents_ = reinterpret_cast<Counter>(
        reinterpret_cast<void*>(GetProcAddress(module_, "MvEngineDoubleDocuments")));
    // reg() runs only when all three exports were found, because && stops at the first false.
    registered_ = reg && live_ && documents_ && SUCCEEDED(reg());
  }
  ~EngineDouble() {
    // Clears the mode variable so that nothing later in the process sees the last mode the tests
    // chose.
    SetEnvironmentVariableW(L"MV_ENGINE_DOUBLE", nullptr);
    auto unreg = reinterpret_cast<HRESULT(STDAPICALLTYPE*)()>(
        reinterpret_cast<void*>(GetProcAddress(module_, "DllUnregisterServer")));
    // Unregistration runs only after a successful registration, so a failed construction leaves
    // existing registrations as they were.
    if (registered_ && unreg) unreg();
    // Not freed: COM holds the module it loaded for the class.
  }
  bool ok() const { return registered_; }
  // Both counters call straight through their pointers, which are set for certain only when ok()
  // is true.
  LONG live() const { return live_(); }
  LONG documents() const { return documents_(); }

 private:
  HMODULE module_ = nullptr;
  Counter live_ = nullptr;
  Counter documents_ = nullptr;
  bool registered_ = false;
};

// What a paste would find on the clipboard.
struct Pasted {
  // Empty when the clipboard has no HTML Format, or when HtmlClipboardFragment finds no fragment
  // in it.
  std::string fragment;  // of "HTML Format"
  // Taken as stored from the header at the start of CF_DIB; both stay 0 when that format is absent
  // or shorter than a header.
  LONG dib_width = 0, dib_height = 0;
  bool metafile = false;
};

// When the clipboard cannot be opened, this records a failed expectation and returns an empty
// Pasted, so the caller's checks fail instead of crashing.
Pasted ReadClipboard(HWND owner) {
  Pasted p;
  OpenClipboardScope open(owner);
  EXPECT_TRUE(open);
  if (!open) return p;
  if (HANDLE h = GetClipboardData(RegisterClipboardFormatW(L"HTML Format"))) {
    GlobalLock lock(h);
    // A failed lock gives an empty view, so lock.size() is read only for a locked block.
    std::string_view text(static_cast<const char*>(lock.get()), lock.get() ? lock.size() : 0);
    if (auto fragment = HtmlClipboardFragment(text)) p.fragment = *fragment;
  }
  if (HANDLE h = GetClipboardData(CF_DIB)) {
    GlobalLock lock(h);
    BITMAPINFOHEADER bih{};
    // The header is copied out only when the block is at least a header long, so a short block
    // leaves the dimensions at 0.
    if (lock.get() && lock.size() >= sizeof bih) {
      std::memcpy(&bih, lock.get(), sizeof bih);
      p.dib_width = bih.biWidth;
      p.dib_height = bih.biHeight;
    }
  }
  // Only whether an enhanced metafile is present is recorded, not its contents.
  p.metafile = GetClipboardData(CF_ENHMETAFILE) != nullptr;
  return p;
}

class EngineCopyTest : public ::testing::Test {
 protected:
  // OLE is started before the engine double registers and stopped only after it is deleted, so
  // unregistration runs while OLE is still up.
  static void SetUpTestSuite() {
    ASSERT_TRUE(SUCCEEDED(OleInitialize(nullptr)));
    engine_ = new EngineDouble();
  }
  static void TearDownTestSuite() {
    delete engine_;
    engine_ = nullptr;
    OleUninitialize();
  }
  void SetUp() override {
    ASSERT_TRUE(engine_->ok());
    // The folder is named by process id, so separate runs of the suite do not share their
    // pictures.
    dir_ = fs::temp_directory_path() / ("mv-engine-copy-" + std::to_string(GetCurrentProcessId()));
    fs::create_directories(dir_);
    // The name uses Chinese characters and a space, so the path must survive the Gbk conversion.
    // The 7 x 4 size is what the own rendering puts as CF_DIB, unlike the 3 x 2 from the double,
    // which shows which path filled the clipboard.
    std::ofstream(dir_ / L"图 1.bmp", std::ios::binary) << test::MakeBmp(7, 4);
    path_ = Gbk((dir_ / L"图 1.bmp").wstring());
    owner_.reset(
        CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr));
    ASSERT_TRUE(owner_);
  }
  void TearDown() override {
    SetEnvironmentVariableW(L"MV_ENGINE_DOUBLE", nullptr);
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  static EngineDouble* engine_;
  fs::path dir_;
  std::string path_;
  UniqueHwnd owner_;
};
EngineDouble* EngineCopyTest::engine_ = nullptr;

TEST_F(EngineCopyTest, EngineCopyKeptOnlyWhenItHoldsThePicture) {
  struct Case {
    const wchar_t* mode;
    bool by_engine;
    ImageCopyFallback fallback;
  };
  const Case cases[] = {
      {L"engine", true, ImageCopyFallback::kNone},
      // The picture loads only while messages are dispatched: the copy waits for it.
      {L"slow", true, ImageCopyFallback::kNone},
      {L"refuse", false, ImageCopyFallback::kCopyRefused},
      {L"nobitmap", false, ImageCopyFallback::kNoImageFormat},
      {L"norange", false, ImageCopyFallback::kNoControlRange},
      {L"noimage", false, ImageCopyFallback::kNoImageElement},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Gbk(c.mode));
    SetEnvironmentVariableW(L"MV_ENGINE_DOUBLE", c.mode);
    // Every mode, including those that fall back, must open exactly one engine document and leave
    // no live objects once the copy returns.
    const LONG documents = engine_->documents();
    ImageCopyResult result = CopyImageToClipboard(owner_.get(), path_);
    EXPECT_EQ(engine_->documents(), documents + 1) << "the copy did not reach the engine";
    EXPECT_EQ(engine_->live(), 0) << "COM references leaked";
    EXPECT_TRUE(result.copied);
    EXPECT_EQ(result.by_engine, c.by_engine);
    EXPECT_EQ(result.fallback, c.fallback);
    Pasted p = ReadClipboard(owner_.get());
    EXPECT_TRUE(FragmentShowsImage(p.fragment, GbkToUtf8(path_))) << p.fragment;
    EXPECT_TRUE(p.metafile);
    if (c.by_engine) {
      // The stand-in's own marks: a file URL and a 3 x 2 bitmap.
      EXPECT_NE(p.fragment.find("file:///"), std::string::npos) << p.fragment;
      EXPECT_EQ(p.dib_width, 3);
      EXPECT_EQ(p.dib_height, 2);
    } else {
      EXPECT_EQ(p.fragment, ImageElementHtml(path_));
      EXPECT_EQ(p.dib_width, 7);
      EXPECT_EQ(p.dib_height, 4);
    }
  }
}

TEST_F(EngineCopyTest, OwnRenderingWhenChosenLeavesTheEngineAlone) {
  SetEnvironmentVariableW(L"MV_ENGINE_DOUBLE", L"engine");
  const LONG documents = engine_->documents();
  // Passing true asks for the own rendering, so the document count must not move.
  ImageCopyResult result = CopyImageToClipboard(owner_.get(), path_, true);
  EXPECT_EQ(engine_->documents(), documents);
  EXPECT_TRUE(result.copied);
  EXPECT_FALSE(result.by_engine);
  EXPECT_EQ(result.fallback, ImageCopyFallback::kChosen);
  Pasted p = ReadClipboard(owner_.get());
  EXPECT_EQ(p.fragment, ImageElementHtml(path_));
  EXPECT_EQ(p.dib_width, 7);
  EXPECT_TRUE(p.metafile);
}

TEST_F(EngineCopyTest, HeldClipboardCopiesNothingAndLeavesItAsItWas) {
  SetEnvironmentVariableW(L"MV_ENGINE_DOUBLE", L"engine");
  std::atomic<int> step{0};
  // The shared step value works as follows: 1 means the clipboard is held, 2 is the main thread's
  // request to let go, and 3 means opening failed.
  std::thread holder([&] {
    if (OpenClipboard(nullptr)) {
      step = 1;
      while (step == 1) Sleep(1);
      CloseClipboard();
    } else {
      step = 3;
    }
  });
  while (step == 0) Sleep(1);
  ASSERT_EQ(step, 1);
  // An unchanged sequence number shows that the refused copy wrote nothing, not even an emptied
  // clipboard.
  DWORD before = GetClipboardSequenceNumber();
  ImageCopyResult result = CopyImageToClipboard(owner_.get(), path_);
  // Set only after the copy has returned, so the clipboard stays held for the whole attempt.
  step = 2;
  holder.join();
  EXPECT_FALSE(result.copied);
  EXPECT_EQ(result.fallback, ImageCopyFallback::kCopyRefused);
  EXPECT_EQ(GetClipboardSequenceNumber(), before);
  EXPECT_EQ(engine_->live(), 0);
}

}  // namespace
}  // namespace mv

// The clipboard snapshot, the text put on the clipboard, and the paste-and-send sequence,
// against the real (Wine) clipboard and input queue.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/text.h"
#include "delivery/delivery.h"
#include "runtime/form/form.h"
#include "runtime/form/handles.h"
#include "runtime/form/wide.h"

namespace mv {
namespace {

using Bytes = std::vector<uint8_t>;

// The bytes of a literal, embedded and final zeros written out included ("a\0" is 2 bytes).
template <size_t N>
Bytes B(const char (&s)[N]) {
  return Bytes(s, s + N - 1);
}
Bytes B(const std::string& s) { return Bytes(s.begin(), s.end()); }

Bytes WideBytes(std::u16string_view s) {
  Bytes out(reinterpret_cast<const uint8_t*>(s.data()),
            reinterpret_cast<const uint8_t*>(s.data() + s.size()));
  out.push_back(0);
  out.push_back(0);
  return out;
}

struct Format {
  UINT id;
  Bytes data;
};

// The other programs of the tests, putting memory blocks on the clipboard directly.
void SetClipboardBlocks(HWND owner, const std::vector<Format>& formats) {
  OpenClipboardScope clipboard(owner);
  ASSERT_TRUE(clipboard);
  ASSERT_TRUE(EmptyClipboard());
  for (const Format& f : formats) {
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, f.data.size());
    ASSERT_NE(h, nullptr);
    std::memcpy(::GlobalLock(h), f.data.data(), f.data.size());
    ::GlobalUnlock(h);
    ASSERT_NE(SetClipboardData(f.id, h), nullptr) << "format " << f.id;
  }
}

std::vector<UINT> ClipboardFormats(HWND owner) {
  std::vector<UINT> out;
  OpenClipboardScope clipboard(owner);
  EXPECT_TRUE(clipboard);
  UINT f = 0;
  while ((f = EnumClipboardFormats(f)) != 0) out.push_back(f);
  return out;
}

Bytes ClipboardBytes(HWND owner, UINT format) {
  OpenClipboardScope clipboard(owner);
  EXPECT_TRUE(clipboard);
  GlobalLock lock(GetClipboardData(format));
  if (!lock.get()) return {};
  auto p = static_cast<const uint8_t*>(lock.get());
  return Bytes(p, p + lock.size());
}

// Memory blocks may be handed out rounded up; the saved content is what must match.
::testing::AssertionResult StartsWith(const Bytes& actual, const Bytes& expected) {
  if (actual.size() >= expected.size() &&
      std::equal(expected.begin(), expected.end(), actual.begin()))
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "size " << actual.size() << ", expected prefix of "
                                       << expected.size() << " bytes differs";
}

const ClipboardEntry* Find(const ClipboardSnapshot& s, UINT format) {
  for (const ClipboardEntry& e : s.entries) {
    if (e.format == format) return &e;
  }
  return nullptr;
}

std::wstring ExeDir() {
  wchar_t path[MAX_PATH] = L"";
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring dir(path);
  return dir.substr(0, dir.find_last_of(L"\\/"));
}

// mv_clip.exe keeping the clipboard open for a while, as another program would.
class ClipboardHolder {
 public:
  explicit ClipboardHolder(int ms) {
    SECURITY_ATTRIBUTES sa{sizeof(sa), nullptr, TRUE};
    HANDLE read = nullptr, write = nullptr;
    if (!CreatePipe(&read, &write, &sa, 0)) return;
    read_.reset(read);
    UniqueHandleObj write_end(write);
    SetHandleInformation(read, HANDLE_FLAG_INHERIT, 0);
    std::wstring command =
        L"\"" + ExeDir() + L"\\fixtures\\mv_clip.exe\" hold " + std::to_wstring(ms);
    STARTUPINFOW si{};
    si.cb = sizeof(si);
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdOutput = write;
    si.hStdError = write;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                        &si, &pi))
      return;
    process_.reset(pi.hProcess);
    CloseHandle(pi.hThread);
  }
  ~ClipboardHolder() {
    if (process_) {
      if (WaitForSingleObject(process_.get(), 10000) != WAIT_OBJECT_0)
        TerminateProcess(process_.get(), 1);
    }
  }
  ClipboardHolder(const ClipboardHolder&) = delete;
  ClipboardHolder& operator=(const ClipboardHolder&) = delete;

  // True once the holder reports that it has the clipboard open.
  bool Holding() {
    if (!process_) return false;
    char buffer[16] = {};
    DWORD got = 0;
    return ReadFile(read_.get(), buffer, 4, &got, nullptr) && got == 4 &&
           std::string(buffer, 4) == "held";
  }
  void WaitForExit() { WaitForSingleObject(process_.get(), 10000); }

 private:
  UniqueHandleObj read_;
  UniqueHandleObj process_;
};

LRESULT CALLBACK TestWndProc(HWND h, UINT m, WPARAM w, LPARAM l);

class DeliveryTest : public ::testing::Test {
 public:
  // What the test window does with WM_APP.. messages and timers.
  static std::function<void(UINT, WPARAM)>& Handler() {
    static std::function<void(UINT, WPARAM)> handler;
    return handler;
  }

  void SetUp() override {
    // A test that closed the last form of the run time leaves WM_QUIT behind.
    MSG msg;
    while (PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
    }
    static bool registered = [] {
      WNDCLASSW wc{};
      wc.lpfnWndProc = &TestWndProc;
      wc.hInstance = GetModuleHandleW(nullptr);
      wc.lpszClassName = L"MvDeliveryTest";
      return RegisterClassW(&wc) != 0;
    }();
    ASSERT_TRUE(registered);
    owner_.reset(CreateWindowExW(0, L"MvDeliveryTest", L"", WS_POPUP, 0, 0, 10, 10, nullptr,
                                 nullptr, GetModuleHandleW(nullptr), nullptr));
    ASSERT_TRUE(owner_);
    Handler() = nullptr;
  }

 protected:
  void TearDown() override {
    Handler() = nullptr;
    owner_.reset();
  }
  HWND owner() const { return owner_.get(); }

  UniqueHwnd owner_;
};

LRESULT CALLBACK TestWndProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m >= WM_APP && DeliveryTest::Handler()) {
    DeliveryTest::Handler()(m, w);
    return 0;
  }
  if (m == WM_TIMER && DeliveryTest::Handler()) {
    KillTimer(h, w);
    DeliveryTest::Handler()(m, w);
    return 0;
  }
  return DefWindowProcW(h, m, w, l);
}

// --- snapshot and restore ----------------------------------------------------------------

TEST_F(DeliveryTest, EmptyClipboardStaysEmpty) {
  SetClipboardBlocks(owner(), {});
  ClipboardSnapshot saved;
  ASSERT_TRUE(SnapshotClipboard(owner(), &saved));
  EXPECT_TRUE(saved.taken);
  EXPECT_TRUE(saved.entries.empty());
  ASSERT_TRUE(CopyTextToClipboard(owner(), "phrase"));
  ASSERT_TRUE(RestoreClipboard(owner(), saved));
  EXPECT_TRUE(ClipboardFormats(owner()).empty());
}

TEST_F(DeliveryTest, TextComesBackWithItsSynthesisedFormats) {
  const std::u16string user_text = u"caf\u00e9 \u4e2d\u6587 \ud55c";  // not all of it is GBK
  SetClipboardBlocks(owner(), {{CF_UNICODETEXT, WideBytes(user_text)}});
  ClipboardSnapshot saved;
  ASSERT_TRUE(SnapshotClipboard(owner(), &saved));
  const ClipboardEntry* unicode = Find(saved, CF_UNICODETEXT);
  ASSERT_NE(unicode, nullptr);
  EXPECT_TRUE(StartsWith(unicode->data, WideBytes(user_text)));
  const ClipboardEntry* ansi = Find(saved, CF_TEXT);
  ASSERT_NE(ansi, nullptr) << "the synthesised CF_TEXT is saved like any other format";
  std::vector<UINT> before = ClipboardFormats(owner());

  ASSERT_TRUE(CopyTextToClipboard(owner(), "phrase"));
  ASSERT_TRUE(RestoreClipboard(owner(), saved));

  EXPECT_EQ(ClipboardFormats(owner()), before);
  EXPECT_TRUE(StartsWith(ClipboardBytes(owner(), CF_UNICODETEXT), WideBytes(user_text)));
  EXPECT_TRUE(StartsWith(ClipboardBytes(owner(), CF_TEXT), ansi->data));
}

TEST_F(DeliveryTest, RegisteredFormatComesBackUnderItsNameWithItsBytes) {
  const UINT html = RegisterClipboardFormatW(L"HTML Format");
  const Bytes html_bytes = {'V', 0, 1, 2, 0xff, 0x80, 'x', 0};
  SetClipboardBlocks(owner(), {{html, html_bytes}, {CF_TEXT, B("t\0")}});
  ClipboardSnapshot saved;
  ASSERT_TRUE(SnapshotClipboard(owner(), &saved));
  const ClipboardEntry* entry = Find(saved, html);
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->name, L"HTML Format");
  ASSERT_TRUE(CopyTextToClipboard(owner(), "phrase"));
  ASSERT_TRUE(RestoreClipboard(owner(), saved));
  EXPECT_TRUE(StartsWith(ClipboardBytes(owner(), html), html_bytes));
}

TEST_F(DeliveryTest, UnnamedFormatsAbove14ComeBackUnderTheirOwnIdentifier) {
  const std::vector<Format> cases = {
      {CF_PRIVATEFIRST + 5, {1, 2, 3, 4, 5}},
      {CF_HDROP, {20, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 'a', 0, 0, 0,
                  0, 0}},
      {0x9000, {9, 8, 7}},  // neither registered nor predefined
  };
  for (const Format& c : cases) {
    SCOPED_TRACE(c.id);
    SetClipboardBlocks(owner(), {c});
    ClipboardSnapshot saved;
    ASSERT_TRUE(SnapshotClipboard(owner(), &saved));
    const ClipboardEntry* entry = Find(saved, c.id);
    ASSERT_NE(entry, nullptr);
    EXPECT_TRUE(entry->name.empty());
    ASSERT_TRUE(CopyTextToClipboard(owner(), "phrase"));
    ASSERT_TRUE(RestoreClipboard(owner(), saved));
    EXPECT_TRUE(StartsWith(ClipboardBytes(owner(), c.id), c.data));
  }
}

TEST_F(DeliveryTest, AtMost101FormatsAreKeptAndExactlyThoseComeBack) {
  std::vector<Format> formats;
  for (int i = 0; i < 150; ++i) {
    std::wstring name = L"MvDeliveryTest.Format" + std::to_wstring(i);
    formats.push_back({RegisterClipboardFormatW(name.c_str()),
                       {static_cast<uint8_t>(i), static_cast<uint8_t>(i + 1)}});
  }
  SetClipboardBlocks(owner(), formats);
  std::vector<UINT> offered = ClipboardFormats(owner());
  ASSERT_GE(offered.size(), 150u);

  ClipboardSnapshot saved;
  ASSERT_TRUE(SnapshotClipboard(owner(), &saved));
  ASSERT_EQ(saved.entries.size(), kMaxSnapshotEntries);
  for (size_t i = 0; i < saved.entries.size(); ++i) EXPECT_EQ(saved.entries[i].format, offered[i]);

  ASSERT_TRUE(CopyTextToClipboard(owner(), "phrase"));
  ASSERT_TRUE(RestoreClipboard(owner(), saved));
  std::vector<UINT> restored = ClipboardFormats(owner());
  EXPECT_EQ(restored, std::vector<UINT>(offered.begin(), offered.begin() + 101));
  for (const ClipboardEntry& e : saved.entries) {
    EXPECT_TRUE(StartsWith(ClipboardBytes(owner(), e.format), e.data)) << e.format;
  }
}

TEST_F(DeliveryTest, ClipboardHeldByAnotherProgramIsNeitherSavedNorWiped) {
  SetClipboardBlocks(owner(), {{CF_TEXT, B("user's own\0")}});
  ClipboardSnapshot saved;
  saved.entries.push_back({CF_TEXT, L"", B("left alone")});
  {
    ClipboardHolder holder(1500);
    ASSERT_TRUE(holder.Holding());
    EXPECT_FALSE(SnapshotClipboard(owner(), &saved));
    EXPECT_FALSE(saved.taken);
    ASSERT_EQ(saved.entries.size(), 1u);
    EXPECT_EQ(saved.entries[0].data, B("left alone"));
    EXPECT_FALSE(CopyTextToClipboard(owner(), "phrase")) << "then nothing may be pasted";
    holder.WaitForExit();
  }
  // The delivery gave up; its restore must not empty what the user had.
  EXPECT_FALSE(RestoreClipboard(owner(), saved));
  EXPECT_TRUE(StartsWith(ClipboardBytes(owner(), CF_TEXT), B("user's own\0")));
}

TEST_F(DeliveryTest, ClipboardHeldForAMomentIsWaitedFor) {
  SetClipboardBlocks(owner(), {{CF_TEXT, B("user's own\0")}});
  ClipboardHolder holder(20);
  ASSERT_TRUE(holder.Holding());
  ClipboardSnapshot saved;
  EXPECT_TRUE(SnapshotClipboard(owner(), &saved));
  const ClipboardEntry* text = Find(saved, CF_TEXT);
  ASSERT_NE(text, nullptr);
  EXPECT_TRUE(StartsWith(text->data, B("user's own\0")));
}

// --- formats whose data is a GDI object -----------------------------------------------

Bytes BitmapPixels(HBITMAP bitmap, LONG* width, LONG* height) {
  BITMAP info{};
  if (!bitmap || GetObjectW(bitmap, sizeof(info), &info) == 0) return {};
  *width = info.bmWidth;
  *height = info.bmHeight;
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof(bi.bmiHeader);
  bi.bmiHeader.biWidth = info.bmWidth;
  bi.bmiHeader.biHeight = info.bmHeight;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  bi.bmiHeader.biCompression = BI_RGB;
  Bytes pixels(static_cast<size_t>(info.bmWidth * info.bmHeight * 4));
  HDC screen = GetDC(nullptr);
  GetDIBits(screen, bitmap, 0, static_cast<UINT>(info.bmHeight), pixels.data(), &bi,
            DIB_RGB_COLORS);
  ReleaseDC(nullptr, screen);
  for (size_t i = 3; i < pixels.size(); i += 4) pixels[i] = 0;  // no alpha in a DDB
  return pixels;
}

TEST_F(DeliveryTest, BitmapComesBackAsARealBitmap) {
  const uint32_t source[6] = {0x00ff0000, 0x0000ff00, 0x000000ff,
                              0x00123456, 0x00abcdef, 0x00ffffff};
  BITMAPINFO bi{};
  bi.bmiHeader = {sizeof(BITMAPINFOHEADER), 3, 2, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  HDC screen = GetDC(nullptr);
  HBITMAP bitmap = CreateDIBitmap(screen, &bi.bmiHeader, CBM_INIT, source, &bi, DIB_RGB_COLORS);
  ReleaseDC(nullptr, screen);
  ASSERT_NE(bitmap, nullptr);
  LONG w = 0, h = 0;
  const Bytes expected = BitmapPixels(bitmap, &w, &h);
  {
    OpenClipboardScope clipboard(owner());
    ASSERT_TRUE(clipboard);
    EmptyClipboard();
    ASSERT_NE(SetClipboardData(CF_BITMAP, bitmap), nullptr);
  }
  ClipboardSnapshot saved;
  ASSERT_TRUE(SnapshotClipboard(owner(), &saved));
  ASSERT_NE(Find(saved, CF_BITMAP), nullptr);
  ASSERT_TRUE(CopyTextToClipboard(owner(), "phrase"));
  ASSERT_TRUE(RestoreClipboard(owner(), saved));

  OpenClipboardScope clipboard(owner());
  ASSERT_TRUE(clipboard);
  auto restored = static_cast<HBITMAP>(GetClipboardData(CF_BITMAP));
  ASSERT_EQ(GetObjectType(restored), static_cast<DWORD>(OBJ_BITMAP));
  LONG rw = 0, rh = 0;
  EXPECT_EQ(BitmapPixels(restored, &rw, &rh), expected);
  EXPECT_EQ(rw, 3);
  EXPECT_EQ(rh, 2);
}

HENHMETAFILE MakeEnhMetafile() {
  HDC dc = CreateEnhMetaFileW(nullptr, nullptr, nullptr, nullptr);
  Rectangle(dc, 1, 2, 30, 40);
  MoveToEx(dc, 0, 0, nullptr);
  LineTo(dc, 50, 7);
  return CloseEnhMetaFile(dc);
}

Bytes EnhBits(HENHMETAFILE metafile) {
  Bytes bits(GetEnhMetaFileBits(metafile, 0, nullptr));
  GetEnhMetaFileBits(metafile, static_cast<UINT>(bits.size()), bits.data());
  return bits;
}

TEST_F(DeliveryTest, MetafilesAndPalettesComeBackAsRealObjects) {
  HENHMETAFILE enh = MakeEnhMetafile();
  ASSERT_NE(enh, nullptr);
  const Bytes enh_bits = EnhBits(enh);

  HDC mdc = CreateMetaFileW(nullptr);
  Rectangle(mdc, 3, 4, 20, 21);
  HMETAFILE meta = CloseMetaFile(mdc);
  ASSERT_NE(meta, nullptr);
  Bytes meta_bits(GetMetaFileBitsEx(meta, 0, nullptr));
  GetMetaFileBitsEx(meta, static_cast<UINT>(meta_bits.size()), meta_bits.data());
  HGLOBAL pict_block = GlobalAlloc(GMEM_MOVEABLE, sizeof(METAFILEPICT));
  auto pict = static_cast<METAFILEPICT*>(::GlobalLock(pict_block));
  *pict = {MM_ANISOTROPIC, 123, 456, meta};
  ::GlobalUnlock(pict_block);

  struct {
    WORD version, count;
    PALETTEENTRY entries[3];
  } log_palette = {0x300, 3, {{1, 2, 3, 0}, {40, 50, 60, 0}, {200, 201, 202, 0}}};
  HPALETTE palette = CreatePalette(reinterpret_cast<LOGPALETTE*>(&log_palette));
  ASSERT_NE(palette, nullptr);
  {
    OpenClipboardScope clipboard(owner());
    ASSERT_TRUE(clipboard);
    EmptyClipboard();
    ASSERT_NE(SetClipboardData(CF_ENHMETAFILE, enh), nullptr);
    ASSERT_NE(SetClipboardData(CF_METAFILEPICT, pict_block), nullptr);
    ASSERT_NE(SetClipboardData(CF_PALETTE, palette), nullptr);
  }
  ClipboardSnapshot saved;
  ASSERT_TRUE(SnapshotClipboard(owner(), &saved));
  ASSERT_TRUE(CopyTextToClipboard(owner(), "phrase"));
  ASSERT_TRUE(RestoreClipboard(owner(), saved));

  OpenClipboardScope clipboard(owner());
  ASSERT_TRUE(clipboard);
  auto restored_enh = static_cast<HENHMETAFILE>(GetClipboardData(CF_ENHMETAFILE));
  ASSERT_EQ(GetObjectType(restored_enh), static_cast<DWORD>(OBJ_ENHMETAFILE));
  EXPECT_EQ(EnhBits(restored_enh), enh_bits);

  GlobalLock restored_pict(GetClipboardData(CF_METAFILEPICT));
  ASSERT_NE(restored_pict.get(), nullptr);
  auto p = static_cast<const METAFILEPICT*>(restored_pict.get());
  EXPECT_EQ(p->mm, MM_ANISOTROPIC);
  EXPECT_EQ(p->xExt, 123);
  EXPECT_EQ(p->yExt, 456);
  Bytes restored_meta(GetMetaFileBitsEx(p->hMF, 0, nullptr));
  GetMetaFileBitsEx(p->hMF, static_cast<UINT>(restored_meta.size()), restored_meta.data());
  EXPECT_EQ(restored_meta, meta_bits);

  auto restored_palette = static_cast<HPALETTE>(GetClipboardData(CF_PALETTE));
  ASSERT_EQ(GetObjectType(restored_palette), static_cast<DWORD>(OBJ_PAL));
  PALETTEENTRY entries[3] = {};
  ASSERT_EQ(GetPaletteEntries(restored_palette, 0, 3, entries), 3u);
  EXPECT_EQ(std::memcmp(entries, log_palette.entries, sizeof(entries)), 0);
}

// --- the phrase on the clipboard ------------------------------------------------------------

TEST_F(DeliveryTest, PhraseGoesOnAsAnsiAndUnicodeTextWithHistoryMarkers) {
  const std::string cases[] = {"", "abc", G("你好，世界【1】"), std::string("a\0b", 3)};
  const UINT exclude = RegisterClipboardFormatW(L"ExcludeClipboardContentFromMonitorProcessing");
  const UINT history = RegisterClipboardFormatW(L"CanIncludeInClipboardHistory");
  for (const std::string& text : cases) {
    SCOPED_TRACE(GbkToUtf8(text));
    ASSERT_TRUE(CopyTextToClipboard(owner(), text));
    Bytes ansi = B(text);
    ansi.push_back(0);
    EXPECT_EQ(ClipboardBytes(owner(), CF_TEXT), ansi) << "n + 1 bytes";
    EXPECT_TRUE(StartsWith(ClipboardBytes(owner(), CF_UNICODETEXT), WideBytes(GbkToUtf16(text))));
    EXPECT_EQ(ClipboardBytes(owner(), exclude), Bytes(4, 0));
    EXPECT_EQ(ClipboardBytes(owner(), history), Bytes(4, 0));
  }
}

// --- the wait ----------------------------------------------------------------------------------

double ElapsedMs(std::function<void()> f) {
  auto start = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
      .count();
}

TEST_F(DeliveryTest, PumpWaitDispatchesMessagesAndEndsAfterItsInterval) {
  struct Case {
    const char* what;
    std::function<bool()> wait;
    double expected_ms;
  };
  const Case cases[] = {
      {"40", [] { return PumpWait(40); }, 40},
      {"3 units of 7 ms", [] { return PumpWait(3, 7); }, 21},
      {"2 seconds", [] { return PumpWait(2, 1); }, 2000},
      {"40 ms without a timer", [] { return internal::PumpWaitMs(40, false); }, 40},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    bool queued_seen = false, later_seen = false;
    Handler() = [&](UINT m, WPARAM) {
      if (m == WM_APP + 1) queued_seen = true;
      if (m == WM_APP + 3) later_seen = true;
    };
    ASSERT_TRUE(PostMessageW(owner(), WM_APP + 1, 0, 0));
    // Another thread posts once the wait is already going on.
    HWND target = owner();
    std::thread poster([&] {
      Sleep(static_cast<DWORD>(c.expected_ms / 4));
      PostMessageW(target, WM_APP + 3, 0, 0);
    });
    double ms = ElapsedMs([&] { EXPECT_TRUE(c.wait()); });
    poster.join();
    EXPECT_TRUE(queued_seen);
    if (c.expected_ms >= 40) {
      EXPECT_TRUE(later_seen);
    }
    EXPECT_GE(ms, c.expected_ms - 5);
    EXPECT_LT(ms, c.expected_ms + 3000);
    Handler() = nullptr;
  }
}

// --- the key sequence -------------------------------------------------------------------------

struct KeyEvent {
  DWORD vk;
  bool up;
  bool operator==(const KeyEvent&) const = default;
};
std::vector<KeyEvent>* g_keys = nullptr;

LRESULT CALLBACK RecordKeys(int code, WPARAM w, LPARAM l) {
  if (code == HC_ACTION && g_keys) {
    auto info = reinterpret_cast<const KBDLLHOOKSTRUCT*>(l);
    DWORD vk = info->vkCode;
    if (vk == VK_LCONTROL || vk == VK_RCONTROL) vk = VK_CONTROL;
    g_keys->push_back({vk, w == WM_KEYUP || w == WM_SYSKEYUP});
  }
  return CallNextHookEx(nullptr, code, w, l);
}

void PumpUntil(const std::function<bool()>& done, int timeout_ms) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!done() && std::chrono::steady_clock::now() < end) PumpWait(5);
}

std::ostream& operator<<(std::ostream& os, const KeyEvent& k) {
  return os << k.vk << (k.up ? " up" : " down");
}

TEST_F(DeliveryTest, PasteAndSendPressesTheKeysOfTheSendRuleThenRestores) {
  constexpr DWORD kCtrl = VK_CONTROL, kV = 'V', kEnter = VK_RETURN;
  const std::vector<KeyEvent> paste = {{kCtrl, false}, {kV, false}, {kCtrl, true}, {kV, true}};
  struct Case {
    int32_t rule;
    std::vector<KeyEvent> after_paste;
  };
  const Case cases[] = {
      {0, {}},
      {1, {{kEnter, false}, {kEnter, true}}},
      {2, {{kCtrl, false}, {kEnter, false}, {kCtrl, true}, {kEnter, true}}},
      {5, {}},
      {-1, {}},
  };
  std::vector<KeyEvent> keys;
  g_keys = &keys;
  UniqueHook hook(SetWindowsHookExW(WH_KEYBOARD_LL, &RecordKeys, GetModuleHandleW(nullptr), 0));
  ASSERT_TRUE(hook);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rule);
    SetClipboardBlocks(owner(), {{CF_TEXT, B("user\0")}});
    ClipboardSnapshot saved;
    ASSERT_TRUE(SnapshotClipboard(owner(), &saved));
    ASSERT_TRUE(CopyTextToClipboard(owner(), "phrase"));
    keys.clear();
    PasteAndSend(owner(), saved, c.rule);
    EXPECT_TRUE(StartsWith(ClipboardBytes(owner(), CF_TEXT), B("user\0")));
    std::vector<KeyEvent> expected = paste;
    expected.insert(expected.end(), c.after_paste.begin(), c.after_paste.end());
    PumpUntil([&] { return keys.size() >= expected.size(); }, 2000);
    PumpWait(50);  // nothing more may arrive
    EXPECT_EQ(keys, expected);
  }
  g_keys = nullptr;
}

TEST_F(DeliveryTest, NestedDeliveriesEachRestoreTheirOwnSnapshot) {
  SetClipboardBlocks(owner(), {{CF_TEXT, B("user\0")}});
  ClipboardSnapshot outer;
  ASSERT_TRUE(SnapshotClipboard(owner(), &outer));
  ASSERT_TRUE(CopyTextToClipboard(owner(), "outer"));
  Bytes inner_saw, after_inner;
  Handler() = [&](UINT m, WPARAM) {
    if (m != WM_APP + 2) return;
    ClipboardSnapshot inner;
    ASSERT_TRUE(SnapshotClipboard(owner(), &inner));
    inner_saw = Find(inner, CF_TEXT) ? Find(inner, CF_TEXT)->data : Bytes();
    ASSERT_TRUE(CopyTextToClipboard(owner(), "inner"));
    PasteAndSend(owner(), inner, 0);
    after_inner = ClipboardBytes(owner(), CF_TEXT);
  };
  ASSERT_TRUE(PostMessageW(owner(), WM_APP + 2, 0, 0));  // a second click during the wait
  PasteAndSend(owner(), outer, 0);
  EXPECT_TRUE(StartsWith(inner_saw, B("outer\0")));
  EXPECT_TRUE(StartsWith(after_inner, B("outer\0")));
  EXPECT_TRUE(StartsWith(ClipboardBytes(owner(), CF_TEXT), B("user\0")));
}

}  // namespace
}  // namespace mv

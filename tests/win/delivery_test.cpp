// The clipboard snapshot, the text put on the clipboard, and the paste-and-send sequence,
// against the real (Wine) clipboard and input queue.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/text.h"
#include "delivery/delivery.h"
#include "delivery/offer.h"
#include "delivery/readers.h"
#include "platform/wide.h"
#include "runtime/form/form.h"
#include "runtime/form/handles.h"

namespace mv {
namespace {

using Bytes = std::vector<uint8_t>;

// The bytes of a literal, embedded and final zeros written out included ("a\0" is 2 bytes).
template <size_t N>
Bytes B(const char (&s)[N]) {
  // N counts the terminator the compiler adds, and N - 1 drops only that one, so zeros written in
  // the literal are kept.
  return Bytes(s, s + N - 1);
}
// Copies size() bytes, embedded zeros included, and adds no terminator.
Bytes B(const std::string& s) { return Bytes(s.begin(), s.end()); }

// The UTF-16 units in memory order plus two zero bytes, the layout of a CF_UNICODETEXT block with
// its terminator: u"ab" gives 6 bytes.
Bytes WideBytes(std::u16string_view s) {
  Bytes out(reinterpret_cast<const uint8_t*>(s.data()),
            reinterpret_cast<const uint8_t*>(s.data() + s.size()));
  out.push_back(0);
  out.push_back(0);
  return out;
}

// A clipboard format id with the raw bytes its memory block should hold.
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
    // Each format gets its own movable global block, filled before SetClipboardData hands it to
    // the clipboard.
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, f.data.size());
    ASSERT_NE(h, nullptr);
    std::memcpy(::GlobalLock(h), f.data.data(), f.data.size());
    ::GlobalUnlock(h);
    ASSERT_NE(SetClipboardData(f.id, h), nullptr) << "format " << f.id;
  }
}

// EnumClipboardFormats returns the format after the one it is given, starting from 0 and ending
// with 0, so the list keeps the clipboard's own order, which later tests compare exactly.
std::vector<UINT> ClipboardFormats(HWND owner) {
  std::vector<UINT> out;
  OpenClipboardScope clipboard(owner);
  EXPECT_TRUE(clipboard);
  UINT f = 0;
  while ((f = EnumClipboardFormats(f)) != 0) out.push_back(f);
  return out;
}

// Returns an empty vector when the format is absent or its handle cannot be locked; the size comes
// from the lock, that is, from the block, which may be larger than what was written.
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
  // A success needs the whole expected prefix; any extra bytes after it are ignored.
  if (actual.size() >= expected.size() &&
      std::equal(expected.begin(), expected.end(), actual.begin()))
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "size " << actual.size() << ", expected prefix of "
                                       << expected.size() << " bytes differs";
}

// Returns the first saved entry with that format, or nullptr when the snapshot has none.
const ClipboardEntry* Find(const ClipboardSnapshot& s, UINT format) {
  for (const ClipboardEntry& e : s.entries) {
    if (e.format == format) return &e;
  }
  return nullptr;
}

// Cuts the executable's path at its last backslash or slash; the fixture programs are looked up
// beneath that directory.
std::wstring ExeDir() {
  wchar_t path[MAX_PATH] = L"";
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring dir(path);
  return dir.substr(0, dir.find_last_of(L"\\/"));
}

// mv_clip.exe keeping the clipboard open for a while, as another program would.
class ClipboardHolder {
 public:
  // The child's standard output and error go into a pipe, whose read end is made non-inheritable
  // so that only the write end passes to the child.
  explicit ClipboardHolder(int ms) {
    SECURITY_ATTRIBUTES sa{sizeof(sa), nullptr, TRUE};
    HANDLE read = nullptr, write = nullptr;
    if (!CreatePipe(&read, &write, &sa, 0)) return;
    read_.reset(read);
    // write_end closes the parent's copy of the write end when the constructor returns, so a read
    // on the pipe ends once the child exits instead of blocking for good.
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
    // Handle inheritance is turned on so the child receives the pipe's write end as its output.
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                        &si, &pi))
      return;
    process_.reset(pi.hProcess);
    CloseHandle(pi.hThread);
  }
  // Waits up to 10 seconds for the child to finish its hold and terminates it after that, so a
  // stuck fixture cannot outlive the test.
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
    // A holder whose process never started reports false; otherwise the read blocks until the
    // child writes its 4 bytes or the pipe closes.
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

// Declared ahead because the fixture registers this procedure and the procedure calls the
// fixture's Handler.
LRESULT CALLBACK TestWndProc(HWND h, UINT m, WPARAM w, LPARAM l);

// Each test gets a new hidden popup window that owns the clipboard while the tests write to it and
// receives the WM_APP messages they post; Handler is static so that the free window procedure can
// reach it.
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
    // The loop body is empty on purpose: it removes every queued WM_QUIT.
    while (PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
    }
    // The static initializer registers the window class once per process, and every later test
    // reuses it.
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

// Messages from WM_APP up go to the handler when one is set; timers are killed before the handler
// runs, so each fires only once; everything else gets the default handling.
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
  // With no formats, the helper only empties the clipboard.
  SetClipboardBlocks(owner(), {});
  ClipboardSnapshot saved;
  ASSERT_TRUE(SnapshotClipboard(owner(), &saved));
  EXPECT_TRUE(saved.taken);
  EXPECT_TRUE(saved.entries.empty());
  ASSERT_TRUE(CopyTextToClipboard(owner(), "phrase"));
  // Restoring an empty snapshot must empty the clipboard again, removing the phrase that was put
  // on it.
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
  // The system offers CF_TEXT made from the Unicode text, and the snapshot saves it like any other
  // format, so both come back.
  const ClipboardEntry* ansi = Find(saved, CF_TEXT);
  ASSERT_NE(ansi, nullptr) << "the synthesised CF_TEXT is saved like any other format";
  std::vector<UINT> before = ClipboardFormats(owner());

  ASSERT_TRUE(CopyTextToClipboard(owner(), "phrase"));
  ASSERT_TRUE(RestoreClipboard(owner(), saved));

  // The format list after the restore must equal the one before the snapshot, order included.
  EXPECT_EQ(ClipboardFormats(owner()), before);
  EXPECT_TRUE(StartsWith(ClipboardBytes(owner(), CF_UNICODETEXT), WideBytes(user_text)));
  EXPECT_TRUE(StartsWith(ClipboardBytes(owner(), CF_TEXT), ansi->data));
}

TEST_F(DeliveryTest, RegisteredFormatComesBackUnderItsNameWithItsBytes) {
  // A registered format is saved together with its name, and the restored block must start with
  // the same bytes, zeros and high bytes included.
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
  // Three formats with no name: a private id, a predefined one, and an id that is neither; each
  // must come back under the very same id.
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

// 150 registered formats are offered; the snapshot keeps kMaxSnapshotEntries of them, the first
// ones in enumeration order, and the restore brings back exactly those 101 and drops the other 49.
TEST_F(DeliveryTest, AtMost101FormatsAreKeptAndExactlyThoseComeBack) {
  std::vector<Format> formats;
  for (int i = 0; i < 150; ++i) {
    std::wstring name = L"MvDeliveryTest.Format" + std::to_wstring(i);
    formats.push_back({RegisterClipboardFormatW(name.c_str()),
                       {static_cast<uint8_t>(i), static_cast<uint8_t>(i + 1)}});
  }
  SetClipboardBlocks(owner(), formats);
  std::vector<UINT> offered = ClipboardFormats(owner());
  // At least 150, not exactly 150, so formats reported beyond those written do not fail the test.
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
  // A pre-filled entry shows that a failed snapshot leaves the entries as they were.
  saved.entries.push_back({CF_TEXT, L"", B("left alone")});
  {
    // A 1500 ms hold outlasts the snapshot's wait, while the 20 ms hold of the next test does not.
    ClipboardHolder holder(1500);
    ASSERT_TRUE(holder.Holding());
    EXPECT_FALSE(SnapshotClipboard(owner(), &saved));
    EXPECT_FALSE(saved.taken);
    ASSERT_EQ(saved.entries.size(), 1u);
    EXPECT_EQ(saved.entries[0].data, B("left alone"));
    EXPECT_FALSE(CopyTextToClipboard(owner(), "phrase")) << "then nothing may be pasted";
    // Waiting for the holder to exit means the clipboard is free at the restore, so its false
    // result comes from the snapshot not being taken, not from a lock.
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
  // A null or unreadable bitmap gives an empty vector and leaves width and height untouched;
  // otherwise the pixels are read as a 32-bit bottom-up DIB.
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
  // Four bytes per pixel: the 3 by 2 bitmap below needs 24 bytes.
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
  // Width 3 and a positive height of 2 make a bottom-up DIB of 32 bits per pixel, matching the six
  // values of source.
  bi.bmiHeader = {sizeof(BITMAPINFOHEADER), 3, 2, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  HDC screen = GetDC(nullptr);
  HBITMAP bitmap = CreateDIBitmap(screen, &bi.bmiHeader, CBM_INIT, source, &bi, DIB_RGB_COLORS);
  ReleaseDC(nullptr, screen);
  ASSERT_NE(bitmap, nullptr);
  LONG w = 0, h = 0;
  // The expected pixels come from the same bitmap through the same conversion, so the screen's
  // colour depth changes both sides alike.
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

  // GetObjectType checks that the restored handle really is a bitmap object, not a memory block
  // with its bytes.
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
  // With no file name the metafile is built in memory.
  HDC dc = CreateEnhMetaFileW(nullptr, nullptr, nullptr, nullptr);
  Rectangle(dc, 1, 2, 30, 40);
  MoveToEx(dc, 0, 0, nullptr);
  LineTo(dc, 50, 7);
  return CloseEnhMetaFile(dc);
}

Bytes EnhBits(HENHMETAFILE metafile) {
  // The first call, with size 0, returns the size needed; the second fills the buffer.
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

  // Laid out as a LOGPALETTE with three entries; 0x300 is the standard palette version.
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
  // memcmp also compares the flags byte, which is 0 in each entry on both sides.
  EXPECT_EQ(std::memcmp(entries, log_palette.entries, sizeof(entries)), 0);
}

// --- the phrase on the clipboard ------------------------------------------------------------

TEST_F(DeliveryTest, PhraseGoesOnAsAnsiWithItsLocaleAndUnicodeTextWithHistoryMarkers) {
  // An empty phrase, plain ASCII, GBK text and a phrase with an embedded zero: "a\0b" has 3 bytes
  // and so a CF_TEXT block of 4.
  const std::string cases[] = {"", "abc", G("你好，世界【1】"), std::string("a\0b", 3)};
  // Both marker formats are expected on the clipboard with each phrase as a 4-byte block of zeros.
  const UINT exclude = RegisterClipboardFormatW(L"ExcludeClipboardContentFromMonitorProcessing");
  const UINT history = RegisterClipboardFormatW(L"CanIncludeInClipboardHistory");
  for (const std::string& text : cases) {
    SCOPED_TRACE(GbkToUtf8(text));
    ASSERT_TRUE(CopyTextToClipboard(owner(), text));
    Bytes ansi = B(text);
    ansi.push_back(0);
    // An exact comparison, not a prefix, so the block must be exactly the phrase plus one zero
    // byte.
    EXPECT_EQ(ClipboardBytes(owner(), CF_TEXT), ansi) << "n + 1 bytes";
    EXPECT_TRUE(StartsWith(ClipboardBytes(owner(), CF_UNICODETEXT), WideBytes(GbkToUtf16(text))));
    EXPECT_EQ(ClipboardBytes(owner(), CF_LOCALE), Bytes({0x04, 0x08, 0, 0})) << "Chinese (PRC)";
    EXPECT_EQ(ClipboardBytes(owner(), exclude), Bytes(4, 0));
    EXPECT_EQ(ClipboardBytes(owner(), history), Bytes(4, 0));
  }
}

// --- the wait ----------------------------------------------------------------------------------

double ElapsedMs(std::function<void()> f) {
  // Wall-clock time around f on the steady clock, in milliseconds.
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
  // Expected durations by case: PumpWait(40) is 40 ms, PumpWait(3, 7) is 21 ms, PumpWait(2, 1) is
  // 2000 ms, and the timer-less wait is 40 ms.
  const Case cases[] = {
      {"40", [] { return PumpWait(40); }, 40},
      {"3 units of 7 ms", [] { return PumpWait(3, 7); }, 21},
      {"2 seconds", [] { return PumpWait(2, 1); }, 2000},
      {"40 ms without a timer", [] { return internal::PumpWaitMs(40, false); }, 40},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    bool queued_seen = false, later_seen = false;
    // The queued message is dispatched inside the wait; only then does another thread post,
    // so that post is known to arrive while the wait is going on.
    HANDLE waiting = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ASSERT_NE(waiting, nullptr);
    Handler() = [&](UINT m, WPARAM) {
      if (m == WM_APP + 1) {
        queued_seen = true;
        SetEvent(waiting);
      }
      if (m == WM_APP + 3) later_seen = true;
    };
    // Posted before the wait starts, so it can only be handled by the dispatching inside the wait.
    ASSERT_TRUE(PostMessageW(owner(), WM_APP + 1, 0, 0));
    HWND target = owner();
    std::thread poster([&] {
      if (WaitForSingleObject(waiting, 10000) == WAIT_OBJECT_0) {
        PostMessageW(target, WM_APP + 3, 0, 0);
      }
    });
    double ms = ElapsedMs([&] { EXPECT_TRUE(c.wait()); });
    // Setting the event again after the wait keeps the poster thread from waiting its full 10
    // seconds when the queued message was never seen.
    SetEvent(waiting);
    poster.join();
    CloseHandle(waiting);
    EXPECT_TRUE(queued_seen);
    // Only the long wait is sure to outlast the other thread's wake-up on a busy machine.
    if (c.expected_ms >= 2000) {
      EXPECT_TRUE(later_seen);
    }
    // The 5 ms below the interval allow for timer granularity; the upper bound is wide for a
    // loaded machine.
    EXPECT_GE(ms, c.expected_ms - 5);
    EXPECT_LT(ms, c.expected_ms + 3000);
    Handler() = nullptr;
  }
}

// --- the key sequence and the target's read ---------------------------------------------

using Clock = std::chrono::steady_clock;

// A key's virtual-key code and direction, compared without any timing.
struct KeyEvent {
  DWORD vk;
  bool up;
  bool operator==(const KeyEvent& o) const { return vk == o.vk && up == o.up; }
};
// Shared by the hook callback and the test helpers: g_keys is set only while a KeysRecorded
// exists, a zero g_first_enter_down means no Enter yet, and g_v_pressed is the event a Target
// waits on.
std::vector<KeyEvent>* g_keys = nullptr;
Clock::time_point g_first_enter_down;
HANDLE g_v_pressed = nullptr;

// Low-level keyboard hook: it folds both control keys into VK_CONTROL so the expected lists use
// one code, signals the target on V down, and stores only the first Enter press time.
LRESULT CALLBACK RecordKeys(int code, WPARAM w, LPARAM l) {
  if (code == HC_ACTION && g_keys) {
    auto info = reinterpret_cast<const KBDLLHOOKSTRUCT*>(l);
    DWORD vk = info->vkCode;
    if (vk == VK_LCONTROL || vk == VK_RCONTROL) vk = VK_CONTROL;
    bool up = w == WM_KEYUP || w == WM_SYSKEYUP;
    if (vk == 'V' && !up && g_v_pressed) SetEvent(g_v_pressed);
    if (vk == VK_RETURN && !up && g_first_enter_down == Clock::time_point()) {
      g_first_enter_down = Clock::now();
    }
    g_keys->push_back({vk, up});
  }
  // The event is always passed on to the next hook, recorded or not.
  return CallNextHookEx(nullptr, code, w, l);
}

std::ostream& operator<<(std::ostream& os, const KeyEvent& k) {
  return os << k.vk << (k.up ? " up" : " down");
}

// Pumps in 5 ms slices until done() holds or the timeout passes; it does not say which, so callers
// check the result themselves.
void PumpUntil(const std::function<bool()>& done, int timeout_ms) {
  auto end = Clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!done() && Clock::now() < end) PumpWait(5);
}

// The chat program: reads the clipboard some time after its Ctrl+V, on a thread of its own.
class Target {
 public:
  // Makes its event the one the hook signals on V; a negative delay starts no thread, so nothing
  // ever reads.
  explicit Target(int delay_ms) : delay_ms_(delay_ms) {
    g_v_pressed = event_.get();
    if (delay_ms_ >= 0) thread_ = std::thread([this] { Run(); });
  }
  // Setting the event releases a thread still waiting for V, which then runs its read before the
  // join returns.
  ~Target() {
    if (thread_.joinable()) {
      SetEvent(event_.get());
      thread_.join();
    }
    g_v_pressed = nullptr;
  }
  Target(const Target&) = delete;
  Target& operator=(const Target&) = delete;

  void Join() {
    if (thread_.joinable()) thread_.join();
  }
  std::u16string text;
  Clock::time_point read_at;

 private:
  // Waits up to 5 seconds for V, sleeps the delay, then tries to open the clipboard up to 100
  // times 5 ms apart; read_at is recorded even when no text was found.
  void Run() {
    if (WaitForSingleObject(event_.get(), 5000) != WAIT_OBJECT_0) return;
    Sleep(static_cast<DWORD>(delay_ms_));
    for (int i = 0; i < 100 && !OpenClipboard(nullptr); ++i) Sleep(5);
    if (GlobalLock lock(GetClipboardData(CF_UNICODETEXT)); lock.get()) {
      // Copies the units up to the terminating zero.
      text = static_cast<const char16_t*>(lock.get());
    }
    read_at = Clock::now();
    CloseClipboard();
  }

  int delay_ms_;  // below 0: never reads
  UniqueHandleObj event_{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
  std::thread thread_;
};

// Records every key event for its lifetime through the global pointer and clears the first Enter
// time.
class KeysRecorded {
 public:
  KeysRecorded() {
    g_keys = &keys;
    g_first_enter_down = Clock::time_point();
  }
  ~KeysRecorded() { g_keys = nullptr; }
  KeysRecorded(const KeysRecorded&) = delete;
  KeysRecorded& operator=(const KeysRecorded&) = delete;
  // Waits until at least n events have arrived, then a little longer for any extra one.
  void Settle(size_t n) {
    // Up to 2 seconds for n events, then 50 ms more so an unexpected extra key shows up as a
    // mismatch.
    PumpUntil([&] { return keys.size() >= n; }, 2000);
    PumpWait(50);
  }
  std::vector<KeyEvent> keys;
  // Declared after keys, so keys exists before the hook is installed; events arriving before the
  // constructor sets g_keys are not recorded.
  UniqueHook hook{SetWindowsHookExW(WH_KEYBOARD_LL, &RecordKeys, GetModuleHandleW(nullptr), 0)};
};

constexpr DWORD kCtrl = VK_CONTROL, kV = 'V', kEnter = VK_RETURN;
// Ctrl down, V down, Ctrl up, V up: the key order the tests expect from every paste.
const std::vector<KeyEvent> kPasteKeys = {{kCtrl, false}, {kV, false}, {kCtrl, true}, {kV, true}};

TEST_F(DeliveryTest, PasteAndSendPressesTheKeysOfTheSendRuleThenRestores) {
  struct Case {
    int32_t rule;
    std::vector<KeyEvent> after_paste;
  };
  // Rule 1 adds Enter, rule 2 adds Ctrl+Enter, and rules 0, 5 and -1 add nothing after the paste.
  const Case cases[] = {
      {0, {}},
      {1, {{kEnter, false}, {kEnter, true}}},
      {2, {{kCtrl, false}, {kEnter, false}, {kCtrl, true}, {kEnter, true}}},
      {5, {}},
      {-1, {}},
  };
  KeysRecorded recorded;
  ASSERT_TRUE(recorded.hook);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rule);
    SetClipboardBlocks(owner(), {{CF_TEXT, B("user\0")}});
    ClipboardSnapshot saved;
    ASSERT_TRUE(SnapshotClipboard(owner(), &saved));
    ASSERT_TRUE(CopyTextToClipboard(owner(), "phrase"));
    recorded.keys.clear();
    Target target(0);
    PasteAndSend(owner(), saved, c.rule);
    // Joining first makes the target's text final before it is compared.
    target.Join();
    EXPECT_EQ(target.text, u"phrase");
    EXPECT_TRUE(StartsWith(ClipboardBytes(owner(), CF_TEXT), B("user\0")));
    std::vector<KeyEvent> expected = kPasteKeys;
    expected.insert(expected.end(), c.after_paste.begin(), c.after_paste.end());
    recorded.Settle(expected.size());
    EXPECT_EQ(recorded.keys, expected);
  }
}

TEST_F(DeliveryTest, ASlowTargetGetsThePhraseAndTheEnterOnlyAfterItsRead) {
  KeysRecorded recorded;
  ASSERT_TRUE(recorded.hook);
  for (int delay : {0, 300}) {
    SCOPED_TRACE(delay);
    SetClipboardBlocks(owner(), {{CF_TEXT, B("user\0")}});
    ClipboardSnapshot saved;
    ASSERT_TRUE(SnapshotClipboard(owner(), &saved));
    ASSERT_TRUE(CopyTextToClipboard(owner(), G("你好")));
    recorded.keys.clear();
    // Cleared for each delay, because KeysRecorded clears it only when constructed.
    g_first_enter_down = Clock::time_point();
    Target target(delay);
    PasteAndSend(owner(), saved, 1);
    target.Join();
    EXPECT_EQ(target.text, u"\u4f60\u597d") << "never the user's old clipboard";
    EXPECT_TRUE(StartsWith(ClipboardBytes(owner(), CF_TEXT), B("user\0")));
    // Six events: the four of the paste plus Enter down and up.
    recorded.Settle(6);
    ASSERT_EQ(recorded.keys.size(), 6u);
    EXPECT_GE(g_first_enter_down, target.read_at) << "Enter only once the text has arrived";
  }
}

TEST_F(DeliveryTest, ATargetThatNeverReadsGetsNoEnterAndTheUserGetsTheClipboardBack) {
  KeysRecorded recorded;
  ASSERT_TRUE(recorded.hook);
  SetClipboardBlocks(owner(), {{CF_TEXT, B("user\0")}});
  ClipboardSnapshot saved;
  ASSERT_TRUE(SnapshotClipboard(owner(), &saved));
  ASSERT_TRUE(CopyTextToClipboard(owner(), "phrase"));
  Target target(-1);
  double ms = ElapsedMs([&] { PasteAndSend(owner(), saved, 1); });
  // A target that never reads makes the delivery wait about kRenderTimeoutMs before it gives up.
  EXPECT_GE(ms, kRenderTimeoutMs - 100.0);
  EXPECT_LT(ms, kRenderTimeoutMs + 3000.0);
  EXPECT_TRUE(StartsWith(ClipboardBytes(owner(), CF_TEXT), B("user\0")));
  recorded.Settle(kPasteKeys.size());
  EXPECT_EQ(recorded.keys, kPasteKeys);
}

TEST_F(DeliveryTest, ContentAnotherProgramCopiesDuringTheWaitIsKept) {
  KeysRecorded recorded;
  ASSERT_TRUE(recorded.hook);
  SetClipboardBlocks(owner(), {{CF_TEXT, B("user\0")}});
  ClipboardSnapshot saved;
  ASSERT_TRUE(SnapshotClipboard(owner(), &saved));
  ASSERT_TRUE(CopyTextToClipboard(owner(), "phrase"));
  bool copied = false;
  // Runs inside the delivery's wait: another program copies to the clipboard, and this window
  // keeps handling messages until that process ends.
  Handler() = [&](UINT m, WPARAM) {
    if (m != WM_APP + 5) return;
    std::wstring command = L"\"" + ExeDir() + L"\\fixtures\\mv_clip.exe\" set 1 6f7468657200";
    STARTUPINFOW si{};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &si, &pi))
      return;
    UniqueHandleObj process(pi.hProcess);
    CloseHandle(pi.hThread);
    // Its EmptyClipboard talks to Morvane's clipboard window: keep answering meanwhile.
    while (MsgWaitForMultipleObjects(1, &pi.hProcess, FALSE, 10000, QS_ALLINPUT) ==
           WAIT_OBJECT_0 + 1) {
      ProcessPendingEvents();
    }
    copied = true;
  };
  // Posted before PasteAndSend, so it is dispatched within the delivery's wait.
  ASSERT_TRUE(PostMessageW(owner(), WM_APP + 5, 0, 0));
  PasteAndSend(owner(), saved, 1);
  ASSERT_TRUE(copied);
  // The other program's copy is kept: the restore of the user's snapshot does not overwrite it.
  EXPECT_TRUE(StartsWith(ClipboardBytes(owner(), CF_TEXT), B("other\0")));
  recorded.Settle(kPasteKeys.size());
  EXPECT_EQ(recorded.keys, kPasteKeys) << "no Enter: the target may have pasted the other text";
}

TEST_F(DeliveryTest, EndingTheProgramDuringADeliveryGivesTheUserTheClipboardBack) {
  SetClipboardBlocks(owner(), {{CF_TEXT, B("user\0")}});
  ClipboardSnapshot saved;
  ASSERT_TRUE(SnapshotClipboard(owner(), &saved));
  ASSERT_TRUE(CopyTextToClipboard(owner(), "phrase"));
  Bytes at_exit;
  // The exit restore runs inside the delivery's wait, and the clipboard is read right after it.
  Handler() = [&](UINT m, WPARAM) {
    if (m != WM_APP + 4) return;
    internal::RestoreOnExit();  // what the exit routines run before the process ends
    at_exit = ClipboardBytes(owner(), CF_TEXT);
  };
  ASSERT_TRUE(PostMessageW(owner(), WM_APP + 4, 0, 0));
  PasteAndSend(owner(), saved, 0);
  EXPECT_TRUE(StartsWith(at_exit, B("user\0")));
}

// Opens in binary mode and strips trailing CR and LF; a missing file gives no lines, and a line
// longer than the buffer is split over several entries.
std::vector<std::string> ReadLines(const std::wstring& path) {
  std::vector<std::string> lines;
  FILE* f = _wfopen(path.c_str(), L"rb");
  if (!f) return lines;
  char buffer[4096];
  while (std::fgets(buffer, sizeof(buffer), f)) {
    std::string line(buffer);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    lines.push_back(line);
  }
  std::fclose(f);
  return lines;
}

// Index of the first line starting with prefix, rfind at position 0 being a prefix test;
// lines.size() when none does.
size_t IndexOf(const std::vector<std::string>& lines, std::string_view prefix) {
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].rfind(prefix, 0) == 0) return i;
  }
  return lines.size();
}

// One read of the log: with two, a line written in between made an empty first read look like
// a find.
bool LogHas(const std::wstring& log, std::string_view prefix) {
  // Looks at a single reading of the file.
  std::vector<std::string> lines = ReadLines(log);
  return IndexOf(lines, prefix) < lines.size();
}

// The chat-window fixture in a process of its own, reading the clipboard late as browser-engine
// chat programs do.
TEST_F(DeliveryTest, AChatProgramReadingLateGetsThePhraseThenTheEnter) {
  wchar_t temp[MAX_PATH] = L"";
  GetTempPathW(MAX_PATH, temp);
  for (int delay : {0, 300}) {
    SCOPED_TRACE(delay);
    // One log per delay in the temp directory, deleted first so lines from an earlier run cannot
    // satisfy the waits below.
    std::wstring log = std::wstring(temp) + L"mv_delivery_chat_" + std::to_wstring(delay) + L".log";
    DeleteFileW(log.c_str());
    std::wstring command = L"\"" + ExeDir() + L"\\fixtures\\mv_chat_window.exe\" --log=" + log +
                           L" --delay=" + std::to_wstring(delay);
    STARTUPINFOW si{};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi{};
    ASSERT_TRUE(CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                               nullptr, &si, &pi));
    UniqueHandleObj process(pi.hProcess);
    CloseHandle(pi.hThread);
    // Ends the chat fixture on every exit from this iteration, failed assertions included.
    ScopeExit end([&] { TerminateProcess(process.get(), 0); });
    PumpUntil([&] { return LogHas(log, "ready hwnd="); },
              10000);
    std::vector<std::string> lines = ReadLines(log);
    size_t ready = IndexOf(lines, "ready hwnd=");
    ASSERT_LT(ready, lines.size());
    // "ready hwnd=" is 11 characters, so substr(11) keeps only the number; base 0 lets stoull
    // accept a 0x prefix as well as decimal.
    auto chat = reinterpret_cast<HWND>(
        static_cast<uintptr_t>(std::stoull(lines[ready].substr(11), nullptr, 0)));
    // The chat window is made the foreground window so the sent keys reach it, and the test goes
    // on only once its log shows the focus.
    SetForegroundWindow(chat);
    PumpUntil([&] { return LogHas(log, "focus gained"); },
              5000);
    ASSERT_TRUE(LogHas(log, "focus gained"));

    SetClipboardBlocks(owner(), {{CF_TEXT, B("user\0")}});
    ClipboardSnapshot saved;
    ASSERT_TRUE(SnapshotClipboard(owner(), &saved));
    ASSERT_TRUE(CopyTextToClipboard(owner(), "phrase"));
    PasteAndSend(owner(), saved, 1);
    EXPECT_TRUE(StartsWith(ClipboardBytes(owner(), CF_TEXT), B("user\0")));
    // 13 is VK_RETURN, so the key-up line of Enter marks the end of the sequence.
    PumpUntil([&] { return LogHas(log, "key up vk=13"); },
              5000);
    lines = ReadLines(log);
    size_t read = IndexOf(lines, "clip fmt=13 ");
    size_t enter = IndexOf(lines, "key down vk=13");
    ASSERT_LT(read, lines.size()) << "the chat program read the clipboard";
    EXPECT_NE(lines[read].find("hex=7000680072006100730065000000"), std::string::npos)
        << lines[read];
    ASSERT_LT(enter, lines.size());
    // The log's line order is the order of events, so the read must come before the Enter press.
    EXPECT_LT(read, enter) << "Enter only after the read";
  }
}

// Who gets the offered content, and whose read lets the Enter follow: a program that reads
// every clipboard change must never pass for the target, and the target's read after its
// Ctrl+V must never be refused.
TEST(OfferReaders, OnlyTheTargetsReadAfterItsKeysIsThePasteAndOnlyComebacksAreRefused) {
  using internal::Read;
  // Arbitrary distinct process ids; a reader of 0 is a read with no window, a target of 0 a
  // delivery with no target window.
  constexpr DWORD kTarget = 100, kBridge = 200, kOther = 300;
  struct Case {
    const char* what;
    bool keys_sent;
    DWORD target;
    DWORD reader;
    int bridge_served_round;  // -1: the bridge has not been served
    int round;
    bool rendered;
    Read expected;
  };
  const Case cases[] = {
      {"no window, before the keys", false, kTarget, 0, -1, 0, false, Read::kServe},
      {"no window, after the keys", true, kTarget, 0, -1, 0, false, Read::kPaste},
      {"no target window, another program", true, 0, kBridge, -1, 0, false, Read::kPaste},
      {"the target after its keys", true, kTarget, kTarget, -1, 0, false, Read::kPaste},
      {"the target's program before the keys", false, kTarget, kTarget, -1, 0, false,
       Read::kOther},
      {"another program, first", true, kTarget, kOther, -1, 0, false, Read::kOther},
      {"the bridge, later in the read it was served", true, kTarget, kBridge, 1, 1, false,
       Read::kServe},
      {"the bridge, back after the offer again", false, kTarget, kBridge, 0, 1, false,
       Read::kRefuse},
      {"the bridge, back after the keys", true, kTarget, kBridge, 0, 2, false, Read::kRefuse},
      {"the bridge, once the target has read", true, kTarget, kBridge, 0, 1, true, Read::kServe},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    internal::Offer offer;
    offer.keys_sent = c.keys_sent;
    offer.target_process = c.target;
    offer.round = c.round;
    offer.rendered = c.rendered;
    if (c.bridge_served_round >= 0) {
      // Records the bridge as a reader served in the given round.
      offer.readers.push_back({kBridge, c.bridge_served_round, c.bridge_served_round});
    }
    EXPECT_EQ(internal::KindOfRead(offer, c.reader, false), c.expected);
    // A read for the program's own snapshot is always served, whatever the offer's state.
    EXPECT_EQ(internal::KindOfRead(offer, c.reader, true), Read::kServe) << "our own snapshot";
  }
}

TEST(OfferReaders, AnotherProgramsReadAsksForAnOfferAgainBoundedPerDelivery) {
  using internal::Read;
  internal::Offer offer;
  offer.target_process = 100;
  // A read of kind kOther asks for a new offer and adds a reader record with served_round 0, the
  // offer's round.
  internal::NoteRead(&offer, GetCurrentProcessId(), Read::kOther);
  EXPECT_TRUE(offer.offer_again);
  ASSERT_EQ(offer.readers.size(), 1u);
  EXPECT_EQ(offer.readers[0].served_round, 0);
  offer.offer_again = false;
  internal::NoteRead(&offer, GetCurrentProcessId(), Read::kRefuse);
  EXPECT_FALSE(offer.offer_again) << "a refused read left the content delayed";
  // At round kMaxOfferRounds - 1 another kOther read no longer asks for an offer.
  offer.round = internal::kMaxOfferRounds - 1;
  internal::NoteRead(&offer, 200, Read::kOther);
  EXPECT_FALSE(offer.offer_again) << "the last round: the content is not offered again";
}

TEST(OfferReaders, AProgramSeenHoldingTheContentMadeRealHasReadIt) {
  using internal::Read;
  constexpr DWORD kBridge = 200, kSecondBridge = 300;
  internal::Offer offer;
  offer.target_process = 100;
  // With no reader yet, seeing a holder adds nothing.
  internal::NoteHolder(&offer, kSecondBridge);
  EXPECT_TRUE(offer.readers.empty()) << "the content is still delayed: holding is not reading";
  internal::NoteRead(&offer, kBridge, Read::kOther);
  internal::NoteHolder(&offer, kSecondBridge);  // reads what the first one's read made real
  offer.offer_again = false;
  ++offer.round;  // offered again
  // After a new round, both the bridge that read and the one seen holding the content are refused.
  EXPECT_EQ(internal::KindOfRead(offer, kSecondBridge, false), Read::kRefuse);
  EXPECT_EQ(internal::KindOfRead(offer, kBridge, false), Read::kRefuse);
}

TEST_F(DeliveryTest, NestedDeliveriesEachRestoreTheirOwnSnapshot) {
  SetClipboardBlocks(owner(), {{CF_TEXT, B("user\0")}});
  ClipboardSnapshot outer;
  ASSERT_TRUE(SnapshotClipboard(owner(), &outer));
  ASSERT_TRUE(CopyTextToClipboard(owner(), "outer"));
  Bytes inner_saw, after_inner;
  // Runs inside the outer delivery's wait: the inner snapshot sees "outer", and the inner restore
  // must put "outer" back before the outer restore brings back the user's text.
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

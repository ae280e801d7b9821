// The HTML image copy: the page, the CF_HTML text, and what lands on the clipboard where no
// HTML engine is installed (Wine).
#include <windows.h>

#include <gtest/gtest.h>
#include <ole2.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "core/text.h"
#include "delivery/image_copy.h"
#include "platform/wide.h"
#include "runtime/form/handles.h"
#include "tests/win/picture_files.h"

namespace mv {
namespace {

namespace fs = std::filesystem;
using test::MakeBmp;
using test::MakeDib;

// A 1 x 1 GIF89a whose one pixel is red.
std::string MakeGif() {
  // The bytes are kept in a static array and are never decoded here; the test below only needs a
  // file whose picture is 1 x 1.
  static const unsigned char kGif[] = {
      0x47, 0x49, 0x46, 0x38, 0x39, 0x61, 0x01, 0x00, 0x01, 0x00, 0x80, 0x00, 0x00, 0xFF,
      0x00, 0x00, 0x00, 0x00, 0x00, 0x2C, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00,
      0x00, 0x02, 0x02, 0x44, 0x01, 0x00, 0x3B};
  // The length is given explicitly because the table holds zero bytes, where a constructor reading
  // a C string would stop.
  return std::string(reinterpret_cast<const char*>(kGif), sizeof kGif);
}

// These are the four byte offsets from a CF_HTML header; all stay zero when any header line is
// missing.
struct CfHtml {
  size_t start_html = 0, end_html = 0, start_fragment = 0, end_fragment = 0;
};

// Finds "key:" and parses at most the next 10 characters. std::stoull stops at the first
// non-digit, so "EndHTML:123\r\n" gives 123, and a key with no digits after it throws.
std::optional<size_t> HeaderNumber(const std::string& text, const std::string& key) {
  size_t at = text.find(key + ":");
  if (at == std::string::npos) return std::nullopt;
  return static_cast<size_t>(std::stoull(text.substr(at + key.size() + 1, 10)));
}

// Checks the offsets against the text and returns them.
CfHtml ParseCfHtml(const std::string& text) {
  CfHtml h;
  auto sh = HeaderNumber(text, "StartHTML");
  auto eh = HeaderNumber(text, "EndHTML");
  auto sf = HeaderNumber(text, "StartFragment");
  auto ef = HeaderNumber(text, "EndFragment");
  EXPECT_TRUE(sh && eh && sf && ef) << text;
  // Returning early keeps the substr checks below from running on offsets that were never read.
  if (!(sh && eh && sf && ef)) return h;
  h = {*sh, *eh, *sf, *ef};
  EXPECT_LE(h.start_html, h.start_fragment);
  EXPECT_LE(h.start_fragment, h.end_fragment);
  EXPECT_LE(h.end_fragment, h.end_html);
  // EndHTML must count every byte of the text, so a header that miscounts even its own digits
  // fails here.
  EXPECT_EQ(h.end_html, text.size());
  EXPECT_EQ(text.compare(h.start_html, 6, "<html>"), 0) << text;
  // "<!--StartFragment-->" is 20 characters long, so the fragment must begin right after the
  // marker; the end marker is 18 characters and follows EndFragment directly.
  EXPECT_EQ(text.substr(h.start_fragment - 20, 20), "<!--StartFragment-->");
  EXPECT_EQ(text.substr(h.end_fragment, 18), "<!--EndFragment-->");
  EXPECT_EQ(text.substr(h.end_html - 9), "</html>\r\n");
  return h;
}

// Keeps the clipboard open for as long as the reader lives, so several formats can be read from
// one opening.
class ClipboardReader {
 public:
  explicit ClipboardReader(HWND owner) : open_(owner) {}
  bool ok() const { return static_cast<bool>(open_); }
  std::optional<std::string> Bytes(UINT format) {
    HANDLE h = GetClipboardData(format);
    if (!h) return std::nullopt;
    GlobalLock lock(h);
    if (!lock.get()) return std::nullopt;
    // The size is that of the whole global block, which can be larger than the data in it; callers
    // that want text cut it at the first zero (see the HTML read below).
    return std::string(static_cast<const char*>(lock.get()), lock.size());
  }

 private:
  OpenClipboardScope open_;
};

class ImageCopyTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(SUCCEEDED(OleInitialize(nullptr))); }
  static void TearDownTestSuite() { OleUninitialize(); }

  void SetUp() override {
    // The process id in the folder name keeps runs that go at the same time from sharing a folder.
    dir_ = fs::temp_directory_path() / ("mv-image-copy-" + std::to_string(GetCurrentProcessId()));
    fs::create_directories(dir_);
    // A message-only STATIC window serves as clipboard owner, with nothing shown.
    owner_.reset(CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                 nullptr, nullptr));
    ASSERT_TRUE(owner_);
  }
  void TearDown() override {
    std::error_code ec;
    // The error_code overload keeps a folder that cannot be removed from throwing out of TearDown.
    fs::remove_all(dir_, ec);
  }

  // Writes bytes under dir_ with a UTF-8 name; returns the GBK path.
  std::string Write(const std::string& name_utf8, const std::string& bytes) {
    // The name goes through UTF-16 so non-ASCII names land on disk as themselves; the returned
    // path is converted for the functions under test.
    fs::path p = dir_ / fs::path(Utf8ToUtf16(name_utf8));
    std::ofstream(p, std::ios::binary) << bytes;
    return Gbk(p.wstring());
  }

  fs::path dir_;
  UniqueHwnd owner_;
};

TEST(ImagePageTest, TemplateWithThePathVerbatimAtOffset93) {
  const std::string path = "C:\\A&B\\" + G("图片") + "\\15585.PNG";
  std::string page = ImagePage(path);
  // The template around the path is 136 bytes: 93 before it and 43 after it. The path is inserted
  // unescaped, so its '&' stays as it is.
  EXPECT_EQ(page.size(), 150 - 14 + path.size());
  EXPECT_EQ(page.substr(93, path.size()), path);
  EXPECT_EQ(page.substr(0, 93),
            "<!DOCTYPE html>\r\n<html>\r\n<head>\r\n<title>Copy Gif Image</title>\r\n</head>\r\n"
            "\r\n<body>\r\n<img src=\"");
  EXPECT_EQ(page.substr(93 + path.size()),
            "\"  alt=\"\" id=\"img\" />\r\n</body>\r\n\r\n</html>\r\n");
  EXPECT_EQ(ImagePage("").size(), 136u);
}

TEST(HtmlClipboardTextTest, OffsetsPointAtTheHtmlAndTheFragment) {
  for (std::string fragment : {std::string(), std::string("<img src=\"x\" />"),
                               std::string(2000, 'a') + "\xE5\x9B\xBE"}) {
    SCOPED_TRACE(fragment.size());
    std::string text = HtmlClipboardText(fragment);
    CfHtml h = ParseCfHtml(text);
    EXPECT_EQ(text.substr(h.start_fragment, h.end_fragment - h.start_fragment), fragment);
    // rfind at position 0 tests that the text starts with the version line.
    EXPECT_EQ(text.rfind("Version:0.9\r\n", 0), 0u);
  }
}

TEST(ImageElementHtmlTest, UsesUtf8AndEscapesHtmlSpecials) {
  EXPECT_EQ(ImageElementHtml("C:\\p\\1.PNG"), "<img src=\"C:\\p\\1.PNG\"  alt=\"\" id=\"img\" />");
  // The '&' of "&amp;" is escaped again, and the non-ASCII name appears as UTF-8 bytes.
  EXPECT_EQ(ImageElementHtml("C:\\a&amp;b\\" + G("图") + ".GIF"),
            "<img src=\"C:\\a&amp;amp;b\\\xE5\x9B\xBE.GIF\"  alt=\"\" id=\"img\" />");
}

TEST_F(ImageCopyTest, DibHasThePicturesSizeAndColours) {
  std::string path = Write("five.bmp", MakeBmp(5, 3));
  std::string dib = DibFromImageFile(path);
  // 5 pixels of 3 bytes make 15 bytes, padded to a 16-byte row; 3 rows make 48, which also matches
  // biSizeImage.
  ASSERT_EQ(dib.size(), sizeof(BITMAPINFOHEADER) + 16u * 3u);
  BITMAPINFOHEADER h;
  std::memcpy(&h, dib.data(), sizeof h);
  EXPECT_EQ(h.biWidth, 5);
  EXPECT_EQ(h.biHeight, 3);
  EXPECT_EQ(h.biBitCount, 24);
  EXPECT_EQ(h.biCompression, static_cast<DWORD>(BI_RGB));
  EXPECT_EQ(h.biSizeImage, 48u);
  // Top row (y = 0) is the last row of a bottom-up DIB; pixel x = 4 there.
  const auto* top = reinterpret_cast<const unsigned char*>(dib.data()) + sizeof h + 2 * 16;
  // Pixel 4 starts at byte 12 of the row, and DIB pixels are stored in blue, green, red order.
  EXPECT_EQ(top[4 * 3 + 0], 200);
  EXPECT_EQ(top[4 * 3 + 1], 0);
  EXPECT_EQ(top[4 * 3 + 2], 160);
  const auto* bottom = reinterpret_cast<const unsigned char*>(dib.data()) + sizeof h;
  EXPECT_EQ(bottom[1], 120);  // y = 2

  // A file that is not a picture, a missing file and an empty path all give an empty string rather
  // than a failure.
  EXPECT_EQ(DibFromImageFile(Write("junk.png", "not a picture at all")), "");
  EXPECT_EQ(DibFromImageFile(Gbk((dir_ / "missing.png").wstring())), "");
  EXPECT_EQ(DibFromImageFile(""), "");
}

TEST_F(ImageCopyTest, WithoutAnEngineTheClipboardCarriesTheElementAndTheDib) {
  struct Case {
    const char* name_utf8;
    std::string bytes;
    LONG width, height;  // 0: no picture
  };
  const Case cases[] = {
      {"seven.bmp", MakeBmp(7, 4), 7, 4},
      {"red.gif", MakeGif(), 1, 1},
      {"图片 & 名.bmp", MakeBmp(2, 2), 2, 2},
      {"broken.png", "\x89PNG not really", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name_utf8);
    std::string path = Write(c.name_utf8, c.bytes);
    ASSERT_TRUE(CopyImageToClipboard(owner_.get(), path).copied);
    // The reader is declared inside each iteration, so the clipboard is closed again before the
    // next copy opens it.
    ClipboardReader clip(owner_.get());
    ASSERT_TRUE(clip.ok());
    std::optional<std::string> html = clip.Bytes(RegisterClipboardFormatW(L"HTML Format"));
    ASSERT_TRUE(html);
    // The HTML is cut at the terminating zero so that ParseCfHtml's EndHTML check measures the
    // text and not the block.
    std::string text(html->c_str());  // up to the terminating zero
    CfHtml h = ParseCfHtml(text);
    EXPECT_EQ(text.substr(h.start_fragment, h.end_fragment - h.start_fragment),
              ImageElementHtml(path));
    std::optional<std::string> dib = clip.Bytes(CF_DIB);
    // A file that cannot be read as a picture still puts the element on the clipboard, but no DIB.
    if (c.width == 0) {
      EXPECT_FALSE(dib);
      continue;
    }
    ASSERT_TRUE(dib);
    BITMAPINFOHEADER bih;
    ASSERT_GE(dib->size(), sizeof bih);
    std::memcpy(&bih, dib->data(), sizeof bih);
    EXPECT_EQ(bih.biWidth, c.width);
    EXPECT_EQ(bih.biHeight, c.height);
    // Rows are padded to 4 bytes: width 7 gives (21 + 3) & ~3 = 24, width 1 gives 4, and width 2
    // gives 8.
    size_t stride = (static_cast<size_t>(c.width) * 3 + 3) & ~size_t{3};
    EXPECT_GE(dib->size(), sizeof bih + stride * static_cast<size_t>(c.height));
    EXPECT_TRUE(GetClipboardData(CF_ENHMETAFILE)) << "editors that paste only metafiles";
  }
}

TEST(MetafileFromDibTest, DrawsWholeDibsAndRefusesDamagedOnes) {
  // Both a bottom-up (positive) and a top-down (negative) height must work.
  for (LONG height : {3, -3}) {
    HENHMETAFILE metafile = MetafileFromDib(MakeDib(5, height));
    ASSERT_TRUE(metafile);
    ENHMETAHEADER header{};
    ASSERT_TRUE(GetEnhMetaFileHeader(metafile, sizeof header, &header));
    // Hundredths of a millimetre at 96 dots per inch.
    EXPECT_NEAR(header.rclFrame.right - header.rclFrame.left, 132, 2);
    EXPECT_NEAR(header.rclFrame.bottom - header.rclFrame.top, 79, 2);
    DeleteEnhMetaFile(metafile);
  }
  std::string huge_header = MakeDib(5, 3);
  huge_header[0] = '\x7f';  // biSize past the end
  std::string no_planes = MakeDib(5, 3);
  // biPlanes sits at offset 12 of BITMAPINFOHEADER, after biSize, biWidth and biHeight.
  no_planes[12] = 0;
  const std::string damaged[] = {
      "", "short", MakeDib(5, 3, 1), MakeDib(0, 3), MakeDib(5, 0), MakeDib(-5, 3),
      MakeDib(40000, 1), huge_header, no_planes,
  };
  // Each damaged input must give no metafile at all rather than a partial one.
  for (const std::string& dib : damaged) {
    SCOPED_TRACE(dib.size());
    EXPECT_EQ(MetafileFromDib(dib), nullptr);
  }
}

TEST_F(ImageCopyTest, AMissingFileStillGivesTheElement) {
  std::string path = Gbk((dir_ / "gone.PNG").wstring());
  ASSERT_TRUE(CopyImageToClipboard(owner_.get(), path).copied);
  ClipboardReader clip(owner_.get());
  ASSERT_TRUE(clip.ok());
  std::optional<std::string> html = clip.Bytes(RegisterClipboardFormatW(L"HTML Format"));
  ASSERT_TRUE(html);
  // A search for the element is enough here, since the CF_HTML layout is checked in full by the
  // tests above.
  EXPECT_NE(html->find(ImageElementHtml(path)), std::string::npos);
  EXPECT_FALSE(clip.Bytes(CF_DIB));
}

}  // namespace
}  // namespace mv

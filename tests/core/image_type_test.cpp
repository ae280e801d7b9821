/*
 * Tests image-type detection. ImageTypeOfHead names a type from the first 16 bytes of a byte
 * string, or returns an empty string when no signature matches. DetectImageType does the same for
 * a file named by a GBK path and can take a hook that is called as bytes are read. Head turns a
 * short hex prefix into a full 16-byte head, so each table row only has to give the bytes that
 * matter. The fixture writes test files into a temporary folder made for each test and deletes it
 * afterwards.
 */
#include "core/image_type.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "core/file_io.h"
#include "core/text.h"

namespace mv {
namespace {

namespace fs = std::filesystem;

// 16 bytes: the given hexadecimal digits, then filler bytes 0x77 ('w').
std::string Head(std::string_view hex) {
  std::string out;
  // Reads two hex digits per byte, and `i + 1 < hex.size()` drops an odd last digit. For example,
  // "FFD8FF" gives three bytes, and resize then adds 13 filler bytes.
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    out += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
  }
  // resize both pads and cuts, so hex longer than 32 digits loses everything past the 16th byte.
  out.resize(16, '\x77');
  return out;
}

TEST(ImageType, HexTextIsTwoUpperCaseDigitsPerByte) {
  // The explicit length 4 keeps the leading NUL, which a plain literal would end the string on.
  EXPECT_EQ(HexText(std::string("\x00\x0A\xFF\x7f", 4)), "000AFF7F");
  EXPECT_EQ(HexText(""), "");
}

TEST(ImageType, SignatureTable) {
  struct Case {
    const char* hex;
    const char* type;
  } cases[] = {
      {"FFD8FF", "JPEG"},
      {"FFD8FFE000104A464946000101000001", "JPEG"},
      {"FFD8FE", ""},
      {"89504E470D0A1A0A0000000D49484452", "PNG"},
      {"89504E470D0A1A0A0000000E49484452", ""},  // first chunk not 13 bytes long
      {"89504E470D0A1A0A", ""},                  // signature alone
      {"47494638", "GIF"},
      {"474946383761", "GIF"},
      {"474946383961", "GIF"},
      {"47494637", ""},
      {"49492A00", "TIFF"},
      {"4D4D002A", "TIFF"},
      {"49492A01", ""},
      {"424D", "BMP"},
      {"0A", "PCX"},
      {"0AFFFFFF", "PCX"},
      {"3C", "SVG"},
      {"3C3F786D6C", "SVG"},    // <?xml
      {"3C68746D6C3E", "SVG"},  // <html>
      {"38425053000100000000000000", "PSD"},
      {"38425053000200000000000000", ""},  // version 2
      {"38425053000100000000000001", ""},  // first channel-count byte not 0
      {"465753", "SWF"},
      {"435753", ""},  // compressed SWF is not in the table
      {"D7CDC69A0000", "WMF"},
      {"D7CDC69A0100", ""},
      {"01000000", "EMF"},
      {"01000001", ""},
      {"C5D0D3C6", "EPS"},
      {"0000020000", "TGA"},  // before CUR
      {"0000100000", "TGA"},
      {"00000100", "ICO"},
      {"0000020001", "CUR"},
      {"00000200FF", "CUR"},
      {"0000100001", ""},
      {"52494646", "ANI"},
      {"524946462400000057454250", "ANI"},  // any RIFF, a WebP too
      {"464F524D", "IFF"},
      {"00000000000000000000000000000000", ""},
      {"", ""},  // all filler
  };
  for (const Case& c : cases) {
    // When a row fails, the trace shows its hex prefix, which is the only thing that tells the
    // rows apart.
    SCOPED_TRACE(c.hex);
    EXPECT_EQ(ImageTypeOfHead(Head(c.hex)), c.type);
  }
}

TEST(ImageType, OnlyTheFirstSixteenBytesCount) {
  // A match needs a full 16-byte head: 15 bytes with a valid signature give "", extra bytes after
  // 16 are ignored, and a signature starting at offset 16 is never seen.
  EXPECT_EQ(ImageTypeOfHead(""), "");
  EXPECT_EQ(ImageTypeOfHead(Head("FFD8FF").substr(0, 15)), "");
  EXPECT_EQ(ImageTypeOfHead(Head("FFD8FF") + "anything after"), "JPEG");
  EXPECT_EQ(ImageTypeOfHead(std::string(16, '\x77') + Head("FFD8FF")), "");
}

class ImageTypeFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The folder name includes the random seed and the test name, so each test gets its own
    // folder.
    dir_ = fs::temp_directory_path() /
           ("mv_image_type_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
            "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears anything left by an earlier run that stopped before TearDown.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Builds the GBK path the API takes, then writes the bytes in binary through the native form of
  // that path, and returns the GBK path.
  std::string Put(const char* utf8_name, const std::string& bytes) {
    std::string path = NativePathToGbk(dir_) + "/" + Utf8ToGbk(utf8_name);
    std::ofstream(GbkToNativePath(path), std::ios::binary) << bytes;
    return path;
  }

  fs::path dir_;
};

// The file's content decides the type, not its extension. A missing file, a folder, an empty path
// and a file shorter than 16 bytes all give "".
TEST_F(ImageTypeFileTest, Files) {
  struct Case {
    const char* name;
    std::string path;
    const char* type;
  } cases[] = {
      {"a JPEG named .png", Put("photo.png", Head("FFD8FFE0") + std::string(5000, 'x')), "JPEG"},
      {"exactly 16 bytes", Put("a.bmp", Head("424D")), "BMP"},
      {"valid image of 15 bytes", Put("short.jpg", Head("FFD8FF").substr(0, 15)), ""},
      {"empty file", Put("empty.gif", ""), ""},
      {"Chinese name", Put("图片 1.gif", Head("474946383961")), "GIF"},
      {"missing file", NativePathToGbk(dir_ / "missing.png"), ""},
      {"a folder", NativePathToGbk(dir_), ""},
      {"empty path", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(DetectImageType(c.path), c.type);
  }
}

// The hook runs 16 times for a full head, and not at all for a 5-byte file.
TEST_F(ImageTypeFileTest, RunsTheHookOncePerByte) {
  int calls = 0;
  auto count = [&calls] { ++calls; };
  EXPECT_EQ(DetectImageType(Put("a.png", Head("89504E470D0A1A0A0000000D49484452")), count), "PNG");
  EXPECT_EQ(calls, 16);
  calls = 0;
  EXPECT_EQ(DetectImageType(Put("b.png", "short"), count), "");
  EXPECT_EQ(calls, 0);
}

}  // namespace
}  // namespace mv

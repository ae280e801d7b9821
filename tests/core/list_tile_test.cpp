/*
 * Tests the list tile images. ListTilePng and ListTileBmp encode a tile 10 pixels wide and two
 * rows high for a font size and an optional DPI, and ListTileLineColours gives the colour of each
 * pixel line. Two small decoders check the structure of each format and return pixel rows top to
 * bottom, so both formats are compared against the same expected stripes from Expected. Font sizes
 * without a row height produce empty output.
 */
#include "core/list_tile.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

namespace mv {
namespace {

// PNG stores chunk lengths and CRCs big-endian.
std::uint32_t BigEndian32(const std::string& s, size_t at) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(s[at])) << 24 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + 1])) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + 2])) << 8 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + 3]));
}

// Builds the value from the highest byte down, so bytes 01 02 with bytes = 2 give 0x0201, as BMP
// header fields are stored.
std::uint32_t LittleEndian(const std::string& s, size_t at, int bytes) {
  std::uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) {
    v = v << 8 | static_cast<unsigned char>(s[at + static_cast<size_t>(i)]);
  }
  return v;
}

struct Image {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::vector<Rgb>> rows;  // top to bottom
};

// A reader for exactly the PNGs the tile is: checks every chunk's CRC, 8-bit RGB, no
// interlace, and undoes filter type 0 only.
Image DecodePng(const std::string& png) {
  Image image;
  EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1A\n", 8));
  std::string idat;
  size_t at = 8;
  bool ended = false;
  // Each chunk needs 12 bytes besides its data: length, type and CRC.
  while (at + 12 <= png.size() && !ended) {
    std::uint32_t length = BigEndian32(png, at);
    std::string type = png.substr(at + 4, 4);
    std::string data = png.substr(at + 8, length);
    // The CRC covers the type and the data but not the length field.
    std::string body = png.substr(at + 4, 4 + length);
    EXPECT_EQ(BigEndian32(png, at + 8 + length),
              crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size())))
        << type;
    if (type == "IHDR") {
      image.width = BigEndian32(data, 0);
      image.height = BigEndian32(data, 4);
      EXPECT_EQ(data.substr(8), std::string("\x08\x02\x00\x00\x00", 5));
    } else if (type == "IDAT") {
      idat += data;
    } else if (type == "IEND") {
      ended = true;
    }
    at += 12 + length;
  }
  EXPECT_TRUE(ended);
  // The last chunk must end exactly at the end of the file, so no bytes may follow IEND.
  EXPECT_EQ(at, png.size());
  // One filter byte plus three bytes per pixel; a width of 10 gives 31 bytes per line.
  const size_t stride = 1 + 3 * image.width;
  std::string raw(stride * image.height, '\0');
  uLongf raw_size = static_cast<uLongf>(raw.size());
  // The buffer has exactly the expected size, and raw_size is then checked, so image data that is
  // too short or too long fails.
  EXPECT_EQ(
      uncompress(reinterpret_cast<Bytef*>(raw.data()), &raw_size,
                 reinterpret_cast<const Bytef*>(idat.data()), static_cast<uLong>(idat.size())),
      Z_OK);
  EXPECT_EQ(raw_size, raw.size());
  for (size_t y = 0; y < image.height; ++y) {
    // Each line must use filter 0, because no other filter is undone here.
    EXPECT_EQ(raw[y * stride], '\0') << "filter of line " << y;
    std::vector<Rgb> row;
    for (size_t x = 0; x < image.width; ++x) {
      size_t p = y * stride + 1 + 3 * x;
      row.push_back({static_cast<std::uint8_t>(raw[p]), static_cast<std::uint8_t>(raw[p + 1]),
                     static_cast<std::uint8_t>(raw[p + 2])});
    }
    image.rows.push_back(row);
  }
  return image;
}

Image DecodeBmp(const std::string& bmp) {
  Image image;
  EXPECT_EQ(bmp.substr(0, 2), "BM");
  // The size stored in the header must equal the real file length.
  EXPECT_EQ(LittleEndian(bmp, 2, 4), bmp.size());
  const std::uint32_t offset = LittleEndian(bmp, 10, 4);
  image.width = LittleEndian(bmp, 18, 4);
  image.height = LittleEndian(bmp, 22, 4);
  // 24 bits per pixel, and no compression at offset 30.
  EXPECT_EQ(LittleEndian(bmp, 28, 2), 24u);
  EXPECT_EQ(LittleEndian(bmp, 30, 4), 0u);
  // BMP lines are padded to a multiple of 4 bytes, so a width of 10 takes 30 bytes padded to 32.
  const size_t stride = (image.width * 3 + 3) / 4 * 4;
  EXPECT_EQ(bmp.size(), offset + stride * image.height);
  image.rows.resize(image.height);
  for (size_t line = 0; line < image.height; ++line) {
    size_t y = image.height - 1 - line;  // bottom-up
    for (size_t x = 0; x < image.width; ++x) {
      size_t p = offset + line * stride + 3 * x;
      // Pixels are stored blue, green, red, and are swapped here into Rgb order.
      image.rows[y].push_back({static_cast<std::uint8_t>(bmp[p + 2]),
                               static_cast<std::uint8_t>(bmp[p + 1]),
                               static_cast<std::uint8_t>(bmp[p])});
    }
  }
  return image;
}

// Expected line colour, straight from the stripe description.
Rgb Expected(int h, int y) {
  if (y < h) return {0xFE, 0xEE, 0xE9};
  if (y == h || y == 2 * h - 1) return {0xF1, 0x59, 0x2A};
  return {0xFF, 0xFF, 0xFF};
}

TEST(ListTile, PixelsPerFontSize) {
  // Font sizes paired by index with their row heights at the default DPI; each tile is 2h lines
  // high.
  const int sizes[] = {6, 8, 10, 12, 14, 16, 18, 20};
  const int heights[] = {12, 15, 17, 20, 23, 25, 28, 31};
  for (int i = 0; i < 8; ++i) {
    SCOPED_TRACE(testing::Message() << "font size " << sizes[i]);
    const int h = heights[i];
    for (const Image& image :
         {DecodePng(ListTilePng(sizes[i])), DecodeBmp(ListTileBmp(sizes[i]))}) {
      ASSERT_EQ(image.width, 10u);
      ASSERT_EQ(image.height, static_cast<std::uint32_t>(2 * h));
      ASSERT_EQ(image.rows.size(), static_cast<size_t>(2 * h));
      for (int y = 0; y < 2 * h; ++y) {
        for (const Rgb& pixel : image.rows[static_cast<size_t>(y)]) {
          ASSERT_EQ(pixel, Expected(h, y)) << "line " << y;
        }
      }
    }
  }
}

TEST(ListTile, TwoScaledRowsHigh) {
  struct Case {
    int font_size, dpi, row_height;
  } cases[] = {{14, 144, 35}, {12, 192, 40}, {6, 120, 15}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.font_size << " pt at " << c.dpi);
    Image image = DecodePng(ListTilePng(c.font_size, c.dpi));
    ASSERT_EQ(image.height, static_cast<std::uint32_t>(2 * c.row_height));
    for (int y = 0; y < 2 * c.row_height; ++y) {
      ASSERT_EQ(image.rows[static_cast<size_t>(y)][0], Expected(c.row_height, y)) << y;
    }
  }
}

TEST(ListTile, StripeBoundariesAtTwelvePoints) {
  // 12 points has row height 20 in the table above, so there are 40 lines.
  std::vector<Rgb> lines = ListTileLineColours(20);
  ASSERT_EQ(lines.size(), 40u);
  EXPECT_EQ(lines[0], kTileCream);
  EXPECT_EQ(lines[19], kTileCream);
  EXPECT_EQ(lines[20], kTileOrange);
  EXPECT_EQ(lines[21], kTileWhite);
  EXPECT_EQ(lines[38], kTileWhite);
  EXPECT_EQ(lines[39], kTileOrange);
}

TEST(ListTile, NoTileWithoutARowHeight) {
  // Sizes missing from the height table, including zero and negative sizes, give no image in
  // either format.
  for (int size : {0, 7, 9, 22, -6}) {
    SCOPED_TRACE(size);
    EXPECT_EQ(ListTilePng(size), "");
    EXPECT_EQ(ListTileBmp(size), "");
  }
  EXPECT_TRUE(ListTileLineColours(0).empty());
}

}  // namespace
}  // namespace mv

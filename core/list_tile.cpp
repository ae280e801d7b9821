/*
 * Builds the list tile's pixels as one colour per line and writes them, in memory, as a complete
 * PNG or BMP file, using zlib for compression and checksums. ListTilePng filters the lines,
 * deflates them and wraps them in IHDR, IDAT and IEND chunks. ListTileBmp writes the same lines
 * bottom-up after its two headers. Both return an empty string when the font size has no row
 * height.
 */
#include "core/list_tile.h"

#include <zlib.h>

#include <optional>

#include "core/geometry.h"

namespace mv {
namespace {

void PutBigEndian32(std::string& out, std::uint32_t v) {
  out += static_cast<char>(v >> 24);
  out += static_cast<char>((v >> 16) & 0xFF);
  out += static_cast<char>((v >> 8) & 0xFF);
  out += static_cast<char>(v & 0xFF);
}

// Least significant byte first, and only the low `bytes` bytes: 2 for the BMP's 16-bit fields, 4
// for the rest.
void PutLittleEndian(std::string& out, std::uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// The length counts only the data, but the CRC covers the four type bytes and the data, hence the
// separate body string.
void PutChunk(std::string& png, const char* type, const std::string& data) {
  std::string body = std::string(type, 4) + data;
  PutBigEndian32(png, static_cast<std::uint32_t>(data.size()));
  png += body;
  uLong crc =
      crc32(0L, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()));
  PutBigEndian32(png, static_cast<std::uint32_t>(crc));
}

// Scanlines with filter type 0 (none) in front of each, as PNG's image data wants them.
std::string PngScanlines(const std::vector<Rgb>& lines) {
  // Each line is 1 filter byte plus 10 pixels of 3 bytes, 31 bytes in all, so a row height of 3
  // gives 6 lines and 186 bytes.
  std::string raw;
  for (const Rgb& colour : lines) {
    raw += '\0';
    for (int x = 0; x < kListTileWidth; ++x) {
      raw += static_cast<char>(colour.r);
      raw += static_cast<char>(colour.g);
      raw += static_cast<char>(colour.b);
    }
  }
  return raw;
}

// An empty result is the failure signal that ListTilePng checks. On success the buffer, sized by
// compressBound for the worst case, is cut to what compress2 wrote.
std::string Deflate(const std::string& raw) {
  uLongf size = compressBound(static_cast<uLong>(raw.size()));
  std::string out(size, '\0');
  if (compress2(reinterpret_cast<Bytef*>(out.data()), &size,
                reinterpret_cast<const Bytef*>(raw.data()), static_cast<uLong>(raw.size()),
                Z_BEST_COMPRESSION) != Z_OK) {
    return std::string();
  }
  out.resize(size);
  return out;
}

}  // namespace

std::vector<Rgb> ListTileLineColours(int row_height) {
  std::vector<Rgb> lines;
  if (row_height < 1) return lines;
  const int h = row_height;
  for (int y = 0; y < 2 * h; ++y) {
    if (y < h) {
      lines.push_back(kTileCream);
    } else if (y == h || y == 2 * h - 1) {
      lines.push_back(kTileOrange);
    } else {
      lines.push_back(kTileWhite);
    }
  }
  return lines;
}

std::string ListTilePng(int font_size, int dpi) {
  std::optional<int> row = ListRowHeight(font_size, dpi);
  if (!row) return std::string();
  std::vector<Rgb> lines = ListTileLineColours(*row);
  std::string idat = Deflate(PngScanlines(lines));
  if (idat.empty()) return std::string();

  std::string ihdr;
  PutBigEndian32(ihdr, kListTileWidth);
  PutBigEndian32(ihdr, static_cast<std::uint32_t>(lines.size()));
  ihdr += '\x08';                // bit depth
  ihdr += '\x02';                // colour type: RGB
  ihdr += std::string(3, '\0');  // deflate, adaptive filtering, no interlace

  std::string png = "\x89PNG\r\n\x1A\n";
  PutChunk(png, "IHDR", ihdr);
  PutChunk(png, "IDAT", idat);
  PutChunk(png, "IEND", std::string());
  return png;
}

std::string ListTileBmp(int font_size, int dpi) {
  std::optional<int> row = ListRowHeight(font_size, dpi);
  if (!row) return std::string();
  std::vector<Rgb> lines = ListTileLineColours(*row);
  constexpr std::uint32_t kHeaders = 14 + 40;
  // Each BMP pixel line is padded to a multiple of 4 bytes: 10 pixels x 3 = 30 bytes, rounded up
  // to 32.
  constexpr std::uint32_t kStride = (kListTileWidth * 3 + 3) / 4 * 4;
  const auto height = static_cast<std::uint32_t>(lines.size());
  const std::uint32_t image_size = kStride * height;

  std::string bmp = "BM";
  PutLittleEndian(bmp, kHeaders + image_size, 4);
  PutLittleEndian(bmp, 0, 4);         // reserved
  PutLittleEndian(bmp, kHeaders, 4);  // offset of the pixels
  PutLittleEndian(bmp, 40, 4);        // BITMAPINFOHEADER
  PutLittleEndian(bmp, kListTileWidth, 4);
  PutLittleEndian(bmp, height, 4);  // positive: bottom-up
  PutLittleEndian(bmp, 1, 2);       // planes
  PutLittleEndian(bmp, 24, 2);      // bits per pixel
  PutLittleEndian(bmp, 0, 4);       // BI_RGB
  PutLittleEndian(bmp, image_size, 4);
  PutLittleEndian(bmp, 2835, 4);  // 72 dpi
  PutLittleEndian(bmp, 2835, 4);
  PutLittleEndian(bmp, 0, 4);
  PutLittleEndian(bmp, 0, 4);
  // The lines are written in reverse because the positive height makes the file bottom-up. Pixels
  // go in blue, green, red order, then zeros pad the line to the stride.
  for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
    std::string line;
    for (int x = 0; x < kListTileWidth; ++x) {
      line += static_cast<char>(it->b);
      line += static_cast<char>(it->g);
      line += static_cast<char>(it->r);
    }
    line.resize(kStride, '\0');
    bmp += line;
  }
  return bmp;
}

}  // namespace mv

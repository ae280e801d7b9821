// Pictures made in memory for the image copy tests.
#pragma once

#include <windows.h>

#include <cstring>
#include <string>

namespace mv::test {

// A packed 24-bit DIB; pixel (x, y) counted from the top has colour (r = 40 * x, g = 60 * y,
// b = 200). A negative height makes it top-down; bits_short cuts that many bytes off the end.
inline std::string MakeDib(LONG width, LONG height, size_t bits_short = 0) {
  const size_t stride = (static_cast<size_t>(width > 0 ? width : 0) * 3 + 3) & ~size_t{3};
  const size_t rows = static_cast<size_t>(height < 0 ? -height : height);
  BITMAPINFOHEADER info{};
  info.biSize = sizeof info;
  info.biWidth = width;
  info.biHeight = height;
  info.biPlanes = 1;
  info.biBitCount = 24;
  info.biCompression = BI_RGB;
  info.biSizeImage = static_cast<DWORD>(stride * rows);
  std::string dib(sizeof info + stride * rows, '\0');
  std::memcpy(dib.data(), &info, sizeof info);
  for (size_t row = 0; row < rows; ++row) {
    const size_t y = height > 0 ? rows - 1 - row : row;
    char* pixel = dib.data() + sizeof info + row * stride;
    for (LONG x = 0; x < width; ++x, pixel += 3) {
      pixel[0] = static_cast<char>(200);
      pixel[1] = static_cast<char>(60 * y);
      pixel[2] = static_cast<char>(40 * x);
    }
  }
  dib.resize(dib.size() - bits_short);
  return dib;
}

// The same picture as a BMP file.
inline std::string MakeBmp(LONG width, LONG height) {
  std::string dib = MakeDib(width, height);
  BITMAPFILEHEADER file{};
  file.bfType = 0x4D42;
  file.bfOffBits = sizeof file + sizeof(BITMAPINFOHEADER);
  file.bfSize = static_cast<DWORD>(sizeof file + dib.size());
  std::string out(sizeof file, '\0');
  std::memcpy(out.data(), &file, sizeof file);
  return out + dib;
}

}  // namespace mv::test

// The striped background tile of the phrase list: 10 pixels wide and two rows high, each of
// its pixel lines one colour. Tiled down the list, the first of every two rows lies on a pale
// cream band and the second on white between two orange lines:
//   lines 0 .. h-1      #FEEEE9
//   line  h             #F1592A
//   lines h+1 .. 2h-2   #FFFFFF
//   line  2h-1          #F1592A
// where h is the row height for the list's font size (ListRowHeight in core/geometry.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/geometry.h"

namespace mv {

inline constexpr int kListTileWidth = 10;

struct Rgb {
  std::uint8_t r = 0;
  std::uint8_t g = 0;
  std::uint8_t b = 0;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};

inline constexpr Rgb kTileCream = {254, 238, 233};
inline constexpr Rgb kTileOrange = {241, 89, 42};
inline constexpr Rgb kTileWhite = {255, 255, 255};

// The colour of each pixel line from the top, 2 x row_height lines; empty for a row height
// below 1.
std::vector<Rgb> ListTileLineColours(int row_height);

// The tile for a font size on a display at `dpi` (two rows of its scaled height) as the
// bytes of a PNG file (8-bit RGB), as written to the tile file "tarnel.tn"; empty when the
// font size has no row height.
std::string ListTilePng(int font_size, int dpi = kDesignDpi);

// The same pixels as a 24-bit BMP file, for where a bitmap is wanted instead.
std::string ListTileBmp(int font_size, int dpi = kDesignDpi);

}  // namespace mv

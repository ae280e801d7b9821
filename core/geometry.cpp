/*
 * Computes where the bar, the phrase list and the picture panel go, using arithmetic on screen and
 * window numbers only; the window code applies the results. Positions are worked out in double and
 * cut to whole pixels by TruncateToPixel, and sizes also pass through Size, which keeps them at 0
 * or more. Design values given for 96 DPI go through ScaleForDpi before use. LayoutPhraseList runs
 * its placement steps in a fixed order, and each step reads the window the previous step left.
 */
#include "core/geometry.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "core/text.h"

namespace mv {
namespace {

// A size as Windows applies it: never negative.
int Size(double value) {
  // For example, -3.7 cuts to -3 and then becomes 0.
  int pixels = TruncateToPixel(value);
  return pixels < 0 ? 0 : pixels;
}

// Equal or nearly equal values do not count as exceeding, so a place exactly on an edge is kept.
bool Exceeds(double a, double b) { return a - b > kPositionEpsilon; }

}  // namespace

int TruncateToPixel(double value) {
  constexpr double kMax = std::numeric_limits<int>::max();
  constexpr double kMin = std::numeric_limits<int>::min();
  // The NaN test must come first: NaN fails both range tests, and casting NaN or an out-of-range
  // double to int is undefined.
  if (std::isnan(value)) return 0;
  if (value >= kMax) return std::numeric_limits<int>::max();
  if (value <= kMin) return std::numeric_limits<int>::min();
  return static_cast<int>(value);  // the cast cuts toward zero
}

int ScaleForDpi(int value, int dpi) {
  if (dpi < 1) dpi = kDesignDpi;
  // The 64-bit product keeps value * dpi from overflowing int before the division.
  const std::int64_t product = static_cast<std::int64_t>(value) * dpi;
  const std::int64_t half = kDesignDpi / 2;
  // Halves round away from zero. For example, 17 at 120 DPI gives 2040 + 48 = 2088, and 2088 / 96
  // = 21. Likewise -5 at 144 DPI gives -720 - 48 = -768, and -768 / 96 = -8, where the exact
  // result is -7.5.
  const std::int64_t scaled = (product >= 0 ? product + half : product - half) / kDesignDpi;
  // A large value times a high dpi can still pass the int range after the division, so the result
  // is clamped.
  return static_cast<int>(std::clamp<std::int64_t>(scaled, std::numeric_limits<int>::min(),
                                                   std::numeric_limits<int>::max()));
}

Rect ScaleForDpi(const Rect& design, int dpi) {
  return {ScaleForDpi(design.left, dpi), ScaleForDpi(design.top, dpi),
          ScaleForDpi(design.width, dpi), ScaleForDpi(design.height, dpi)};
}

// For example, a 301-pixel window in an area 1920 wide at left 0 gets left (1920 - 301) / 2 =
// 809.5, cut to 809.
Point CentreIn(const Rect& area, int width, int height) {
  return {TruncateToPixel(area.left + (static_cast<double>(area.width) - width) / 2.0),
          TruncateToPixel(area.top + (static_cast<double>(area.height) - height) / 2.0)};
}

Point BarCentredAtBottom(const BarStartInput& in) {
  double left = in.screen_width / 2.0 - in.bar_width / 2.0;
  double top = static_cast<double>(in.screen_height) - in.bar_client_height - in.bar_height;
  return {TruncateToPixel(left), TruncateToPixel(top)};
}

BarStartMoves PlaceBarAtStart(const BarStartInput& in) {
  BarStartMoves moves;
  // Only saved_top decides this case; a saved_left that is empty on its own still goes through
  // TextToNumber.
  if (in.saved_top.empty()) {
    moves.first = BarCentredAtBottom(in);
  } else {
    moves.first = {TruncateToPixel(TextToNumber(in.saved_left)),
                   TruncateToPixel(TextToNumber(in.saved_top))};
  }
  // Only a place beyond the right or bottom edge is corrected; negative ones are kept.
  const int right = std::max(in.screen_width, in.screens_right);
  const int bottom = std::max(in.screen_height, in.screens_bottom);
  if (Exceeds(moves.first.left, right) || Exceeds(moves.first.top, bottom)) {
    moves.second = BarCentredAtBottom(in);
  }
  return moves;
}

std::optional<int> ListRowHeight(int font_size, int dpi) {
  // The design's row heights at 96 DPI, one per font size.
  static constexpr struct {
    int font_size;
    int row_height;
  } kRows[] = {{6, 12}, {8, 15}, {10, 17}, {12, 20}, {14, 23}, {16, 25}, {18, 28}, {20, 31}};
  for (const auto& row : kRows) {
    // For example, font size 12 at 144 DPI scales its 20-pixel row to 30.
    if (row.font_size == font_size) return ScaleForDpi(row.row_height, dpi);
  }
  return std::nullopt;
}

// For example, step 2 gives 450; a step below -7 gives a negative width, which Size turns into 0.
int ListWindowWidth(int list_width_step) { return Size(list_width_step * 50.0 + 350.0); }

PhraseListLayout LayoutPhraseList(const PhraseListInput& in) {
  PhraseListLayout out;
  Rect& w = out.window;
  w.left = in.window.left;
  w.top = in.window.top;
  out.font_size = in.font_size;
  // The lambda returns a double, so later subtractions of frame and scroll bar sizes are done in
  // double precision.
  auto scaled = [&](int design) { return static_cast<double>(ScaleForDpi(design, in.dpi)); };
  const double screen_left = in.screen_left;
  const double screen_top = in.screen_top;
  const double screen_right = screen_left + in.screen_width;
  const double screen_bottom = screen_top + in.screen_height;
  const double scroll_bar = scaled(kScrollBarRoom);

  w.width = Size(scaled(ListWindowWidth(in.list_width_step)));
  out.list_width = Size(w.width - 2 * scaled(kListFrame));
  out.column_width = out.list_width;

  out.list_height = in.list_height;
  // With a known row height, the list is made tall enough to show every phrase without scrolling.
  if (std::optional<int> row = ListRowHeight(in.font_size, in.dpi)) {
    out.list_height = Size(static_cast<double>(in.phrase_count) * *row);
  }
  w.height = Size(out.list_height + 2 * scaled(kListFrame));

  // Below the bar in the upper half of the screen, above it in the lower half; exactly at
  // half the height the window stays where it is.
  const double half = screen_top + in.screen_height / 2.0;
  if (Exceeds(half, in.bar_top)) {
    w.left = in.bar_left;
    w.top = TruncateToPixel(static_cast<double>(in.bar_top) + in.bar_height);
  } else if (Exceeds(in.bar_top, half)) {
    w.left = in.bar_left;
    w.top = TruncateToPixel(static_cast<double>(in.bar_top) - w.height);
  }

  // Too tall above the bar: it ends where the bar begins, and the rows scroll.
  if (Exceeds(screen_top, w.top)) {
    w.top = in.screen_top;
    w.height = Size(in.bar_top - screen_top);
    out.list_height = Size(w.height - 2 * scaled(kListFrame));
    out.column_width = Size(out.list_width - scroll_bar);
  }
  // Past the bottom of the screen: below the bar, a margin short of the bottom, scrolling.
  if (Exceeds(static_cast<double>(w.top) + w.height, screen_bottom)) {
    w.left = in.bar_left;
    w.top = TruncateToPixel(static_cast<double>(in.bar_top) + in.bar_height);
    w.height = Size(screen_bottom - in.bar_top - in.bar_height - scaled(kListBottomMargin));
    out.list_height = Size(w.height - 2 * scaled(kListFrame));
    out.column_width = Size(out.list_width - scroll_bar);
  }

  // The left edge is clamped before the right edge. A window wider than the screen therefore ends
  // flush with the right edge and starts left of screen_left.
  if (Exceeds(screen_left, w.left)) w.left = in.screen_left;
  if (Exceeds(static_cast<double>(w.left) + w.width, screen_right)) {
    w.left = TruncateToPixel(screen_right - w.width);
  }
  return out;
}

Point PlacePicturePanel(const PicturePanelInput& in) {
  Point p{in.panel.left, in.panel.top};
  const double screen_right = static_cast<double>(in.screen_left) + in.screen_width;
  // d is negative when the bar's top lies above the screen's half height, and positive when it
  // lies below; within epsilon of the half, the panel stays where it is.
  const double d = in.bar_top - (in.screen_top + in.screen_height / 2.0);
  if (d < -kPositionEpsilon) {
    p.top = TruncateToPixel(static_cast<double>(in.bar_top) + in.bar_height);
    p.left = in.bar_left;
  } else if (d > kPositionEpsilon) {
    p.top = TruncateToPixel(static_cast<double>(in.bar_top) - in.panel.height);
    p.left = in.bar_left;
  }
  if (p.left < in.screen_left) p.left = in.screen_left;
  // Nothing moves the panel up or down to fit the screen.
  if (Exceeds(static_cast<double>(p.left) + in.panel.width, screen_right)) {
    p.left = TruncateToPixel(screen_right - in.panel.width);
  }
  return p;
}

std::optional<Point> PictureSlotPosition(int slot) {
  static constexpr Point kSlots[kPictureSlotCount] = {
      {3, 3},   {106, 2},   {209, 2},    //
      {3, 105}, {106, 105}, {209, 105},  //
      {3, 208}, {106, 208}, {209, 208},
  };
  // Slots are numbered 1 to 9 and map to indexes 0 to 8.
  if (slot < 1 || slot > kPictureSlotCount) return std::nullopt;
  return kSlots[slot - 1];
}

}  // namespace mv

#include "core/geometry.h"

#include <cmath>
#include <limits>

#include "core/text.h"

namespace mv {
namespace {

// A size as Windows applies it: never negative.
int Size(double value) {
  int pixels = TruncateToPixel(value);
  return pixels < 0 ? 0 : pixels;
}

bool Exceeds(double a, double b) { return a - b > kPositionEpsilon; }

}  // namespace

int TruncateToPixel(double value) {
  constexpr double kMax = std::numeric_limits<int>::max();
  constexpr double kMin = std::numeric_limits<int>::min();
  if (std::isnan(value)) return 0;
  if (value >= kMax) return std::numeric_limits<int>::max();
  if (value <= kMin) return std::numeric_limits<int>::min();
  return static_cast<int>(value);  // the cast cuts toward zero
}

Point BarCentredAtBottom(const BarStartInput& in) {
  double left = in.screen_width / 2.0 - in.bar_width / 2.0;
  double top = static_cast<double>(in.screen_height) - in.bar_client_height - in.bar_height;
  return {TruncateToPixel(left), TruncateToPixel(top)};
}

BarStartMoves PlaceBarAtStart(const BarStartInput& in) {
  BarStartMoves moves;
  if (in.saved_top.empty()) {
    moves.first = BarCentredAtBottom(in);
  } else {
    moves.first = {TruncateToPixel(TextToNumber(in.saved_left)),
                   TruncateToPixel(TextToNumber(in.saved_top))};
  }
  // Only a place beyond the right or bottom edge is corrected; negative ones are kept.
  if (Exceeds(moves.first.left, in.screen_width) || Exceeds(moves.first.top, in.screen_height)) {
    moves.second = BarCentredAtBottom(in);
  }
  return moves;
}

std::optional<int> ListRowHeight(int font_size) {
  switch (font_size) {
    case 6:
      return 12;
    case 8:
      return 15;
    case 10:
      return 17;
    case 12:
      return 20;
    case 14:
      return 23;
    case 16:
      return 25;
    case 18:
      return 28;
    case 20:
      return 31;
    default:
      return std::nullopt;
  }
}

int ListWindowWidth(int list_width_step) { return Size(list_width_step * 50.0 + 350.0); }

PhraseListLayout LayoutPhraseList(const PhraseListInput& in) {
  PhraseListLayout out;
  Rect& w = out.window;
  w.left = in.window.left;
  w.top = in.window.top;
  out.font_size = in.font_size;

  w.width = ListWindowWidth(in.list_width_step);
  out.list_width = Size(w.width - 4.0);
  out.column_width = out.list_width;

  out.list_height = in.list_height;
  if (std::optional<int> row = ListRowHeight(in.font_size)) {
    out.list_height = Size(static_cast<double>(in.phrase_count) * *row);
  }
  w.height = Size(out.list_height + 4.0);

  // Below the bar in the upper half of the screen, above it in the lower half; exactly at
  // half the height the window stays where it is.
  const double half = in.screen_height / 2.0;
  if (Exceeds(half, in.bar_top)) {
    w.left = in.bar_left;
    w.top = TruncateToPixel(static_cast<double>(in.bar_top) + in.bar_height);
  } else if (Exceeds(in.bar_top, half)) {
    w.left = in.bar_left;
    w.top = TruncateToPixel(static_cast<double>(in.bar_top) - w.height);
  }

  // Too tall above the bar: it ends where the bar begins, and the rows scroll.
  if (Exceeds(0, w.top)) {
    w.top = 0;
    w.height = Size(in.bar_top);
    out.list_height = Size(w.height - 4.0);
    out.column_width = Size(out.list_width - static_cast<double>(kScrollBarRoom));
  }
  // Past the bottom of the screen: below the bar, 30 pixels short of the bottom, scrolling.
  if (Exceeds(static_cast<double>(w.top) + w.height, in.screen_height)) {
    w.left = in.bar_left;
    w.top = TruncateToPixel(static_cast<double>(in.bar_top) + in.bar_height);
    w.height = Size(static_cast<double>(in.screen_height) - in.bar_top - in.bar_height - 30.0);
    out.list_height = Size(w.height - 4.0);
    out.column_width = Size(out.list_width - static_cast<double>(kScrollBarRoom));
  }

  if (Exceeds(0, w.left)) w.left = 0;
  if (Exceeds(static_cast<double>(w.left) + w.width, in.screen_width)) {
    w.left = TruncateToPixel(static_cast<double>(in.screen_width) - w.width);
  }
  return out;
}

Point PlacePicturePanel(const PicturePanelInput& in) {
  Point p{in.panel.left, in.panel.top};
  const double d = in.bar_top - in.screen_height / 2.0;
  if (d < -kPositionEpsilon) {
    p.top = TruncateToPixel(static_cast<double>(in.bar_top) + in.bar_height);
    p.left = in.bar_left;
  } else if (d > kPositionEpsilon) {
    p.top = TruncateToPixel(static_cast<double>(in.bar_top) - in.panel.height);
    p.left = in.bar_left;
  }
  if (p.left < 0) p.left = 0;
  // Nothing moves the panel up or down to fit the screen.
  if (Exceeds(static_cast<double>(p.left) + in.panel.width, in.screen_width)) {
    p.left = TruncateToPixel(static_cast<double>(in.screen_width) - in.panel.width);
  }
  return p;
}

std::optional<Point> PictureSlotPosition(int slot) {
  static constexpr Point kSlots[kPictureSlotCount] = {
      {3, 3},   {106, 2},   {209, 2},    //
      {3, 105}, {106, 105}, {209, 105},  //
      {3, 208}, {106, 208}, {209, 208},
  };
  if (slot < 1 || slot > kPictureSlotCount) return std::nullopt;
  return kSlots[slot - 1];
}

}  // namespace mv

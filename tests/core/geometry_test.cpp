/*
 * Table tests for the placement arithmetic of core/geometry.h. It covers where the bar starts, row
 * heights per font size, the phrase list window, the picture panel, DPI scaling, centring and
 * picture slot positions. Each function takes a plain struct of screen size, monitor origin, bar
 * place and DPI and returns exact pixels, so each case spells out its inputs and outputs. Halves
 * from centring are cut toward zero, DPI scaling rounds halves away from zero, and oversized
 * settings saturate at the int limits rather than overflow.
 */
#include "core/geometry.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>

namespace mv {
namespace {

// A bar 301 x 48 with a 40-pixel client area on a 1920 x 1080 screen: centred at the bottom
// it sits at left 960 - 150.5 = 809.5 -> 809, top 1080 - 40 - 48 = 992.
constexpr Point kCentred = {809, 992};

// PlaceBarAtStart always makes a first move to the saved place, and adds a second move to kCentred
// only when that place lies past the right or bottom edge. A place exactly on an edge, or a
// negative one, is kept. A missing saved_top centres at once. The text is read like a number
// prefix: leading blanks are skipped, trailing text is ignored, no number gives 0, fractions are
// cut toward zero and huge values clamp to the int range.
TEST(PlaceBarAtStart, Table) {
  struct Case {
    const char* name;
    const char* saved_top;   // X坐标
    const char* saved_left;  // Y坐标
    Point first;
    std::optional<Point> second;
  } cases[] = {
      {"saved place on the screen", "500", "1500", {1500, 500}, std::nullopt},
      {"left beyond the right edge", "500", "2000", {2000, 500}, kCentred},
      {"top below the bottom edge", "1100", "1500", {1500, 1100}, kCentred},
      {"exactly on the edges is kept", "1080", "1920", {1920, 1080}, std::nullopt},
      {"one pixel beyond", "1080", "1921", {1921, 1080}, kCentred},
      {"negative kept", "-30", "-50", {-50, -30}, std::nullopt},
      {"X坐标 missing, Y坐标 present", "", "1500", kCentred, std::nullopt},
      {"both missing", "", "", kCentred, std::nullopt},
      {"fractions cut toward zero", "2.9", "-2.9", {-2, 2}, std::nullopt},
      {"fraction just past the edge is cut back", "1080.9", "1920.9", {1920, 1080}, std::nullopt},
      {"text without a number is 0", "abc", "", {0, 0}, std::nullopt},
      {"leading blanks and trailing text", "  700px", "12abc", {12, 700}, std::nullopt},
      {"huge value saturates",
       "99999999999999999999",
       "5",
       {5, std::numeric_limits<int>::max()},
       kCentred},
      {"huge negative saturates and is kept",
       "-99999999999999999999",
       "0",
       {0, std::numeric_limits<int>::min()},
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Screen 1920 x 1080, bar 301 x 48 with a 40-pixel client area, as in kCentred.
    BarStartInput in{1920, 1080, 301, 48, 40, c.saved_top, c.saved_left};
    BarStartMoves moves = PlaceBarAtStart(in);
    EXPECT_EQ(moves.first, c.first);
    EXPECT_EQ(moves.second, c.second);
  }
}

// The top is screen height minus client height minus bar height, e.g. 1080 - 30 - 40 = 1010. The
// left is half the screen minus half the bar, worked out in double and cut afterwards, so 960.5 -
// 150 gives 810 and -100.5 gives -100.
TEST(PlaceBarAtStart, CentredUsesHalvesInDoublePrecision) {
  struct Case {
    int sw, sh, w, h, ch;
    Point centred;
  } cases[] = {
      {1920, 1080, 300, 40, 30, {810, 1010}},
      {1921, 1080, 300, 40, 30, {810, 1010}},  // 960.5 - 150 = 810.5
      {1366, 768, 301, 48, 40, {532, 680}},    // 683 - 150.5 = 532.5
      {100, 100, 301, 48, 40, {-100, 12}},     // 50 - 150.5 = -100.5, cut toward zero
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.sw << "x" << c.sh << " bar " << c.w);
    EXPECT_EQ(BarCentredAtBottom({c.sw, c.sh, c.w, c.h, c.ch, "", ""}), c.centred);
  }
}

// Only the eight sizes 6 to 20 in steps of 2 have a height; any other size, zero or negative,
// gives none.
TEST(ListRowHeight, TableAndGaps) {
  const int sizes[] = {6, 8, 10, 12, 14, 16, 18, 20};
  const int heights[] = {12, 15, 17, 20, 23, 25, 28, 31};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(ListRowHeight(sizes[i]), heights[i]) << sizes[i];
  for (int size : {-6, 0, 4, 7, 9, 22, 24}) EXPECT_EQ(ListRowHeight(size), std::nullopt) << size;
}

// At 96 DPI the window is 400 wide plus 50 for each width step past 1 (step 9 gives 800, step 35
// gives 2100), and it has a 2-pixel frame on each side, so the list is 4 smaller. The list height
// is rows times row height, e.g. 10 x 20 = 200 at 12 pt. A font size without a row height keeps
// the list height given as the tenth value. The window opens below the bar in the upper half of
// its monitor and above it in the lower half; exactly at half it stays where it was. It is kept 30
// above the bottom edge. When the list is cut, the column loses 17 for a scroll bar (796 - 17 =
// 779). Left and right edges clamp the window, and at higher DPI the frame, margin and scroll bar
// scale too, e.g. 60 and 34 at 192. The monitor-origin cases show that every edge comes from the
// bar's monitor, not from the primary.
TEST(LayoutPhraseList, Table) {
  // Screen 1920 x 1080 at 96 DPI and a bar 40 high unless a case says otherwise.
  struct Case {
    const char* name;
    PhraseListInput in;
    PhraseListLayout out;
  } cases[] = {
      {"empty list: a bare frame below the bar",
       {9, 14, 0, 1920, 1080, 100, 100, 40, {0, 0}, 46},
       {{100, 140, 800, 4}, 796, 0, 796, 14}},
      {"width step 1",
       {1, 14, 2, 1920, 1080, 100, 100, 40, {0, 0}, 46},
       {{100, 140, 400, 50}, 396, 46, 396, 14}},
      {"width step 35 overhangs the left edge",
       {35, 14, 2, 1920, 1080, 100, 100, 40, {0, 0}, 46},
       {{-180, 140, 2100, 50}, 2096, 46, 2096, 14}},
      {"ten phrases at 12 pt",
       {9, 12, 10, 1920, 1080, 100, 100, 40, {0, 0}, 46},
       {{100, 140, 800, 204}, 796, 200, 796, 12}},
      {"font size without a row height keeps the list height",
       {9, 9, 10, 1920, 1080, 100, 100, 40, {0, 0}, 46},
       {{100, 140, 800, 50}, 796, 46, 796, 9}},
      {"bar at 100 opens below",
       {9, 12, 10, 1920, 1080, 300, 100, 40, {0, 0}, 46},
       {{300, 140, 800, 204}, 796, 200, 796, 12}},
      {"bar at 900 opens above, its bottom on the bar's top",
       {9, 12, 10, 1920, 1080, 300, 900, 40, {0, 0}, 46},
       {{300, 696, 800, 204}, 796, 200, 796, 12}},
      {"60 phrases at 14 pt run past the bottom",
       {9, 14, 60, 1920, 1080, 300, 300, 40, {0, 0}, 46},
       {{300, 340, 800, 710}, 796, 706, 779, 14}},
      {"800 high above a bar at 600 is cut at the top",
       {9, 9, 0, 1920, 1080, 300, 600, 40, {0, 0}, 796},
       {{300, 0, 800, 600}, 796, 596, 779, 9}},
      {"bar exactly at half the height: the window stays",
       {9, 12, 10, 1920, 1080, 300, 540, 40, {560, 438}, 46},
       {{560, 438, 800, 204}, 796, 200, 796, 12}},
      {"odd screen height: just above half is below",
       {9, 12, 10, 1920, 1081, 300, 540, 40, {560, 438}, 46},
       {{300, 580, 800, 204}, 796, 200, 796, 12}},
      {"kept place past the bottom goes below the bar",
       {9, 12, 60, 1920, 1080, 300, 540, 40, {560, 200}, 46},
       {{300, 580, 800, 470}, 796, 466, 779, 12}},
      {"bar off the left edge",
       {9, 12, 1, 1920, 1080, -50, 100, 40, {0, 0}, 46},
       {{0, 140, 800, 24}, 796, 20, 796, 12}},
      {"bar near the right edge",
       {1, 12, 1, 1920, 1080, 1800, 100, 40, {0, 0}, 46},
       {{1520, 140, 400, 24}, 396, 20, 396, 12}},
      {"exactly touching the right edge stays",
       {1, 12, 1, 1920, 1080, 1520, 100, 40, {0, 0}, 46},
       {{1520, 140, 400, 24}, 396, 20, 396, 12}},
      {"bar below the screen: placed above, then below with no height",
       {9, 12, 10, 1920, 1080, 300, 1100, 40, {0, 0}, 46},
       {{300, 1140, 800, 0}, 796, 0, 779, 12}},
      {"bar above the screen: cut at the top to no height",
       {9, 12, 10, 1920, 1080, 300, -100, 40, {0, 0}, 46},
       {{300, 0, 800, 0}, 796, 0, 779, 12}},
      // Scaled: screens of 2400 x 1350 at 120 DPI, 2880 x 1620 at 144, 3840 x 2160 at 192. Two
      // monitors: the primary 1920 x 1080 at 96 DPI at (0, 0), a second at 144 DPI (2880 x
      // 1620) left of it or above it.
      {"144 DPI: 1200 wide, rows of 35, frame of 3, below the bar",
       {9, 14, 10, 2880, 1620, 150, 150, 60, {0, 0}, 46, 0, 0, 144},
       {{150, 210, 1200, 356}, 1194, 350, 1194, 14}},
      {"120 DPI: above the bar, kept inside the right edge",
       {1, 12, 3, 2400, 1350, 2300, 1200, 50, {0, 0}, 46, 0, 0, 120},
       {{1900, 1119, 500, 81}, 494, 75, 494, 12}},
      {"192 DPI: past the bottom, a margin of 60 and a scroll bar of 34",
       {9, 14, 60, 3840, 2160, 300, 600, 80, {0, 0}, 46, 0, 0, 192},
       {{300, 680, 1600, 1420}, 1592, 1412, 1558, 14}},
      {"192 DPI: cut at the top",
       {9, 14, 60, 3840, 2160, 300, 1200, 80, {0, 0}, 46, 0, 0, 192},
       {{300, 0, 1600, 1200}, 1592, 1192, 1558, 14}},
      {"monitor left of the primary: below the bar there",
       {9, 14, 2, 2880, 1620, -2800, 100, 60, {0, 0}, 46, -2880, 0, 144},
       {{-2800, 160, 1200, 76}, 1194, 70, 1194, 14}},
      {"monitor left of the primary: its right edge, not the primary's, holds the list",
       {9, 14, 2, 2880, 1620, -300, 100, 60, {0, 0}, 46, -2880, 0, 144},
       {{-1200, 160, 1200, 76}, 1194, 70, 1194, 14}},
      {"monitor left of the primary: bar off its left edge",
       {9, 14, 2, 2880, 1620, -2950, 100, 60, {0, 0}, 46, -2880, 0, 144},
       {{-2880, 160, 1200, 76}, 1194, 70, 1194, 14}},
      {"monitor above: upper half of it is below the bar",
       {9, 14, 20, 2880, 1620, 100, -1500, 60, {0, 0}, 46, 0, -1620, 144},
       {{100, -1440, 1200, 706}, 1194, 700, 1194, 14}},
      {"monitor above: lower half of it is above the bar",
       {9, 14, 20, 2880, 1620, 100, -200, 60, {0, 0}, 46, 0, -1620, 144},
       {{100, -906, 1200, 706}, 1194, 700, 1194, 14}},
      {"monitor above: cut at its top, not at 0",
       {9, 14, 60, 2880, 1620, 100, -300, 60, {0, 0}, 46, 0, -1620, 144},
       {{100, -1620, 1200, 1320}, 1194, 1314, 1168, 14}},
      {"monitor above: past its bottom, not the primary's",
       {9, 14, 60, 2880, 1620, 100, -1000, 60, {0, 0}, 46, 0, -1620, 144},
       {{100, -940, 1200, 895}, 1194, 889, 1168, 14}},
      {"monitor above: exactly at its half the window stays",
       {9, 14, 2, 2880, 1620, 100, -810, 60, {500, -1000}, 46, 0, -1620, 144},
       {{500, -1000, 1200, 76}, 1194, 70, 1194, 14}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PhraseListLayout got = LayoutPhraseList(c.in);
    // The window is printed field by field so that a mismatch shows its numbers.
    EXPECT_EQ(got.window, c.out.window) << got.window.left << "," << got.window.top << " "
                                        << got.window.width << "x" << got.window.height;
    EXPECT_EQ(got.list_width, c.out.list_width);
    EXPECT_EQ(got.list_height, c.out.list_height);
    EXPECT_EQ(got.column_width, c.out.column_width);
    EXPECT_EQ(got.font_size, c.out.font_size);
  }
}

// A step of int max saturates the width, and clamping to the right edge gives a left of 1920 - int
// max. The height is cut at the bottom margin: 1080 - 100 - 40 - 30. A negative step gives width 0
// rather than a negative one, and the list height still follows the rows: 3 x 31 = 93 at 20 pt.
TEST(LayoutPhraseList, HostileSettingsStayInRange) {
  // ListWidthStep and FontSize come from Mv.ini unchecked.
  PhraseListLayout huge = LayoutPhraseList({std::numeric_limits<int>::max(),
                                            6,
                                            std::numeric_limits<int>::max(),
                                            1920,
                                            1080,
                                            0,
                                            100,
                                            40,
                                            {0, 0},
                                            0});
  EXPECT_EQ(huge.window.width, std::numeric_limits<int>::max());
  EXPECT_EQ(huge.window.left, 1920 - std::numeric_limits<int>::max());
  EXPECT_EQ(huge.window.height, 1080 - 100 - 40 - 30);
  PhraseListLayout negative = LayoutPhraseList({-100, 20, 3, 1920, 1080, 0, 100, 40, {0, 0}, 0});
  EXPECT_EQ(negative.window.width, 0);
  EXPECT_EQ(negative.list_width, 0);
  EXPECT_EQ(negative.column_width, 0);
  EXPECT_EQ(negative.list_height, 93);
}

TEST(PlacePicturePanel, Table) {
  // Centred on 1920 x 1080: (1920 - 312) / 2 = 804 and (1080 - 346) / 2 = 367.
  const Rect centred = {804, 367, kPicturePanelWidth, kPicturePanelHeight};
  // In the upper half the panel goes below the bar (100 + 40 = 140). In the lower half its bottom
  // meets the bar's top (900 - 346 = 554), and exactly at half it keeps its place. Horizontally it
  // is clamped to 0 and to 1920 - 312 = 1608. Vertically nothing clamps it, so on a 600-high
  // screen it may run past the bottom (330 + 346) or above the top (-36).
  struct Case {
    const char* name;
    int sw, sh, bar_left, bar_top, bar_height;
    Rect panel;
    Point expected;
  } cases[] = {
      {"upper half: below the bar", 1920, 1080, 500, 100, 40, centred, {500, 140}},
      {"lower half: on top of the bar", 1920, 1080, 500, 900, 40, centred, {500, 554}},
      {"exactly at half (even height): stays", 1920, 1080, 500, 540, 40, centred, {804, 367}},
      {"odd height: never exactly at half", 1920, 1081, 500, 540, 40, centred, {500, 580}},
      {"kept place is still kept inside horizontally",
       1920,
       1080,
       500,
       540,
       40,
       {1700, 367, 312, 346},
       {1608, 367}},
      {"bar off the left edge", 1920, 1080, -120, 100, 40, centred, {0, 140}},
      {"bar near the right edge", 1920, 1080, 1800, 100, 40, centred, {1608, 140}},
      {"right edge exactly on the screen's", 1920, 1080, 1608, 100, 40, centred, {1608, 140}},
      {"low screen: nothing moves it back up", 1024, 600, 100, 290, 40, centred, {100, 330}},
      {"lower half of a low screen: off the top stays",
       1024,
       600,
       100,
       310,
       40,
       centred,
       {100, -36}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(PlacePicturePanel({c.sw, c.sh, c.bar_left, c.bar_top, c.bar_height, c.panel}),
              c.expected);
  }
}

// The result is value x dpi / 96, rounded to the nearest, with halves away from zero: 23 x 1.5 =
// 34.5 gives 35 and -3 x 1.5 = -4.5 gives -5. Results past the int range saturate. A Rect scales
// each field, so 105 at 144 becomes 157.5, then 158.
TEST(ScaleForDpi, RoundsAsMulDiv) {
  struct Case {
    int value, dpi, expected;
  } cases[] = {
      {350, 96, 350},
      {0, 144, 0},
      {1, 120, 1},  // 1.25
      {2, 144, 3},
      {4, 120, 5},
      {23, 144, 35},  // 34.5: halves away from zero
      {17, 120, 21},
      {31, 120, 39},
      {180, 192, 360},
      {-3, 144, -5},
      {-1, 120, -1},
      {7, 0, 7},  // a failed query counts as 96
      {std::numeric_limits<int>::max(), 192, std::numeric_limits<int>::max()},
      {std::numeric_limits<int>::min(), 192, std::numeric_limits<int>::min()},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ScaleForDpi(c.value, c.dpi), c.expected) << c.value << " at " << c.dpi;
  }
  EXPECT_EQ(ScaleForDpi(Rect{3, 105, 100, 100}, 144), (Rect{5, 158, 150, 150}));
}

// Each height is the 96 DPI height scaled like ScaleForDpi, e.g. 23 at 144 is 34.5, then 35; a
// size with no height stays without one at any DPI.
TEST(ListRowHeight, ScaledPerDpi) {
  const int sizes[] = {6, 8, 10, 12, 14, 16, 18, 20};
  struct Case {
    int dpi;
    int heights[8];
  } cases[] = {
      {96, {12, 15, 17, 20, 23, 25, 28, 31}},
      {120, {15, 19, 21, 25, 29, 31, 35, 39}},
      {144, {18, 23, 26, 30, 35, 38, 42, 47}},
      {192, {24, 30, 34, 40, 46, 50, 56, 62}},
  };
  for (const Case& c : cases) {
    for (int i = 0; i < 8; ++i) {
      EXPECT_EQ(ListRowHeight(sizes[i], c.dpi), c.heights[i]) << sizes[i] << " pt at " << c.dpi;
    }
    EXPECT_EQ(ListRowHeight(9, c.dpi), std::nullopt);
  }
}

// On a monitor left of the primary, its right edge is x = 0, so the panel's left is clamped to
// -468. On the monitor above, whose half lies at -810, a bar at -200 is in the lower half and the
// panel goes to -200 - 519 = -719.
TEST(PlacePicturePanel, OnTheBarsMonitor) {
  // The panel as built at 144 DPI: 312 x 346 scaled.
  const int w = ScaleForDpi(kPicturePanelWidth, 144);
  const int h = ScaleForDpi(kPicturePanelHeight, 144);
  ASSERT_EQ(w, 468);
  ASSERT_EQ(h, 519);
  struct Case {
    const char* name;
    int screen_left, screen_top, bar_left, bar_top;
    Point now, expected;
  } cases[] = {
      {"left of the primary: below the bar", -2880, 0, -2800, 100, {0, 0}, {-2800, 160}},
      {"left of the primary: its right edge", -2880, 0, -300, 100, {0, 0}, {-468, 160}},
      {"left of the primary: its left edge", -2880, 0, -2950, 100, {0, 0}, {-2880, 160}},
      {"above: lower half of it", 0, -1620, 100, -200, {0, 0}, {100, -719}},
      {"above: upper half of it", 0, -1620, 100, -1500, {0, 0}, {100, -1440}},
      {"above: exactly at its half stays", 0, -1620, 100, -810, {300, -1000}, {300, -1000}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PicturePanelInput in{2880,          1620,        c.bar_left,
                         c.bar_top,     60,          {c.now.left, c.now.top, w, h},
                         c.screen_left, c.screen_top};
    EXPECT_EQ(PlacePicturePanel(in), c.expected);
  }
}

// The half is added before cutting: -1620 + 499.5 gives -1120, where cutting the half first would
// give -1121.
TEST(CentreIn, MonitorsAnywhere) {
  EXPECT_EQ(CentreIn({0, 0, 1920, 1080}, 684, 414), (Point{618, 333}));
  EXPECT_EQ(CentreIn({0, 0, 1920, 1081}, 684, 414), (Point{618, 333}));  // 333.5 cut
  EXPECT_EQ(CentreIn({-2880, 0, 2880, 1620}, 1026, 621), (Point{-1953, 499}));
  // -1120.5 is cut toward zero.
  EXPECT_EQ(CentreIn({0, -1620, 2880, 1620}, 1026, 621), (Point{927, -1120}));
}

// The last two values give the extent of all monitors (4800 x 1620), so a saved place anywhere on
// the second monitor is kept, and one pixel past that extent falls back to the primary's centre.
TEST(PlaceBarAtStart, PlacesOnEveryMonitorAreKept) {
  // A second monitor right of the 1920 x 1080 primary and lower than it.
  BarStartInput in{1920, 1080, 301, 48, 40, "1500", "3000", 4800, 1620};
  EXPECT_EQ(PlaceBarAtStart(in).second, std::nullopt);
  in.saved_left = "4801";
  EXPECT_EQ(PlaceBarAtStart(in).second, kCentred);
  in.saved_left = "3000";
  in.saved_top = "1621";
  EXPECT_EQ(PlaceBarAtStart(in).second, kCentred);
}

// Slots are numbered 1 to kPictureSlotCount in rows of three, with columns 103 apart and rows at
// 105 and 208; the table pins each offset exactly as the function returns it, and 0 or 10 gives
// none.
TEST(PictureSlotPosition, Table) {
  const Point expected[] = {{3, 3},     {106, 2}, {209, 2},   {3, 105},  {106, 105},
                            {209, 105}, {3, 208}, {106, 208}, {209, 208}};
  for (int slot = 1; slot <= kPictureSlotCount; ++slot) {
    EXPECT_EQ(PictureSlotPosition(slot), expected[slot - 1]) << slot;
  }
  EXPECT_EQ(PictureSlotPosition(0), std::nullopt);
  EXPECT_EQ(PictureSlotPosition(10), std::nullopt);
}

}  // namespace
}  // namespace mv

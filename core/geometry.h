// Placement of the bar, the phrase list and the picture panel, computed from numbers only.
// The window code reads screen size and window rectangles, calls these, and applies the
// result; nothing here touches a window.
//
// Arithmetic is done in double precision and cut toward zero to whole pixels; a position
// comparison counts a difference only when it exceeds kPositionEpsilon. A size never goes
// below 0: Windows itself turns a negative width or height into 0 when a window is resized,
// and later steps read the window as Windows left it.
#pragma once

#include <optional>
#include <string>

namespace mv {

inline constexpr double kPositionEpsilon = 0.0000001;

struct Point {
  int left = 0;
  int top = 0;
  friend bool operator==(const Point&, const Point&) = default;
};

struct Rect {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
  friend bool operator==(const Rect&, const Rect&) = default;
};

// Cut toward zero; values beyond the int range (from a hostile settings file) saturate.
int TruncateToPixel(double value);

// ---- The floating bar at start-up ----

struct BarStartInput {
  int screen_width = 0;   // SM_CXSCREEN
  int screen_height = 0;  // SM_CYSCREEN
  int bar_width = 0;      // outer
  int bar_height = 0;     // outer
  int bar_client_height = 0;
  std::string saved_top;   // 窗口位置/X坐标 as read, no default (X坐标 holds the top edge)
  std::string saved_left;  // 窗口位置/Y坐标 as read (Y坐标 holds the left edge)
};

struct BarStartMoves {
  Point first;                  // the saved place, or centred at the bottom when X坐标 is empty
  std::optional<Point> second;  // centred at the bottom: the first place lay off the screen
};

// left = SW / 2 - W / 2, top = SH - CH - H.
Point BarCentredAtBottom(const BarStartInput& in);

// Both moves of the start-up placement. The re-check looks at the place after the first move
// (which the bar's position-changed handling has just saved). Negative places are kept.
BarStartMoves PlaceBarAtStart(const BarStartInput& in);

// ---- The phrase list window ----

// Row height in pixels the list is drawn with for a font size in points; nothing for a font
// size outside 6, 8, ... 20.
std::optional<int> ListRowHeight(int font_size);

// ListWidthStep x 50 + 350.
int ListWindowWidth(int list_width_step);

inline constexpr int kListFrame = 2;  // the list sits at (2, 2) in its window
inline constexpr int kScrollBarRoom = 17;

struct PhraseListInput {
  int list_width_step = 0;
  int font_size = 0;
  int phrase_count = 0;
  int screen_width = 0;
  int screen_height = 0;
  int bar_left = 0;
  int bar_top = 0;
  int bar_height = 0;
  Point window;         // where the list window is now (kept when the bar is at half the height)
  int list_height = 0;  // the list's height now (kept when the font size has no row height)
};

struct PhraseListLayout {
  Rect window;
  int list_width = 0;  // the list's size; it sits at (2, 2) in the window
  int list_height = 0;
  int column_width = 0;  // column 0; 17 less than the list when the rows need a scroll bar
  int font_size = 0;     // points
  friend bool operator==(const PhraseListLayout&, const PhraseListLayout&) = default;
};

PhraseListLayout LayoutPhraseList(const PhraseListInput& in);

// ---- The picture panel ----

struct PicturePanelInput {
  int screen_width = 0;
  int screen_height = 0;
  int bar_left = 0;
  int bar_top = 0;
  int bar_height = 0;
  Rect panel;  // where the panel is now, with its size
};

// The panel's new top-left corner (its size does not change).
Point PlacePicturePanel(const PicturePanelInput& in);

inline constexpr int kPictureSlotCount = 9;
inline constexpr int kPicturePanelWidth = 312;
inline constexpr int kPicturePanelHeight = 346;
inline constexpr int kPictureBoxSize = 100;
// Inside each picture box, its top right corner.
inline constexpr Rect kPictureDeleteButton = {68, 0, 32, 20};
inline constexpr Rect kPictureHintLabel = {62, 316, 187, 24};

// Client position of slot 1..9's picture box in the panel; slot 1 sits one pixel lower than
// slots 2 and 3. Nothing for another slot number.
std::optional<Point> PictureSlotPosition(int slot);

}  // namespace mv

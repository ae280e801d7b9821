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

// ---- Display scaling ----

// Every size and position of the design is given for a display of 96 dots per inch.
inline constexpr int kDesignDpi = 96;

// A design value in pixels of a display at `dpi`, rounded as Windows' MulDiv(value, dpi, 96)
// rounds (halves away from zero), so that our sizes agree with those Windows scales itself.
// A dpi below 1 (a failed query) counts as the design's.
int ScaleForDpi(int value, int dpi);
Rect ScaleForDpi(const Rect& design, int dpi);

// Where a window of this size is centred in an area (a monitor), halves cut toward zero.
Point CentreIn(const Rect& area, int width, int height);

// ---- The floating bar at start-up ----

struct BarStartInput {
  int screen_width = 0;   // SM_CXSCREEN
  int screen_height = 0;  // SM_CYSCREEN
  int bar_width = 0;      // outer
  int bar_height = 0;     // outer
  int bar_client_height = 0;
  std::string saved_top;   // 窗口位置/X坐标 as read, no default (X坐标 holds the top edge)
  std::string saved_left;  // 窗口位置/Y坐标 as read (Y坐标 holds the left edge)
  // The right and bottom edges of all monitors together (the virtual screen, whose pixels the
  // saved place counts). They include the primary screen: on one screen, its width and height.
  int screens_right = 0;
  int screens_bottom = 0;
};

struct BarStartMoves {
  Point first;                  // the saved place, or centred at the bottom when X坐标 is empty
  std::optional<Point> second;  // centred at the bottom: the first place lay off the screen
};

// left = SW / 2 - W / 2, top = SH - CH - H.
Point BarCentredAtBottom(const BarStartInput& in);

// Both moves of the start-up placement. The re-check looks at the place after the first move
// (which the bar's position-changed handling has just saved): a place beyond the right or
// bottom edge of every monitor is centred at the bottom. Negative places are kept.
BarStartMoves PlaceBarAtStart(const BarStartInput& in);

// ---- The phrase list window ----

// Row height in pixels the list is drawn with for a font size in points on a display at
// `dpi`; nothing for a font size outside 6, 8, ... 20.
std::optional<int> ListRowHeight(int font_size, int dpi = kDesignDpi);

// ListWidthStep x 50 + 350.
int ListWindowWidth(int list_width_step);

inline constexpr int kListFrame = 2;  // the list sits at (2, 2) in its window
inline constexpr int kScrollBarRoom = 17;
inline constexpr int kListBottomMargin = 30;  // left free below a list that runs past the screen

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
  // The screen is the monitor that holds the bar (on one screen: the primary screen, at 0, 0);
  // its edges and its half height take the places of 0, the width, the height and their half.
  int screen_left = 0;
  int screen_top = 0;
  int dpi = kDesignDpi;  // of that monitor: the design's sizes are scaled by it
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
  // The monitor that holds the bar is the screen (see PhraseListInput).
  int screen_left = 0;
  int screen_top = 0;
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

// The phrase list's colours, shared by its drawing (ui/list_draw.cpp) and its window
// procedures.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

namespace mv::list_paint {

constexpr COLORREF kOrange = RGB(241, 89, 42);    // #F1592A: the frame and the tile's lines
constexpr COLORREF kCream = RGB(254, 238, 233);   // #FEEEE9: the first row of every two
constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr COLORREF kTextColour = RGB(60, 64, 67);  // #3C4043
// The selected row: the light blue of the Explorer theme's selection.
constexpr COLORREF kSelection = RGB(204, 232, 255);

// A row's text as one line: each line break (CR LF, CR or LF) becomes the mark ↵, a tab or
// another control character a space, so that a phrase of several lines reads as one and no
// box for an undrawable character shows.
std::wstring OneLine(std::wstring_view text);

// One brush per colour above, created once for the life of the program (white for others).
HBRUSH Brush(COLORREF colour);

}  // namespace mv::list_paint

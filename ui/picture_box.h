// The picture box control: shows BMP, JPEG, GIF (animated) and PNG bytes stretched to its
// client area over white. Empty bytes show no picture.
#pragma once

#include <windows.h>

#include <string_view>

namespace mv {

inline constexpr wchar_t kPictureBoxClass[] = L"MvPictureBox";
bool RegisterPictureBoxClass();
void SetPictureBytes(HWND box, std::string_view bytes);
// True while the box holds a decoded picture.
bool HasPicture(HWND box);

}  // namespace mv

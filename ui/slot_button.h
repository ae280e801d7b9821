// The delete button of a picture slot.
#pragma once

#include <windows.h>

namespace mv {

inline constexpr wchar_t kSlotButtonClass[] = L"MvSlotButton";
bool RegisterSlotButtonClass();

}  // namespace mv

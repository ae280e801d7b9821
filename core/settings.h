// Reading Mv.ini into the program state at start-up. Values are converted as text-to-number
// does (leading number, 0 when none), in double precision, cut toward zero; nothing is
// clamped to a range.
#pragma once

#include <string>

#include "core/program_state.h"

namespace mv {

// True when 是否启用F4快捷键/是否启用 (default "启用") is exactly "启用".
bool HotkeyWanted(const std::string& ini_path);

// SendRule, FontSize, ListWidthStep, KeepOpen and OwnPictureCopy from the file (defaults
// for missing keys).
void ReadStartupSettings(const std::string& ini_path, ProgramState* state);

}  // namespace mv

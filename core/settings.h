// Reading Mv.ini into the program state at start-up. Values are converted as text-to-number
// does (leading number, 0 when none), in double precision, cut toward zero; nothing is
// clamped to a range.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/program_state.h"

namespace mv {

// True when 是否启用F4快捷键/是否启用 (default "启用") is exactly "启用".
bool HotkeyWanted(const std::string& ini_path);

// SendRule, FontSize, ListWidthStep, KeepOpen, OwnPictureCopy and TeamLibraryPath from the
// file (defaults for missing keys).
void ReadStartupSettings(const std::string& ini_path, ProgramState* state);

// A team folder as typed or pasted: without surrounding blanks and quotes, and without a
// trailing separator unless it is a drive's root. Empty: no team library.
std::string TeamFolderText(std::string_view typed);

// The folder after the last "/team" (or "-team", any case) in the program's arguments (GBK,
// without the program's own name); "" for `/team ""`, which clears it; nothing when the
// switch is absent or has no value after it.
std::optional<std::string> TeamPathArgument(const std::vector<std::string>& args);

// Writes 团队语句库/路径 and, only when Mv.ini took it, TeamLibraryPath. False: the file
// refused the write, and the state is as it was.
bool StoreTeamLibraryPath(const std::string& ini_path, std::string_view folder,
                          ProgramState* state);

}  // namespace mv

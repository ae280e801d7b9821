#include "core/settings.h"

#include <cctype>
#include <cstdint>
#include <limits>
#include <utility>

#include "core/fs.h"
#include "core/geometry.h"
#include "core/ini.h"
#include "core/text.h"

namespace mv {
namespace {

int32_t SaturatedInt32(long long v) {
  if (v > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (v < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(v);
}

// "/team" or "-team", in any case.
bool IsTeamSwitch(const std::string& arg) {
  if (arg.size() != 5 || (arg[0] != '/' && arg[0] != '-')) return false;
  std::string word = arg.substr(1);
  for (char& c : word) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return word == "team";
}

}  // namespace

bool HotkeyWanted(const std::string& ini_path) {
  return IniRead(ini_path, ini_key::kF4Section, ini_key::kEnabled, ini_key::kOn) == ini_key::kOn;
}

void ReadStartupSettings(const std::string& ini_path, ProgramState* state) {
  using namespace ini_key;
  state->SendRule = SaturatedInt32(TextToInteger(IniRead(ini_path, kSettingsSection, kSendRule, "0")));
  long long font_item = TextToInteger(IniRead(ini_path, kFontSize, kFontSize, "4"));
  state->FontSize = TruncateToPixel(static_cast<double>(font_item) * 2 + 6);
  state->ListWidthStep =
      TruncateToPixel(TextToNumber(IniRead(ini_path, kListWidthSection, kWidth, "8")) + 1);
  state->KeepOpen = TruncateToPixel(TextToNumber(IniRead(ini_path, kKeepOpenSection, kEnabled, "0")));
  state->OwnPictureCopy =
      TextToInteger(IniRead(ini_path, kSettingsSection, kPictureCopy, "0")) == 1 ? 1 : 0;
  state->TeamLibraryPath = TeamFolderText(IniRead(ini_path, kTeamSection, kTeamPath, ""));
}

std::string TeamFolderText(std::string_view typed) {
  std::string folder(typed);
  // Until nothing changes: a separator cut off may bare a blank or quote before it, and a folder
  // read back from Mv.ini must compare equal to the one written.
  for (;;) {
    const std::size_t first = folder.find_first_not_of(" \t\"");
    if (first == std::string::npos) return {};
    const std::size_t last = folder.find_last_not_of(" \t\"");
    std::string next = folder.substr(first, last - first + 1);
    // "\\server\team\" and "\\server\team" are one folder (and compare as one); a drive's
    // root keeps its separator, as "Z:" alone would mean that drive's current folder.
    const auto drive_root = [](const std::string& f) { return f.size() == 3 && f[1] == ':'; };
    while (next.size() > 1 && EndsWithSeparator(next) && !drive_root(next)) next.pop_back();
    if (next == folder) return folder;
    folder = std::move(next);
  }
}

std::optional<std::string> TeamPathArgument(const std::vector<std::string>& args) {
  std::optional<std::string> found;
  for (std::size_t i = 0; i + 1 < args.size(); ++i) {
    if (IsTeamSwitch(args[i])) {
      found = TeamFolderText(args[i + 1]);
      ++i;
    }
  }
  return found;
}

bool StoreTeamLibraryPath(const std::string& ini_path, std::string_view folder,
                          ProgramState* state) {
  std::string text = TeamFolderText(folder);
  if (!IniWrite(ini_path, ini_key::kTeamSection, ini_key::kTeamPath, text)) return false;
  state->TeamLibraryPath = std::move(text);
  return true;
}

}  // namespace mv

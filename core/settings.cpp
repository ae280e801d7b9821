#include "core/settings.h"

#include <cstdint>
#include <limits>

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
}

}  // namespace mv

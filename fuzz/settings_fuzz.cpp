// The start-up settings read from an arbitrary Mv.ini: the values' conversion to numbers (the INI
// text reader has a target of its own), the team folder's clean-up, the bar's saved place and the
// /team switch. Input: a value text, screen sizes and the program's arguments (one a line), then
// the file's content.
//
// Besides the sanitizers (UndefinedBehaviorSanitizer catches a number cast out of range) this
// checks: the picture copy switch is 0 or 1; a team folder is already in its clean form (no blank
// or quote at either end, cleaning it again keeps it); a value's number is its leading number only,
// and a minus before it negates it.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "core/geometry.h"
#include "core/ini.h"
#include "core/program_state.h"
#include "core/settings.h"
#include "core/text.h"
#include "fuzz/fuzz_util.h"
#include "fuzz/memory_fs.h"

namespace {

using mv::fuzz::Fail;

const char kIniPath[] = "/mv_fuzz_memory/Mv.ini";

mv::fuzz::MemoryFileSystem& Files() { return mv::fuzz::InstalledMemoryFileSystem(); }

void CheckFolder(const std::string &folder) {
  if (folder.empty()) return;
  const auto loose = [](char c) { return c == ' ' || c == '\t' || c == '"'; };
  if (loose(folder.front()) || loose(folder.back())) Fail("a team folder with loose ends");
  if (mv::TeamFolderText(folder) != folder) Fail("cleaning a team folder again changed it");
}

void CheckNumber(const std::string &value) {
  if (mv::TextToInteger(value) != mv::TextToInteger(value + "x") ||
      mv::TextToNumber(value) != mv::TextToNumber(value + "x")) {
    Fail("text after a value's leading number changed it");
  }
  if (value.empty() || value[0] < '0' || value[0] > '9') return;
  const long long n = mv::TextToInteger(value);
  if (n != std::numeric_limits<long long>::max() && mv::TextToInteger("-" + value) != -n) {
    Fail("a minus before a whole number does not negate it");
  }
  if (mv::TextToNumber("-" + value) != -mv::TextToNumber(value)) {
    Fail("a minus before a number does not negate it");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *bytes, std::size_t size) {
  mv::fuzz::MemoryFileSystem &files = Files();
  FuzzedDataProvider in(bytes, size);
  const std::string value = in.ConsumeRandomLengthString(64);
  mv::BarStartInput bar;
  bar.screen_width = in.ConsumeIntegral<int>();
  bar.screen_height = in.ConsumeIntegral<int>();
  bar.bar_width = in.ConsumeIntegralInRange(0, 4000);
  bar.bar_height = in.ConsumeIntegralInRange(0, 400);
  bar.bar_client_height = in.ConsumeIntegralInRange(0, 400);
  bar.screens_right = in.ConsumeIntegral<int>();
  bar.screens_bottom = in.ConsumeIntegral<int>();
  const std::string arguments = in.ConsumeRandomLengthString(200);
  files.Clear();
  files.Put(kIniPath, in.ConsumeRemainingBytesAsString());

  mv::ProgramState state;
  mv::ReadStartupSettings(kIniPath, &state);
  mv::HotkeyWanted(kIniPath);
  if (state.OwnPictureCopy != 0 && state.OwnPictureCopy != 1) Fail("a picture copy switch not 0/1");
  CheckFolder(state.TeamLibraryPath);

  const std::string top =
      mv::IniRead(kIniPath, mv::ini_key::kPositionSection, mv::ini_key::kTop, "");
  bar.saved_top = top;
  bar.saved_left = mv::IniRead(kIniPath, mv::ini_key::kPositionSection, mv::ini_key::kLeft, "");
  mv::PlaceBarAtStart(bar);
  bar.saved_top = bar.saved_left = value;
  mv::PlaceBarAtStart(bar);
  CheckNumber(value);
  CheckNumber(top);

  std::vector<std::string> args;
  std::size_t at = 0;
  while (at <= arguments.size()) {
    std::size_t end = arguments.find('\n', at);
    if (end == std::string::npos) end = arguments.size();
    args.push_back(arguments.substr(at, end - at));
    at = end + 1;
  }
  if (std::optional<std::string> folder = mv::TeamPathArgument(args)) CheckFolder(*folder);
  if (files.open_count() != 0) Fail("a file is still open after the settings were read");
  return 0;
}

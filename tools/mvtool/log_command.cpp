// mvtool log: the diagnostics log a user sends with a problem report.
#include <cstdlib>
#include <optional>
#include <string>

#ifdef _WIN32
#include <windows.h>
#endif

#include "core/diag_log.h"
#include "core/text.h"
#include "tools/mvtool/commands.h"
#include "tools/mvtool/messages.h"
#include "tools/mvtool/tool_io.h"

namespace mv::tool {
namespace {

// Where Morvane writes it: %LOCALAPPDATA%\Morvane\Morvane.log (Windows only).
std::optional<std::string> DefaultLogPath() {
#ifdef _WIN32
  // An unset or empty LOCALAPPDATA gives no default. CmdLog then asks the user to name the file.
  const wchar_t* local = _wgetenv(L"LOCALAPPDATA");
  if (!local || !*local) return std::nullopt;
  std::wstring w(local);
  // On Windows wchar_t is 16 bits, so the units are copied one for one into a u16string. The path
  // becomes GBK, like every other store path.
  return Utf16ToGbk(std::u16string(w.begin(), w.end())) + "\\Morvane\\Morvane.log";
#else
  return std::nullopt;
#endif
}

}  // namespace

int CmdLog(const Args& args) {
  std::optional<std::string> path;
  if (!args.empty()) {
    std::string gbk;
    // A named log file goes through the same path check and GBK conversion as a database argument.
    if (!DbPathArg(args[0], &gbk)) return kUsage;
    path = gbk;
  } else {
    path = DefaultLogPath();
    if (!path) {
      Error(Say(Msg::kNoDefaultLog));
      return kUsage;
    }
  }
  // A missing log (no value) is not an error: the command says nothing was logged and exits 0.
  std::optional<std::string> text = ReadDiagLog(*path);
  if (!text) {
    Out(Say(Msg::kNothingLogged));
    return kOk;
  }
  std::string utf8;
  // Carriage returns are dropped, so CRLF lines come out with the bare "\n" that binary stdout
  // writes unchanged.
  for (char c : GbkToUtf8(*text)) {
    if (c != '\r') utf8.push_back(c);
  }
  Out(utf8);
  return kOk;
}

}  // namespace mv::tool

// mvtool: the phrase store (and, later, backups) on the command line. UTF-8 on the terminal,
// GBK in the files. Every command opens, works and closes through the same routines as the
// program, so its effect on the files is exactly the program's.
#include <cstdio>
#include <string>
#include <string_view>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#endif

#include "core/text.h"
#include "tools/mvtool/commands.h"
#include "tools/mvtool/messages.h"
#include "tools/mvtool/tool_io.h"
#include "version.h"

namespace mv::tool {
namespace {

// Run checks min_args and max_args before calling run, so each command may index its arguments up
// to min_args without testing the count. The usage string serves both as the help line and as the
// error line.
struct Command {
  const char* name;
  int (*run)(const Args& args);
  int min_args;
  int max_args;
  const char* usage;
};

// The order here is the order of the help text. Lookup takes the first row whose name matches. The
// 1 << 30 maximum for type leaves its file list practically unbounded.
constexpr Command kCommands[] = {
    {"create", CmdCreate, 1, 1, "create DB          new empty phrase database (DB.EDB and DB.EDT)"},
    {"list", CmdList, 1, 1, "list DB            number and text of every phrase"},
    {"add", CmdAdd, 2, 2, "add DB TEXT        append a phrase"},
    {"set", CmdSet, 3, 3, "set DB N TEXT      replace phrase N"},
    {"delete", CmdDelete, 2, 2, "delete DB N        delete phrase N"},
    {"swap", CmdSwap, 3, 3, "swap DB A B        exchange phrases A and B"},
    {"export", CmdExport, 1, 1, "export DB          phrases as JSON strings, one per line"},
    {"import", CmdImport, 2, 2, "import DB FILE     append the JSON-string lines of FILE"},
    {"check", CmdCheck, 1, 2,
     "check DB [--repair] verify both files (exit 0 sound, 3 sound with leftovers of an\n"
     "                      interrupted write, 1 damaged); --repair mends them, keeping a copy"},
    {"backup", CmdBackup, 2, 2, "backup DIR ZIP     pack a data folder into a backup archive"},
    {"restore", CmdRestore, 2, 2,
     "restore ZIP DIR    replace a data folder by a backup (kept if bad)"},
    {"type", CmdType, 1, 1 << 30, "type FILE...       image type each picture is stored as"},
    {"log", CmdLog, 0, 1, "log [FILE]         the diagnostics log (default: Morvane's own)"},
};

void Usage() {
  std::string text = "usage: mvtool COMMAND ARGS...\n";
  for (const Command& c : kCommands) text += std::string("  mvtool ") + c.usage + "\n";
  text += "  mvtool --version          the version of mvtool (and of Morvane beside it)\n";
  // Help goes to stderr, so stdout carries only a command's report.
  std::fwrite(text.data(), 1, text.size(), stderr);
}

int Run(const Args& all) {
  // No arguments at all is a usage error (exit 2). An explicit help request is a success (exit 0).
  if (all.empty() || all[0] == "help" || all[0] == "--help" || all[0] == "-h") {
    Usage();
    return all.empty() ? kUsage : kOk;
  }
  // --version is accepted only on its own. With more arguments it falls through to the
  // unknown-command path.
  if (all.size() == 1 && all[0] == "--version") {
    Out("mvtool " MV_VERSION_TEXT "\n");
    return kOk;
  }
  for (const Command& c : kCommands) {
    if (all[0] != c.name) continue;
    // The command name is dropped, so args[0] is the command's first operand.
    Args args(all.begin() + 1, all.end());
    if (static_cast<int>(args.size()) < c.min_args || static_cast<int>(args.size()) > c.max_args) {
      Error(std::string("usage: mvtool ") + c.usage);
      return kUsage;
    }
    return c.run(args);
  }
  // An unknown name prints the error and then the full usage, and exits 2.
  Error(Say(Msg::kUnknownCommand, {all[0]}));
  Usage();
  return kUsage;
}

}  // namespace
}  // namespace mv::tool

#ifdef _WIN32
int wmain(int argc, wchar_t** argv) {
  // Bytes out exactly as written: UTF-8 text, "\n" line ends.
  _setmode(_fileno(stdout), _O_BINARY);
  // Binary mode stops the C runtime from turning "\n" into CRLF. SetConsoleOutputCP makes a
  // console show the UTF-8 bytes as text.
  _setmode(_fileno(stderr), _O_BINARY);
  SetConsoleOutputCP(CP_UTF8);
  mv::tool::Args args;
  // argv[0] is skipped. Each UTF-16 argument is copied unit for unit into a u16string and
  // converted, so commands only ever see UTF-8.
  for (int i = 1; i < argc; ++i) {
    std::wstring_view w(argv[i]);
    args.push_back(mv::Utf16ToUtf8(std::u16string(w.begin(), w.end())));
  }
  return mv::tool::Run(args);
}
#else
int main(int argc, char** argv) {
  // Outside Windows the argument bytes are passed on unconverted, taken to be the terminal's
  // UTF-8.
  mv::tool::Args args(argv + 1, argv + argc);
  return mv::tool::Run(args);
}
#endif

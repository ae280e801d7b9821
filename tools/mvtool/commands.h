// mvtool's commands. Each is a function over the arguments after the command name, in UTF-8
// (converted from the wide command line on Windows), returning the exit status:
//   0 success, 1 the work failed (files, data), 2 bad arguments; `check` also
//   3: the files are sound but hold leftovers of an interrupted write (leaked memo blocks,
//   bytes after the last record) that lose nothing and that `check --repair` reclaims.
// A new command: declare it here, define it in its own .cpp file in this folder, and add a row
// to the command table in main.cpp.
#pragma once

#include <string>
#include <vector>

namespace mv::tool {

using Args = std::vector<std::string>;

inline constexpr int kOk = 0;
inline constexpr int kFailed = 1;
inline constexpr int kUsage = 2;
inline constexpr int kLeftovers = 3;

// The phrase store (phrase_commands.cpp).
int CmdCreate(const Args& args);
int CmdList(const Args& args);
int CmdAdd(const Args& args);
int CmdSet(const Args& args);
int CmdDelete(const Args& args);
int CmdSwap(const Args& args);
int CmdExport(const Args& args);
int CmdImport(const Args& args);
int CmdCheck(const Args& args);

// Picture files (type_command.cpp).
int CmdType(const Args& args);

// Backups of the data folder (backup_commands.cpp).
int CmdBackup(const Args& args);
int CmdRestore(const Args& args);

// The diagnostics log (log_command.cpp).
int CmdLog(const Args& args);

}  // namespace mv::tool

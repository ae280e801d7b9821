// The diagnostics log: the failures a user cannot see (a lock wait that ran out, the clipboard
// held by another program, a hotkey refused, a clipboard restore retried, the image engine
// missing), one timestamped line each, so that a user reporting a problem has something to
// send. Callers say what happened, never what was handled: no phrase or clipboard content.
//
// The file stays below kDiagLogCap bytes: a line that would pass the cap first moves the file
// to the rotated name (path + ".1", replacing an older one) and starts a new one. Writing the
// log never fails anything else; a log that cannot be written is left alone.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace mv {

inline constexpr size_t kDiagLogCap = 64 * 1024;

// Where the log goes (a GBK path); until it is set nothing is written.
void SetDiagLogPath(const std::string& path);
const std::string& DiagLogPath();
std::string RotatedDiagLogPath(const std::string& path);

// Appends "YYYY-MM-DD HH:MM:SS what" and a line end. what is GBK or ASCII, one line.
void DiagLog(std::string_view what);

// Both files of the log at path, the older one first; nothing when neither exists.
std::optional<std::string> ReadDiagLog(const std::string& path);

}  // namespace mv

/*
 * Appends timestamped one-line entries to a diagnostic log whose path is set through
 * SetDiagLogPath; an empty path turns logging off. Each entry rewrites the whole file. When the
 * file would pass kDiagLogCap, it moves to path + ".1" and a fresh file begins. ReadDiagLog then
 * joins the older file before the newer one.
 */
#include "core/diag_log.h"

#include <cstdio>
#include <mutex>

#include "core/file_io.h"
#include "core/fs.h"
#include "platform/clock.h"
#include "platform/file_system.h"

namespace mv {
namespace {

std::string& LogPath() {
  static std::string path;
  return path;
}

std::string Line(std::string_view what) {
  LocalTime t = LocalTimeNow();
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d %02d:%02d:%02d ", t.year, t.month, t.day,
                t.hour, t.minute, t.second);
  std::string line = stamp;
  // Line breaks in the message become spaces, so each entry stays a single CRLF-terminated line.
  for (char c : what) line.push_back(c == '\r' || c == '\n' ? ' ' : c);
  return line + "\r\n";
}

}  // namespace

void SetDiagLogPath(const std::string& path) { LogPath() = path; }

const std::string& DiagLogPath() { return LogPath(); }

std::string RotatedDiagLogPath(const std::string& path) { return path + ".1"; }

void DiagLog(std::string_view what) {
  // A worker reading the team library logs too: one line at a time, or one write of the
  // whole file could drop another's line.
  static std::mutex one_at_a_time;
  std::lock_guard<std::mutex> hold(one_at_a_time);
  const std::string& path = LogPath();
  if (path.empty()) return;
  std::string line = Line(what);
  std::string text = ReadWholeFile(path).value_or(std::string());
  // Only one older file is kept, and the previous ".1" is dropped. If the rename fails, the old
  // text stays and the check below drops this line rather than grow past the cap.
  if (text.size() + line.size() > kDiagLogCap) {
    std::string rotated = RotatedDiagLogPath(path);
    RemoveFile(rotated);
    if (RenameNoReplace(path, rotated)) text.clear();
  }
  if (text.size() + line.size() > kDiagLogCap) return;  // could not rotate: keep the cap
  WriteWholeFile(path, text + line);
}

std::optional<std::string> ReadDiagLog(const std::string& path) {
  // Either file alone is enough. Nothing comes back only when both reads fail.
  std::optional<std::string> older = ReadWholeFile(RotatedDiagLogPath(path));
  std::optional<std::string> newer = ReadWholeFile(path);
  if (!older && !newer) return std::nullopt;
  return older.value_or(std::string()) + newer.value_or(std::string());
}

}  // namespace mv

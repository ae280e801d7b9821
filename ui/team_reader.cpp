#include "ui/team_reader.h"

#include <memory>
#include <mutex>
#include <utility>

#include "ui/team_edit.h"

namespace mv {

namespace {

// The reads of all readers take turns, each with the copy it keeps: an older read's copy never
// replaces a newer one.
std::mutex& ReadTurn() {
  static std::mutex turn;
  return turn;
}

}  // namespace

bool TeamReader::Start(HWND window, UINT message, const std::string& folder,
                       const TeamStamp& last) {
  const std::string copy_folder = TeamCopyFolder();
  // The turn is taken by the read and given back after the copy, both on the job's thread.
  struct Turn {
    std::unique_lock<std::mutex> held;
    TeamLibrary to_keep;
    bool keep = false;
  };
  auto turn = std::make_shared<Turn>();
  return job_.Start(
      window, message,
      [folder, copy_folder, last, turn] {
        turn->held = std::unique_lock<std::mutex>(ReadTurn());
        Read read;
        read.folder = folder;
        read.read = ReadTeamLibrary(folder, copy_folder, last, &read.library);
        turn->keep = read.read == TeamRead::kRead;
        if (turn->keep) turn->to_keep = read.library;
        return read;
      },
      // The window takes its phrases before the copy is written: the copy's barriers wait for
      // the local disk, seconds when it is busy. A copy that cannot be written leaves the one
      // before; the share's phrases are shown.
      [copy_folder, turn] {
        if (turn->keep) KeepTeamCopy(copy_folder, turn->to_keep);
        turn->held = std::unique_lock<std::mutex>();
      });
}

bool TeamReader::Take(std::string* folder, TeamRead* read, TeamLibrary* library) {
  Read done;
  if (!job_.Take(&done)) return false;
  *folder = std::move(done.folder);
  *read = done.read;
  *library = std::move(done.library);
  return true;
}

}  // namespace mv

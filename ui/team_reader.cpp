#include "ui/team_reader.h"

#include <mutex>
#include <utility>

#include "ui/team_edit.h"

namespace mv {

bool TeamReader::Start(HWND window, UINT message, const std::string& folder,
                       const TeamStamp& last) {
  const std::string copy_folder = TeamCopyFolder();
  return job_.Start(window, message, [folder, copy_folder, last] {
    Read read;
    read.folder = folder;
    // One read at a time writes the copy.
    static std::mutex copy_turn;
    std::lock_guard<std::mutex> turn(copy_turn);
    read.read = ReadTeamLibrary(folder, copy_folder, last, &read.library);
    return read;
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

// Reading the team library off the window thread (a job of ui/team_job.h): the window that
// asked goes on meanwhile and is told by a posted message when the read is done. A reader
// destroyed (or detached) while a read is stuck on a dead share posts nothing.
#pragma once

#include <windows.h>

#include <string>

#include "store/team_library.h"
#include "ui/team_job.h"

namespace mv {

class TeamReader {
 public:
  // Starts ReadTeamLibrary(folder, TeamCopyFolder(), last) on a thread of its own unless a
  // read is running (the reads of all readers take turns: the copy takes one at a time);
  // `message` is posted to `window` when the phrases are read, and the copy is kept after
  // that on the same thread. False when a read was running already or no thread could be
  // started.
  bool Start(HWND window, UINT message, const std::string& folder, const TeamStamp& last);
  bool Running() const { return job_.Running(); }
  // At the posted message: the finished read of `folder` (library as ReadTeamLibrary left
  // it). False for a message with no finished read behind it (one of a detached read).
  bool Take(std::string* folder, TeamRead* read, TeamLibrary* library);
  // The window goes away: a running read's result is dropped.
  void Detach() { job_.Detach(); }

 private:
  struct Read {
    std::string folder;
    TeamRead read = TeamRead::kNothing;
    TeamLibrary library;
  };
  TeamJob<Read> job_;
};

}  // namespace mv

// Reading the team library off the window thread. A share across a network may take seconds
// to answer, or never answer at all; the window that asked goes on meanwhile and is told by a
// posted message when the read is done.
//
// The read's state is shared between the reader and its thread and lives as long as either
// needs it; the thread is never waited for. A reader destroyed (or detached) while a read is
// stuck on a dead share leaves the thread to finish or to end with the process, and that
// thread then posts nothing: a window that went away is never touched.
#pragma once

#include <windows.h>

#include <memory>
#include <string>

#include "store/team_library.h"

namespace mv {

class TeamReader {
 public:
  TeamReader() = default;
  ~TeamReader() { Detach(); }
  TeamReader(const TeamReader&) = delete;
  TeamReader& operator=(const TeamReader&) = delete;

  // Starts ReadTeamLibrary(folder, TeamCopyFolder(), last) on a thread of its own unless a
  // read is running (the reads of all readers take turns: the copy takes one at a time);
  // `message` is posted to `window` when the phrases are read, and the copy is kept after
  // that on the same thread. False when a read was running already or no thread could be
  // started.
  bool Start(HWND window, UINT message, const std::string& folder, const TeamStamp& last);
  bool Running() const { return job_ != nullptr; }
  // At the posted message: the finished read of `folder` (library as ReadTeamLibrary left
  // it). False for a message with no finished read behind it (one of a detached read).
  bool Take(std::string* folder, TeamRead* read, TeamLibrary* library);
  // The window goes away: a running read's result is dropped.
  void Detach();
  // Returns once no reader's read or copy is under way (the copy outlives the message, and a
  // detached read its reader): for whoever is about to take away what the threads use, such as
  // a test's file system.
  static void AwaitIdle();

 private:
  struct Job;
  static void Run(Job& job);
  std::shared_ptr<Job> job_;
};

}  // namespace mv

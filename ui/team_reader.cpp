#include "ui/team_reader.h"

#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "core/diag_log.h"
#include "store/record_db.h"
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

struct TeamReader::Job {
  // Set before the thread starts, read by it only.
  std::string folder;
  std::string copy_folder;
  TeamStamp last;
  // Guarded by mutex: the window is cleared by Detach, the result set by the thread.
  std::mutex mutex;
  HWND window = nullptr;
  UINT message = 0;
  bool done = false;
  TeamRead read = TeamRead::kNothing;
  TeamLibrary library;
};

bool TeamReader::Start(HWND window, UINT message, const std::string& folder,
                       const TeamStamp& last) {
  if (job_) return false;
  auto job = std::make_shared<Job>();
  job->folder = folder;
  job->copy_folder = TeamCopyFolder();
  job->last = last;
  job->window = window;
  job->message = message;
  // A thread of the C++ run time, not a bare system thread: the record database's per-thread
  // state lives in the run time's thread storage, which is cleaned up reliably only for the
  // run time's own threads (a bare thread's leftovers once hung the program's exit).
  try {
    // Never waited for: a read stuck on a dead share must not hold us. The thread keeps its
    // own reference to the job.
    std::thread([job] {
      Run(*job);
      DbEndThread();
    }).detach();
  } catch (const std::system_error&) {
    DiagLog("no thread could be started to read the team library");
    return false;
  }
  job_ = std::move(job);
  return true;
}

void TeamReader::Run(Job& job) {
  std::lock_guard<std::mutex> turn(ReadTurn());
  TeamLibrary library;
  const TeamRead read = ReadTeamLibrary(job.folder, job.copy_folder, job.last, &library);
  // The window takes its phrases before the copy is written: the copy's barriers wait for the
  // local disk, seconds when it is busy.
  TeamLibrary to_keep;
  if (read == TeamRead::kRead) to_keep = library;
  {
    std::lock_guard<std::mutex> lock(job.mutex);
    job.read = read;
    job.library = std::move(library);
    job.done = true;
    // Posted under the lock, so Detach cannot let the window go between the check and the post.
    if (job.window) PostMessageW(job.window, job.message, 0, 0);
  }
  // A copy that cannot be written leaves the one before; the share's phrases are shown.
  if (read == TeamRead::kRead) KeepTeamCopy(job.copy_folder, to_keep);
}

bool TeamReader::Take(std::string* folder, TeamRead* read, TeamLibrary* library) {
  if (!job_) return false;
  {
    std::lock_guard<std::mutex> lock(job_->mutex);
    if (!job_->done) return false;
    *folder = job_->folder;
    *read = job_->read;
    *library = std::move(job_->library);
  }
  job_.reset();
  return true;
}

void TeamReader::AwaitIdle() { std::lock_guard<std::mutex> turn(ReadTurn()); }

void TeamReader::Detach() {
  if (!job_) return;
  {
    std::lock_guard<std::mutex> lock(job_->mutex);
    job_->window = nullptr;
  }
  job_.reset();
}

}  // namespace mv

#include "ui/team_reader.h"

#include <mutex>
#include <utility>

#include "core/diag_log.h"
#include "ui/team_edit.h"

namespace mv {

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
  // The thread's own reference, released by the thread.
  auto* held = new std::shared_ptr<Job>(job);
  HANDLE thread = CreateThread(nullptr, 0, &TeamReader::Run, held, 0, nullptr);
  if (!thread) {
    delete held;
    DiagLog("no thread could be started to read the team library");
    return false;
  }
  CloseHandle(thread);  // never waited for: a read stuck on a dead share must not hold us
  job_ = std::move(job);
  return true;
}

DWORD WINAPI TeamReader::Run(void* param) {
  std::unique_ptr<std::shared_ptr<Job>> held(static_cast<std::shared_ptr<Job>*>(param));
  Job& job = **held;
  TeamLibrary library;
  TeamRead read = TeamRead::kNothing;
  {
    // One read at a time writes the copy.
    static std::mutex copy_turn;
    std::lock_guard<std::mutex> turn(copy_turn);
    read = ReadTeamLibrary(job.folder, job.copy_folder, job.last, &library);
  }
  std::lock_guard<std::mutex> lock(job.mutex);
  job.read = read;
  job.library = std::move(library);
  job.done = true;
  // Posted under the lock, so Detach cannot let the window go between the check and the post.
  if (job.window) PostMessageW(job.window, job.message, 0, 0);
  return 0;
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

void TeamReader::Detach() {
  if (!job_) return;
  {
    std::lock_guard<std::mutex> lock(job_->mutex);
    job_->window = nullptr;
  }
  job_.reset();
}

}  // namespace mv

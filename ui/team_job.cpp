#include "ui/team_job.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

#include "core/diag_log.h"
#include "store/record_db.h"

namespace mv {

namespace {

struct RunningThreads {
  std::mutex mutex;
  std::condition_variable none;
  int count = 0;
};

// Never destroyed: a detached thread may still end after the program's statics are gone.
RunningThreads& Running() {
  static RunningThreads* running = new RunningThreads;
  return *running;
}

void CountEnded() {
  RunningThreads& running = Running();
  std::lock_guard<std::mutex> lock(running.mutex);
  if (--running.count == 0) running.none.notify_all();
}

}  // namespace

bool AwaitOffWindowThreads(unsigned timeout_ms) {
  RunningThreads& running = Running();
  std::unique_lock<std::mutex> lock(running.mutex);
  return running.none.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                               [&] { return running.count == 0; });
}

bool RunOffWindowThread(std::function<void()> body) {
  // A thread of the C++ run time, not a bare system thread: the record database's per-thread
  // state lives in the run time's thread storage, which is cleaned up reliably only for the
  // run time's own threads (a bare thread's leftovers once hung the program's exit).
  // Counted before the thread starts, so a wait right after this call sees it.
  {
    std::lock_guard<std::mutex> lock(Running().mutex);
    ++Running().count;
  }
  try {
    // Never waited for: a job stuck on a dead share must not hold us.
    std::thread([body = std::move(body)]() mutable {
      body();
      body = nullptr;  // what the body held goes before the thread counts as ended
      DbEndThread();
      CountEnded();
    }).detach();
  } catch (const std::system_error&) {
    CountEnded();
    DiagLog("no thread could be started for work on the team library");
    return false;
  }
  return true;
}

}  // namespace mv

#include "ui/team_job.h"

#include <system_error>
#include <thread>

#include "core/diag_log.h"
#include "store/record_db.h"

namespace mv {

bool RunOffWindowThread(std::function<void()> body) {
  // A thread of the C++ run time, not a bare system thread: the record database's per-thread
  // state lives in the run time's thread storage, which is cleaned up reliably only for the
  // run time's own threads (a bare thread's leftovers once hung the program's exit).
  try {
    // Never waited for: a job stuck on a dead share must not hold us.
    std::thread([body = std::move(body)] {
      body();
      DbEndThread();
    }).detach();
  } catch (const std::system_error&) {
    DiagLog("no thread could be started for work on the team library");
    return false;
  }
  return true;
}

}  // namespace mv

// Work on the team library off the window thread. A share across a network may take seconds
// to answer, or never answer at all (an SMB server gone mid-session); the window that asked
// goes on meanwhile and is told by a posted message when the work is done.
//
// The job's state is shared between its owner and its thread and lives as long as either
// needs it; the thread is never waited for. An owner destroyed (or detached) while its job is
// stuck on a dead share leaves the thread to finish or to end with the process, and that
// thread then posts nothing: a window that went away is never touched.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <mutex>
#include <utility>

namespace mv {

// Runs body on a detached thread of the C++ run time that ends the record database's state of
// the thread after it. False when no thread could be started (body is then not run).
bool RunOffWindowThread(std::function<void()> body);

// Returns true once no body started by RunOffWindowThread is still running, false if one still
// is after timeout_ms: for whoever is about to take away what those threads use, such as a
// test's file system (a call through one already gone runs whatever now lies in its memory).
bool AwaitOffWindowThreads(unsigned timeout_ms);

// One job at a time whose Result the window takes at the posted message.
template <typename Result>
class TeamJob {
 public:
  TeamJob() = default;
  ~TeamJob() { Detach(); }
  TeamJob(const TeamJob&) = delete;
  TeamJob& operator=(const TeamJob&) = delete;

  // Runs work on a thread of its own unless a job is running; `message` is posted to `window`
  // when it is done, and then `after` runs on the same thread (work the window need not wait
  // for). False when a job was running already or no thread could be started.
  bool Start(HWND window, UINT message, std::function<Result()> work,
             std::function<void()> after = nullptr) {
    if (state_) return false;
    auto state = std::make_shared<State>();
    state->window = window;
    state->message = message;
    // The thread keeps its own reference to the state: the owner may let go of it first.
    const bool started =
        RunOffWindowThread([state, work = std::move(work), after = std::move(after)] {
          Result result = work();
          {
            std::lock_guard<std::mutex> lock(state->mutex);
            state->result = std::move(result);
            state->done = true;
            // Posted under the lock, so Detach cannot let the window go between the check and
            // the post.
            if (state->window) PostMessageW(state->window, state->message, 0, 0);
          }
          if (after) after();
        });
    if (!started) return false;
    state_ = std::move(state);
    return true;
  }

  bool Running() const { return state_ != nullptr; }

  // At the posted message: the finished job's result, and the job is over. False for a
  // message with no finished job behind it (one of a detached job).
  bool Take(Result* out) {
    if (!state_) return false;
    {
      std::lock_guard<std::mutex> lock(state_->mutex);
      if (!state_->done) return false;
      *out = std::move(state_->result);
    }
    state_.reset();
    return true;
  }

  // The window goes away, or wants no more of this job: its result is dropped.
  void Detach() {
    if (!state_) return;
    {
      std::lock_guard<std::mutex> lock(state_->mutex);
      state_->window = nullptr;
    }
    state_.reset();
  }

 private:
  struct State {
    // Guards everything below: the window is cleared by Detach, the rest set by the thread.
    std::mutex mutex;
    HWND window = nullptr;
    UINT message = 0;
    bool done = false;
    Result result{};
  };
  std::shared_ptr<State> state_;
};

}  // namespace mv

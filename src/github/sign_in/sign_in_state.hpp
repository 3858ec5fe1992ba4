#pragma once
// The one GitHub sign-in of the process: whether a run of `gh`'s sign-in is
// under way, the sentence of the last run, the one-time code it printed, and
// the thread that runs it.
//
// The thread is always joined, never let go: a finished one by the next
// status read or start, a running one by stop() (and by the destructor)
// after its cancel flag is set, which ends `gh` within the runner's poll.
// The mutex is never held while a thread is joined or `gh` runs.

#include "platform/process/cancel_flag.hpp"
#include "support/threads/owned_thread.hpp"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace brindlemoor::github {

inline constexpr std::string_view sign_in_stopped_text = "GitHub device login stopped.";

struct SignInView {
  bool in_progress = false;
  std::string message;  // empty until a run has started
  std::optional<std::string> one_time_code;
};

class GitHubSignInState {
 public:
  // Runs on the sign-in thread; its answer becomes the state's message.
  using RunBody = std::function<std::string(GitHubSignInState&, const platform::CancelFlag&)>;

  GitHubSignInState() = default;
  ~GitHubSignInState();
  GitHubSignInState(const GitHubSignInState&) = delete;
  GitHubSignInState& operator=(const GitHubSignInState&) = delete;

  SignInView view() const;

  // Starts `body` on the sign-in thread, with the in-progress text as the
  // message and no code; false, starting nothing, while a run is in
  // progress. A thread that could not be started leaves `failure_text`.
  bool begin(std::string_view in_progress_text, std::string_view failure_text, RunBody body);

  // Replaces the code of the running sign-in.
  void record_one_time_code(std::string code);

  // Joins a sign-in thread that has finished.
  void reap_finished();

  // Ends a running sign-in and waits for its thread; the message becomes
  // sign_in_stopped_text.
  void stop();

 private:
  struct Run {
    support::OwnedThread thread;
    platform::CancelFlag cancel;
    std::shared_ptr<std::atomic<bool>> finished;
  };

  // Called by the thread once `gh` has ended: the run lets go of the state.
  void finish(std::string message);
  std::optional<Run> take_run(bool only_finished);
  static void join(std::optional<Run> run);

  mutable std::mutex mutex_;
  bool in_progress_ = false;
  std::string message_;
  std::optional<std::string> one_time_code_;
  std::optional<Run> run_;
};

// The free forms the application's exit and the commands call.
inline void reap_finished_sign_in_run(GitHubSignInState& state) { state.reap_finished(); }
inline void stop_github_sign_in_run(GitHubSignInState& state) { state.stop(); }

}  // namespace brindlemoor::github

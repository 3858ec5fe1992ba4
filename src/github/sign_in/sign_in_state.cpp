#include "github/sign_in/sign_in_state.hpp"

#include <system_error>
#include <utility>

namespace brindlemoor::github {
namespace {

// Thread names hold at most 15 bytes here.
constexpr const char* sign_in_thread_name = "bm-gh-sign-in";

}  // namespace

GitHubSignInState::~GitHubSignInState() {
  auto run = take_run(false);
  if (run) run->cancel.set();
  join(std::move(run));
}

SignInView GitHubSignInState::view() const {
  std::lock_guard lock(mutex_);
  return {in_progress_, message_, one_time_code_};
}

bool GitHubSignInState::begin(std::string_view in_progress_text, std::string_view failure_text, RunBody body) {
  std::optional<Run> previous;
  {
    std::lock_guard lock(mutex_);
    if (in_progress_) return false;
    // A run that has let go of the state but whose thread was not reaped yet.
    previous = std::move(run_);
    run_.reset();
    in_progress_ = true;
    message_ = std::string(in_progress_text);
    one_time_code_.reset();
    Run run{{}, platform::CancelFlag{}, std::make_shared<std::atomic<bool>>(false)};
    try {
      run.thread = support::OwnedThread(sign_in_thread_name, [this, body = std::move(body), cancel = run.cancel,
                                                              finished = run.finished](std::stop_token) {
        finish(body(*this, cancel));
        finished->store(true);
      });
      run_ = std::move(run);
    } catch (const std::system_error&) {
      in_progress_ = false;
      message_ = std::string(failure_text);
    }
  }
  join(std::move(previous));
  return true;
}

void GitHubSignInState::record_one_time_code(std::string code) {
  std::lock_guard lock(mutex_);
  one_time_code_ = std::move(code);
}

void GitHubSignInState::finish(std::string message) {
  std::lock_guard lock(mutex_);
  in_progress_ = false;
  one_time_code_.reset();
  message_ = std::move(message);
}

void GitHubSignInState::reap_finished() { join(take_run(true)); }

void GitHubSignInState::stop() {
  reap_finished();
  auto run = take_run(false);
  if (run) run->cancel.set();
  join(std::move(run));
  std::lock_guard lock(mutex_);
  in_progress_ = false;
  message_ = std::string(sign_in_stopped_text);
  one_time_code_.reset();
}

std::optional<GitHubSignInState::Run> GitHubSignInState::take_run(bool only_finished) {
  std::lock_guard lock(mutex_);
  if (!run_ || (only_finished && !run_->finished->load())) return std::nullopt;
  auto run = std::move(run_);
  run_.reset();
  return run;
}

void GitHubSignInState::join(std::optional<Run> run) {
  if (run) run->thread.join();
}

}  // namespace brindlemoor::github

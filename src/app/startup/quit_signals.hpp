#pragma once
// SIGTERM, SIGINT and SIGHUP (a service manager stopping the program, Ctrl+C,
// the session ending) quit the application the way its tray does, so that the
// shutdown order runs: transcripts saved, terminals and their sessions ended.
// A second such signal while the first is being handled ends the process at
// once.

#include "support/threads/owned_thread.hpp"

#include <functional>

namespace brindlemoor::app {

class QuitSignals {
 public:
  // Installs the handlers; `quit` runs once, on a thread of this object's,
  // for the first signal. One instance per process.
  explicit QuitSignals(std::function<void()> quit);
  ~QuitSignals();  // stop()

  QuitSignals(const QuitSignals&) = delete;
  QuitSignals& operator=(const QuitSignals&) = delete;

  // Stops and joins the thread without a quit. The handlers stay: a signal
  // after this still ends the process at once, as shutdown is under way.
  // Idempotent.
  void stop();

 private:
  support::OwnedThread thread_;
};

}  // namespace brindlemoor::app

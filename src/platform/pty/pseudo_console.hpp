#pragma once
// A pseudo terminal with one program attached to it.
//
// open_pseudo_console gives two halves over one terminal: the controller
// (resize, readers of the output, the one writer of the input) and the child
// side, which starts the program. The size is set before the program starts,
// so its first question about the size gets the right answer.
//
// The program becomes the leader of a session of its own with the terminal as
// its controlling terminal, inside its job (platform/process/job_object.hpp):
// ending the job ends the program and everything it started. Once it has
// started, this process keeps no descriptor of the terminal's program side,
// so the output ends when the last process holding that side is gone.
//
// Releasing both halves closes the terminal: readers blocked on the output
// wake, take what is already waiting, and then report the end.
//
// The program is sent SIGKILL when the thread that started it ends (see the
// job layer): start it from a thread that lives at least as long as it does.

#include "platform/process/job_object.hpp"
#include "platform/process/unique_fd.hpp"
#include "platform/pty/console_command.hpp"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>

namespace brindlemoor::platform {

struct ConsoleSize {
  std::uint16_t rows = 0;
  std::uint16_t cols = 0;
  std::uint16_t pixel_width = 0;
  std::uint16_t pixel_height = 0;

  friend bool operator==(const ConsoleSize&, const ConsoleSize&) = default;
};

// Reads the terminal's output on one thread.
class ConsoleReader {
 public:
  // Blocks until output arrives, then takes whatever else is already waiting,
  // up to the buffer's size. 0 is the end: the program side is closed, or the
  // terminal was closed and nothing more is waiting. `before_waiting` runs
  // each time nothing is waiting and the read is about to sleep.
  std::expected<std::size_t, std::error_code> read(std::span<char> buffer,
                                                   const std::function<void()>& before_waiting = {});

 private:
  friend class ConsoleController;
  ConsoleReader(UniqueFd terminal, std::shared_ptr<const UniqueFd> closed);

  // Reads without waiting until nothing is waiting or `rest` is full.
  std::size_t take_waiting(std::span<char> rest);

  UniqueFd terminal_;
  std::shared_ptr<const UniqueFd> closed_;
  // The last read found nothing waiting: the next one sleeps in poll first.
  bool drained_ = false;
};

// The terminal's input. Writes block while the program does not read.
class ConsoleWriter {
 public:
  std::expected<void, std::error_code> write_all(std::string_view bytes);

 private:
  friend class ConsoleController;
  explicit ConsoleWriter(UniqueFd terminal) : terminal_(std::move(terminal)) {}

  UniqueFd terminal_;
};

// Ends the program's job from anywhere, for as long as someone holds it.
class ConsoleChildKiller {
 public:
  std::expected<void, std::error_code> kill() const;
  ConsoleChildKiller clone() const { return *this; }

 private:
  friend class ConsoleChild;
  explicit ConsoleChildKiller(std::shared_ptr<JobObject> job) : job_(std::move(job)) {}

  std::shared_ptr<JobObject> job_;
};

// The started program. Its job stays open (and the program's process id
// taken) until the last holder of the job lets go.
class ConsoleChild {
 public:
  // Ends the program's whole job; whether it was still running is not told.
  void kill() const;
  ConsoleChildKiller clone_killer() const { return ConsoleChildKiller(job_); }
  // The exit code once the program has ended, waiting at most `timeout`.
  std::expected<std::optional<std::int32_t>, std::error_code> try_wait(
      std::chrono::milliseconds timeout = std::chrono::milliseconds(0)) const;
  std::expected<std::int32_t, std::error_code> wait() const;
  std::optional<std::uint32_t> process_id() const;
  const std::shared_ptr<JobObject>& job() const { return job_; }

 private:
  friend class ConsoleChildSide;
  explicit ConsoleChild(std::shared_ptr<JobObject> job) : job_(std::move(job)) {}

  std::shared_ptr<JobObject> job_;
};

struct PseudoConsoleState;
struct OpenedConsole;

class ConsoleController {
 public:
  // A failure keeps the previous size.
  std::expected<void, std::string> resize(ConsoleSize size);
  ConsoleSize size() const;
  std::expected<ConsoleReader, std::string> clone_reader() const;
  // Once per terminal; then "writer already taken".
  std::expected<ConsoleWriter, std::string> take_writer();

 private:
  friend std::expected<OpenedConsole, std::string> open_pseudo_console(ConsoleSize size);
  explicit ConsoleController(std::shared_ptr<PseudoConsoleState> state) : state_(std::move(state)) {}

  std::shared_ptr<PseudoConsoleState> state_;
};

class ConsoleChildSide {
 public:
  // Starts the command's program attached to the terminal; one program per
  // terminal. Errors are texts for diagnosis.
  std::expected<ConsoleChild, std::string> spawn(const ConsoleCommand& command);

 private:
  friend std::expected<OpenedConsole, std::string> open_pseudo_console(ConsoleSize size);
  explicit ConsoleChildSide(std::shared_ptr<PseudoConsoleState> state) : state_(std::move(state)) {}

  std::shared_ptr<PseudoConsoleState> state_;
};

struct OpenedConsole {
  ConsoleController controller;
  ConsoleChildSide child_side;
};

std::expected<OpenedConsole, std::string> open_pseudo_console(ConsoleSize size);

}  // namespace brindlemoor::platform

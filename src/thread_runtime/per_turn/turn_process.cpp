#include "thread_runtime/per_turn/turn_process.hpp"

#include <cerrno>
#include <utility>

#include <poll.h>
#include <unistd.h>

#include "agent_output/claude_stream.hpp"
#include "agent_output/generic_record.hpp"
#include "agent_output/opencode_event.hpp"
#include "agent_output/secret_masking.hpp"
#include "agents/manifest/agent_manifest.hpp"
#include "platform/process/pipe.hpp"
#include "thread_runtime/per_turn/line_reader.hpp"

namespace brindlemoor::thread_runtime {

namespace {

TurnOutputFailure line_failure(agent_output::ClaudeLineError error) {
  switch (error) {
    case agent_output::ClaudeLineError::LineTooLong:
      return TurnOutputFailure::line_too_long;
    case agent_output::ClaudeLineError::InvalidUtf8:
      return TurnOutputFailure::invalid_text;
    case agent_output::ClaudeLineError::InvalidJson:
      break;
  }
  return TurnOutputFailure::invalid_json;
}

// An agent's lines masked before anything reads them, a private key block
// followed from line to line, so that what the thread stores holds no secret
// even where one spans several lines.
class MaskedLines {
 public:
  std::string operator()(std::string_view line) {
    return agent_output::mask_secrets_in_piece(std::string(line), inside_private_key_);
  }

 private:
  bool inside_private_key_ = false;
};

void report_reader_end(LineReadEnd end, const TurnMessageChannel::Sender& sender) {
  if (end == LineReadEnd::line_too_long) sender.send(TurnOutputFailure::line_too_long);
  if (end == LineReadEnd::read_failed) sender.send(TurnOutputFailure::read_failed);
}

// Claude Code: one line may give several events; a line that does not read
// ends the reader.
void pump_claude_output(platform::UniqueFd output, TurnMessageChannel::Sender sender) {
  agent_output::ClaudeStreams streams;
  std::optional<TurnOutputFailure> refused;
  MaskedLines masked;
  const auto end = read_lines(output.get(), [&](std::string_view line) {
    auto events = agent_output::normalize_claude_event(masked(line), streams);
    if (!events) {
      refused = line_failure(events.error());
      return false;
    }
    for (auto& event : *events) {
      if (!sender.send(TurnOutput{std::nullopt, std::move(event)})) return false;
    }
    return true;
  });
  if (refused) {
    sender.send(*refused);
    return;
  }
  report_reader_end(end, sender);
}

void pump_opencode_output(platform::UniqueFd output, TurnMessageChannel::Sender sender) {
  MaskedLines masked;
  const auto end = read_lines(output.get(), [&](std::string_view line) {
    auto read = agent_output::normalize_opencode_event(masked(line));
    if (!read) return sender.send(line_failure(read.error()));
    return sender.send(TurnOutput{std::move(read->session_id), std::move(read->event)});
  });
  report_reader_end(end, sender);
}

bool is_blank_line(std::string_view line) { return line.find_first_not_of(" \t\r\n\f") == std::string_view::npos; }

void pump_generic_output(platform::UniqueFd output, TurnMessageChannel::Sender sender) {
  MaskedLines masked;
  const auto end = read_lines(output.get(), [&](std::string_view line) {
    if (is_blank_line(line)) return true;
    auto read = agent_output::normalize_generic_record(masked(line));
    if (!read) {
      if (read.error() == agent_output::GenericRecordRefusal::Blank) return true;
      return sender.send(read.error() == agent_output::GenericRecordRefusal::TooLong ? TurnOutputFailure::line_too_long
                                                                                     : TurnOutputFailure::invalid_text);
    }
    return sender.send(TurnOutput{std::move(read->session_id), std::move(read->event)});
  });
  report_reader_end(end, sender);
}

// The reader of each family's standard output, with the name of its thread.
struct OutputPump {
  std::string_view thread_name;
  void (*body)(platform::UniqueFd output, TurnMessageChannel::Sender sender);
};

OutputPump output_pump_of(TurnFamily family) {
  switch (family) {
    case TurnFamily::claude:
      return {"claude-stdout", pump_claude_output};
    case TurnFamily::opencode:
      return {"opencode-stdout", pump_opencode_output};
    case TurnFamily::generic:
      break;
  }
  return {"generic-stdout", pump_generic_output};
}

std::string_view error_pump_name(TurnFamily family) {
  switch (family) {
    case TurnFamily::claude:
      return "claude-stderr";
    case TurnFamily::opencode:
      return "opencode-stderr";
    case TurnFamily::generic:
      break;
  }
  return "generic-stderr";
}

// One read of the agent's standard error into the tail; false at its end.
bool take_error_bytes(int errors, agent_output::SecretMaskingStream& masked, StandardErrorTail& tail) {
  char buffer[line_reader_buffer_bytes];
  while (true) {
    const ssize_t count = ::read(errors, buffer, sizeof buffer);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) return false;
    tail.append(masked.take(std::string_view(buffer, static_cast<std::size_t>(count))));
    return true;
  }
}

// Read to the end, however little of it the tail keeps: a closed pipe would
// end a child that does not ignore SIGPIPE. Masked a line at a time on the way in, so
// that the kept bytes never hold a secret, a key block cut by the tail's
// start included. The same thread tells of the child's exit: what the agent
// left running may hold both pipes open long after it, and the runtime must
// not miss the end of its turn meanwhile.
void keep_error_tail(platform::UniqueFd errors, platform::UniqueFd exit_watch, std::function<void()> on_exit,
                     std::shared_ptr<StandardErrorTail> tail) {
  agent_output::SecretMaskingStream masked;
  pollfd watched[2] = {{errors.get(), POLLIN, 0}, {on_exit ? exit_watch.get() : -1, POLLIN, 0}};
  while (watched[0].fd >= 0 || watched[1].fd >= 0) {
    if (::poll(watched, 2, -1) < 0) {
      if (errno == EINTR) continue;
      // Without poll the exit goes untold; the reads still run to the end.
      while (watched[0].fd >= 0 && take_error_bytes(errors.get(), masked, *tail)) {
      }
      break;
    }
    if (watched[1].revents != 0) {
      watched[1].fd = -1;
      on_exit();
    }
    if (watched[0].revents != 0 && !take_error_bytes(errors.get(), masked, *tail)) watched[0].fd = -1;
  }
  tail->append(masked.flush());
}

}  // namespace

std::optional<TurnFamily> turn_family(agents::AgentKind kind) {
  switch (agents::agent_adapter_manifest_entry(kind).launch.thread_turn) {
    case agents::ThreadTurnForm::claude:
      return TurnFamily::claude;
    case agents::ThreadTurnForm::opencode:
      return TurnFamily::opencode;
    case agents::ThreadTurnForm::generic:
      return TurnFamily::generic;
    case agents::ThreadTurnForm::none:
    case agents::ThreadTurnForm::app_server:
    case agents::ThreadTurnForm::unstartable:
      break;
  }
  return std::nullopt;
}

void StandardErrorTail::append(std::string_view bytes) {
  if (bytes.empty()) return;
  std::lock_guard lock(mutex_);
  bytes_.append(bytes);
  if (bytes_.size() > limit_) bytes_.erase(0, bytes_.size() - limit_);
}

std::string StandardErrorTail::bytes() const {
  std::lock_guard lock(mutex_);
  return bytes_;
}

ThreadTurnProcess::ThreadTurnProcess(TurnFamily family, platform::JobObject job, TurnMessageChannel::Receiver messages,
                                     std::shared_ptr<StandardErrorTail> tail)
    : family_(family), job_(std::move(job)), messages_(std::move(messages)), tail_(std::move(tail)) {}

ThreadTurnProcess::~ThreadTurnProcess() { release(); }

std::expected<std::unique_ptr<ThreadTurnProcess>, TurnStartFailure> ThreadTurnProcess::start(
    TurnLaunch launch, std::function<void()> on_change) {
  const auto fail = std::unexpected(TurnStartFailure{});
  auto output = platform::make_pipe();
  auto errors = platform::make_pipe();
  if (!output || !errors) return fail;

  platform::ChildProcessSpec spec;
  spec.program = launch.program;
  spec.argv.push_back(launch.program.string());
  spec.argv.insert(spec.argv.end(), launch.arguments.begin(), launch.arguments.end());
  spec.working_folder = launch.working_folder;
  spec.environment.assign(launch.environment.begin(), launch.environment.end());
  spec.standard_output = output->write.get();
  spec.standard_error = errors->write.get();
  auto job = platform::start_process_in_job(spec);
  if (!job) return fail;
  output->write.reset();
  errors->write.reset();

  auto exit_watch = job->exit_descriptor();
  auto [sender, receiver] = TurnMessageChannel::make(turn_message_channel_capacity);
  if (on_change) receiver.notify_with(on_change);
  auto tail = std::make_shared<StandardErrorTail>(launch.family == TurnFamily::claude ? claude_error_tail_bytes
                                                                                      : agent_error_tail_bytes);
  std::unique_ptr<ThreadTurnProcess> process(
      new ThreadTurnProcess(launch.family, std::move(*job), std::move(receiver), tail));
  process->config_guard_ = std::move(launch.config_guard);
  if (on_change && !exit_watch.valid()) {
    process->release();
    return fail;
  }
  try {
    const auto pump = output_pump_of(launch.family);
    process->output_pump_ = support::OwnedThread(
        pump.thread_name, [body = pump.body, output = std::move(output->read), sender = std::move(sender)](
                              std::stop_token) mutable { body(std::move(output), std::move(sender)); });
    process->error_pump_ = support::OwnedThread(
        error_pump_name(launch.family),
        [errors = std::move(errors->read), exit_watch = std::move(exit_watch), on_change = std::move(on_change),
         tail = std::move(tail)](std::stop_token) mutable {
          keep_error_tail(std::move(errors), std::move(exit_watch), std::move(on_change), std::move(tail));
        });
  } catch (const std::system_error&) {
    process->release();
    return fail;
  }
  return process;
}

std::expected<std::optional<std::int32_t>, std::error_code> ThreadTurnProcess::poll_exit() {
  return job_.wait_for_exit(std::chrono::milliseconds(0));
}

void ThreadTurnProcess::stop() {
  if (released_) return;
  if (family_ == TurnFamily::opencode) {
    static_cast<void>(job_.terminate());
    return;
  }
  auto exited = poll_exit();
  if (exited && *exited) return;
  static_cast<void>(job_.terminate());
  static_cast<void>(job_.wait_for_exit(std::chrono::hours(1)));
}

void ThreadTurnProcess::end_leftovers() {
  if (!released_) static_cast<void>(job_.terminate());
}

void ThreadTurnProcess::release() {
  if (released_) return;
  released_ = true;
  // A pump waiting for room gives up, so that it can be joined; what it
  // queued stays to be taken.
  messages_.close();
  auto exited = poll_exit();
  if (!exited || !*exited) static_cast<void>(job_.terminate());
  static_cast<void>(job_.wait_for_exit(std::chrono::hours(1)));
  // What the child left running could hold its pipes open: it ends with the
  // job, before the pumps are joined.
  job_.close();
  output_pump_.join();
  error_pump_.join();
  if (config_guard_) config_guard_->release();
  config_guard_.reset();
}

std::string ThreadTurnProcess::error_tail() const { return tail_->bytes(); }

}  // namespace brindlemoor::thread_runtime

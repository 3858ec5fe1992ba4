#include "agents/codex/codex_app_server_connection.hpp"

#include <array>
#include <cerrno>
#include <span>
#include <system_error>

#include <poll.h>
#include <unistd.h>

#include "platform/process/pipe.hpp"
#include "support/json/json_text.hpp"
#include "support/threads/bounded_line_reader.hpp"

namespace brindlemoor::agents {

using nlohmann::json;

namespace {

constexpr std::size_t codex_error_piece_bytes = 8'192;

// The next piece of a pipe: its bytes, 0 at its end, -1 on a failure. Once
// the child has ended, a pipe with nothing left in it has ended too, even if
// a descendant still holds its other end.
ssize_t read_codex_pipe(int fd, int exit_watch, std::span<char> buffer) {
  for (;;) {
    std::array<pollfd, 2> watched{{{fd, POLLIN, 0}, {exit_watch, POLLIN, 0}}};
    if (::poll(watched.data(), exit_watch >= 0 ? 2 : 1, -1) < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (watched[0].revents == 0) return 0;
    const ssize_t got = ::read(fd, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    return got;
  }
}

void drain_codex_errors(platform::UniqueFd errors, platform::UniqueFd exit_watch, std::atomic<std::uint64_t>& count) {
  std::array<char, codex_error_piece_bytes> piece{};
  for (;;) {
    const ssize_t got = read_codex_pipe(errors.get(), exit_watch.get(), piece);
    if (got <= 0) return;
    count += static_cast<std::uint64_t>(got);
  }
}

std::optional<json> read_codex_message(std::string_view text) {
  auto parsed = support::parse_json_document(text, support::DuplicateKeys::keep_last);
  if (!parsed) return std::nullopt;
  return std::move(parsed->value);
}

std::optional<std::uint64_t> unsigned_id(const json& message) {
  if (!message.is_object()) return std::nullopt;
  const auto id = message.find("id");
  if (id == message.end() || !id->is_number_unsigned()) return std::nullopt;
  return id->get<std::uint64_t>();
}

CodexWriteFailure write_failure(const jsonrpc::RpcError& error) {
  return error.code == jsonrpc::peer_closed ? CodexWriteFailure::input_closed : CodexWriteFailure::write_failed;
}

CodexCallFailure call_failure(const jsonrpc::RpcError& error) {
  switch (error.code) {
    case jsonrpc::peer_closed:
      return CodexCallFailure::ended;
    case jsonrpc::call_timed_out:
      return CodexCallFailure::timed_out;
    case jsonrpc::call_stopped:
      return CodexCallFailure::stopped;
    case jsonrpc::send_failed:
      return CodexCallFailure::not_written;
    default:
      return CodexCallFailure::error_answer;
  }
}

std::expected<json, CodexCallFailure> call_outcome(jsonrpc::CallResult result) {
  if (!result) return std::unexpected(call_failure(result.error()));
  return std::move(*result);
}

}  // namespace

CodexConnection::CodexConnection(platform::JobObject job, platform::UniqueFd input, CodexIncomingHandler on_message,
                                 std::optional<std::size_t> output_byte_limit)
    : job_(std::move(job)),
      on_message_(std::move(on_message)),
      output_byte_limit_(output_byte_limit),
      input_(std::move(input)),
      peer_(peer_options()) {}

CodexConnection::~CodexConnection() { stop(); }

jsonrpc::PeerOptions CodexConnection::peer_options() {
  jsonrpc::PeerOptions options;
  options.message_limit = codex_message_byte_limit;
  options.write = [this](std::string bytes) { return write_bytes(bytes); };
  // Without a handler the peer drops notifications and refuses requests.
  if (on_message_) {
    options.on_notification = [this](const std::string&, const json&) {
      if (feeding_ != nullptr) deliver(*feeding_);
    };
    options.on_request = [this](const std::string&, const json&, jsonrpc::Responder responder) {
      {
        std::lock_guard lock(routes_mutex_);
        server_requests_.insert_or_assign(responder.id().dump(), std::move(responder));
      }
      if (feeding_ != nullptr) deliver(*feeding_);
    };
    // The answer to a request sent without waiting goes on as it came.
    options.on_unawaited_answer = [this](std::uint64_t, const jsonrpc::CallResult&) {
      if (feeding_ != nullptr) deliver(*feeding_);
    };
  }
  return options;
}

std::expected<std::unique_ptr<CodexConnection>, CodexStartFailure> CodexConnection::start(
    const CodexServerLaunch& launch, CodexIncomingHandler on_message) {
  const auto fail = std::unexpected(CodexStartFailure{});
  auto input = platform::make_pipe();
  auto output = platform::make_pipe();
  auto errors = platform::make_pipe();
  if (!input || !output || !errors) return fail;

  platform::ChildProcessSpec spec;
  spec.program = launch.program;
  spec.argv.push_back(launch.program.string());
  spec.argv.insert(spec.argv.end(), launch.arguments.begin(), launch.arguments.end());
  spec.working_folder = launch.folder;
  spec.environment = launch.environment;
  spec.environment_is_complete = launch.environment_is_complete;
  spec.standard_input = input->read.get();
  spec.standard_output = output->write.get();
  spec.standard_error = errors->write.get();
  auto job = platform::start_process_in_job(spec);
  if (!job) return fail;
  input->read.reset();
  output->write.reset();
  errors->write.reset();

  auto output_watch = job->exit_descriptor();
  auto error_watch = job->exit_descriptor();
  std::unique_ptr<CodexConnection> connection(
      new CodexConnection(std::move(*job), std::move(input->write), std::move(on_message), launch.output_byte_limit));
  if (!output_watch.valid() || !error_watch.valid()) return fail;
  try {
    connection->output_reader_ = support::OwnedThread(
        "codex-stdout", [self = connection.get(), fd = std::move(output->read), watch = std::move(output_watch)](
                            std::stop_token) mutable { self->read_output(std::move(fd), std::move(watch)); });
    connection->error_reader_ =
        support::OwnedThread("codex-stderr", [fd = std::move(errors->read), watch = std::move(error_watch),
                                              &count = connection->error_bytes_](std::stop_token) mutable {
          drain_codex_errors(std::move(fd), std::move(watch), count);
        });
  } catch (const std::system_error&) {
    // Dropping the connection ends the job, which ends a reader already started.
    return fail;
  }
  return connection;
}

std::expected<void, std::string> CodexConnection::write_bytes(std::string_view bytes) {
  std::lock_guard writing(write_mutex_);
  if (!input_.valid()) return std::unexpected(std::string("The Codex application server's input is closed."));
  if (!platform::write_to_pipe(input_.get(), bytes)) {
    return std::unexpected(std::string("The Codex application server's input could not be written."));
  }
  return {};
}

std::expected<json, CodexCallFailure> CodexConnection::call(std::string_view method, json params,
                                                            Clock::time_point deadline, std::stop_token stop) {
  return call_outcome(peer_.call(method, std::move(params), deadline, std::move(stop)));
}

std::expected<void, CodexWriteFailure> CodexConnection::send_request(std::string_view method, json params) {
  auto sent = peer_.request_unawaited(method, std::move(params));
  if (!sent) return std::unexpected(write_failure(sent.error()));
  return {};
}

std::expected<void, CodexWriteFailure> CodexConnection::notify(std::string_view method, json params) {
  auto sent = peer_.notify(method, std::move(params));
  if (!sent) return std::unexpected(write_failure(sent.error()));
  return {};
}

std::expected<void, CodexWriteFailure> CodexConnection::answer(const json& request_id, json result) {
  std::optional<jsonrpc::Responder> responder;
  {
    std::lock_guard lock(routes_mutex_);
    const auto found = server_requests_.find(request_id.dump());
    if (found == server_requests_.end()) return std::unexpected(CodexWriteFailure::write_failed);
    responder.emplace(std::move(found->second));
    server_requests_.erase(found);
  }
  auto sent = responder->result(std::move(result));
  if (!sent) return std::unexpected(write_failure(sent.error()));
  return {};
}

std::expected<void, CodexWriteFailure> CodexConnection::write(const json& message) {
  std::string bytes;
  try {
    bytes = message.dump();
  } catch (const json::exception&) {
    return std::unexpected(CodexWriteFailure::unserialisable);
  }
  if (bytes.size() > codex_message_byte_limit) return std::unexpected(CodexWriteFailure::too_long);
  const auto id = unsigned_id(message);
  const auto method = id ? message.find("method") : message.end();
  if (method == message.end() || !method->is_string()) {
    bytes.push_back('\n');
    if (!write_bytes(bytes)) {
      std::lock_guard writing(write_mutex_);
      return std::unexpected(input_.valid() ? CodexWriteFailure::write_failed : CodexWriteFailure::input_closed);
    }
    return {};
  }
  const auto params = message.find("params");
  auto sent = peer_.request(method->get<std::string>(), params == message.end() ? json(nullptr) : *params);
  if (!sent) return std::unexpected(write_failure(sent.error()));
  std::lock_guard lock(routes_mutex_);
  written_.insert_or_assign(*id, std::move(*sent));
  return {};
}

std::expected<json, CodexCallFailure> CodexConnection::wait_answer(std::uint64_t id, Clock::time_point deadline,
                                                                   std::stop_token stop) {
  std::optional<jsonrpc::PendingCall> pending;
  {
    std::lock_guard lock(routes_mutex_);
    const auto found = written_.find(id);
    if (found == written_.end()) return std::unexpected(CodexCallFailure::not_written);
    pending.emplace(std::move(found->second));
    written_.erase(found);
  }
  if (pending->wait_until(deadline, stop)) return call_outcome(pending->take());
  return std::unexpected(stop.stop_requested() ? CodexCallFailure::stopped : CodexCallFailure::timed_out);
}

void CodexConnection::read_output(platform::UniqueFd output, platform::UniqueFd exit_watch) {
  support::BoundedLineReader reader(output.get(), codex_message_byte_limit, exit_watch.get());
  reader.stop_at_limit();
  std::string line;
  std::optional<CodexLineFailure> failure;
  for (bool reading = true; reading;) {
    switch (reader.next(line)) {
      case support::BoundedLineReader::Read::line:
        if (output_byte_limit_ && reader.bytes_read() > *output_byte_limit_) {
          reading = false;
        } else {
          take_line(line);
        }
        break;
      case support::BoundedLineReader::Read::too_long:
        failure = CodexLineFailure::line_too_long;
        reading = false;
        break;
      case support::BoundedLineReader::Read::failed:
        failure = CodexLineFailure::read_failed;
        reading = false;
        break;
      case support::BoundedLineReader::Read::end:
        reading = false;
        break;
    }
  }
  if (failure) deliver(*failure);
  peer_.close("The Codex application server's output ended.");
  deliver(CodexOutputEnd{});
}

// Each line is read here first: a line that is no JSON value is the
// handler's to see. Everything else is the peer's, one whole message at a
// time, so that what its handlers pass on keeps the server's order; they
// pass on this side's copy, as the peer takes its own apart.
void CodexConnection::take_line(std::string_view line) {
  auto message = read_codex_message(line);
  if (!message) {
    deliver(CodexLineFailure::unreadable);
    return;
  }
  feeding_ = &*message;
  peer_.feed_message(*message);
  feeding_ = nullptr;
}

void CodexConnection::deliver(CodexIncoming incoming) {
  if (on_message_) on_message_(std::move(incoming));
}

void CodexConnection::terminate() { static_cast<void>(job_.terminate()); }

void CodexConnection::stop() {
  if (stopped_) return;
  stopped_ = true;
  {
    std::lock_guard writing(write_mutex_);
    input_.reset();
  }
  peer_.close("The Codex application server was stopped.");
  const auto exited = job_.wait_for_exit(std::chrono::milliseconds(0));
  if (!exited || !*exited) static_cast<void>(job_.terminate());
  static_cast<void>(job_.wait_for_exit(std::chrono::hours(1)));
  // Whatever the child left running could hold its pipes open: it ends with
  // the job, before the readers are joined.
  job_.close();
  output_reader_.join();
  error_reader_.join();
  std::lock_guard lock(routes_mutex_);
  server_requests_.clear();
  written_.clear();
}

}  // namespace brindlemoor::agents

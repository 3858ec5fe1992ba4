#include "agents/codex_app_server_connection.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <string_view>
#include <system_error>

#include <poll.h>
#include <pthread.h>
#include <unistd.h>

#include "platform/process/pipe.hpp"

namespace brindlemoor::agents {

using nlohmann::json;

namespace {

constexpr std::size_t codex_read_piece_bytes = 8'192;

void name_codex_thread(const char* name) { ::pthread_setname_np(::pthread_self(), name); }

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
  name_codex_thread("codex-stderr");
  std::array<char, codex_read_piece_bytes> piece{};
  for (;;) {
    const ssize_t got = read_codex_pipe(errors.get(), exit_watch.get(), piece);
    if (got <= 0) return;
    count += static_cast<std::uint64_t>(got);
  }
}

// An answer (result or error, no method) whose id is an unsigned integer.
std::optional<std::uint64_t> answer_id(const json& message) {
  if (!message.is_object() || message.contains("method")) return std::nullopt;
  if (!message.contains("result") && !message.contains("error")) return std::nullopt;
  const auto id = message.find("id");
  if (id == message.end() || !id->is_number_unsigned()) return std::nullopt;
  return id->get<std::uint64_t>();
}

}  // namespace

CodexConnection::CodexConnection(platform::JobObject job, platform::UniqueFd input, CodexIncomingHandler on_message,
                                 std::optional<std::size_t> output_byte_limit)
    : job_(std::move(job)),
      on_message_(std::move(on_message)),
      output_byte_limit_(output_byte_limit),
      input_(std::move(input)) {}

CodexConnection::~CodexConnection() { stop(); }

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
    connection->output_reader_ = std::jthread(
        [self = connection.get(), fd = std::move(output->read), watch = std::move(output_watch)]() mutable {
          self->read_output(std::move(fd), std::move(watch));
        });
    connection->error_reader_ = std::jthread(drain_codex_errors, std::move(errors->read), std::move(error_watch),
                                             std::ref(connection->error_bytes_));
  } catch (const std::system_error&) {
    // Dropping the connection ends the job, which ends a reader already started.
    return fail;
  }
  return connection;
}

std::uint64_t CodexConnection::next_request_id() { return next_id_++; }

std::expected<void, CodexWriteFailure> CodexConnection::write(const json& message,
                                                              std::optional<std::uint64_t> awaited) {
  std::string bytes;
  try {
    bytes = message.dump();
  } catch (const json::exception&) {
    return std::unexpected(CodexWriteFailure::unserialisable);
  }
  if (bytes.size() > codex_message_byte_limit) return std::unexpected(CodexWriteFailure::too_long);
  bytes.push_back('\n');
  std::lock_guard writing(write_mutex_);
  if (!input_.valid()) return std::unexpected(CodexWriteFailure::input_closed);
  // Registered before the write, so that an answer however quick finds its waiter.
  if (awaited) {
    std::lock_guard lock(answers_mutex_);
    awaited_.insert_or_assign(*awaited, std::nullopt);
  }
  if (!platform::write_to_pipe(input_.get(), bytes)) {
    if (awaited) {
      std::lock_guard lock(answers_mutex_);
      awaited_.erase(*awaited);
    }
    return std::unexpected(CodexWriteFailure::write_failed);
  }
  return {};
}

std::expected<json, CodexCallFailure> CodexConnection::wait_answer(std::uint64_t id, Clock::time_point deadline,
                                                                   std::stop_token stop) {
  std::unique_lock lock(answers_mutex_);
  const auto entry = awaited_.find(id);
  if (entry == awaited_.end()) return std::unexpected(CodexCallFailure::not_written);
  answered_.wait_until(lock, stop, deadline, [&] { return entry->second.has_value() || output_ended_; });
  Answer answer = std::unexpected(CodexCallFailure::timed_out);
  if (entry->second) {
    answer = std::move(*entry->second);
  } else if (output_ended_) {
    answer = std::unexpected(CodexCallFailure::ended);
  } else if (stop.stop_requested()) {
    answer = std::unexpected(CodexCallFailure::stopped);
  }
  awaited_.erase(entry);
  return answer;
}

void CodexConnection::read_output(platform::UniqueFd output, platform::UniqueFd exit_watch) {
  name_codex_thread("codex-stdout");
  std::array<char, codex_read_piece_bytes> piece{};
  std::string line;
  std::size_t total = 0;
  std::optional<CodexLineFailure> failure;
  for (;;) {
    const ssize_t got = read_codex_pipe(output.get(), exit_watch.get(), piece);
    if (got < 0) failure = CodexLineFailure::read_failed;
    if (got <= 0) break;
    total += static_cast<std::size_t>(got);
    if (output_byte_limit_ && total > *output_byte_limit_) break;
    std::string_view rest(piece.data(), static_cast<std::size_t>(got));
    while (!rest.empty() && !failure) {
      const auto feed = rest.find('\n');
      const auto take = feed == std::string_view::npos ? rest.size() : feed + 1;
      line.append(rest.substr(0, take));
      rest.remove_prefix(take);
      // A line may hold the longest message and its line feed.
      if (line.size() > codex_message_byte_limit + 1) failure = CodexLineFailure::line_too_long;
      if (failure || feed == std::string_view::npos) continue;
      take_line(line);
      line.clear();
    }
    if (failure) break;
  }
  if (!failure && !line.empty()) take_line(line);
  if (failure && on_message_) on_message_(*failure);
  end_output();
}

void CodexConnection::take_line(std::string_view line) {
  auto message = json::parse(line, nullptr, false);
  if (message.is_discarded()) {
    if (on_message_) on_message_(CodexLineFailure::unreadable);
    return;
  }
  if (settle(message)) return;
  if (on_message_) on_message_(std::move(message));
}

bool CodexConnection::settle(const json& message) {
  const auto id = answer_id(message);
  if (!id) return false;
  {
    std::lock_guard lock(answers_mutex_);
    const auto entry = awaited_.find(*id);
    if (entry == awaited_.end() || entry->second) return false;
    const auto result = message.find("result");
    if (message.contains("error") || result == message.end()) {
      entry->second = std::unexpected(CodexCallFailure::error_answer);
    } else {
      entry->second = *result;
    }
  }
  answered_.notify_all();
  return true;
}

void CodexConnection::end_output() {
  {
    std::lock_guard lock(answers_mutex_);
    output_ended_ = true;
  }
  answered_.notify_all();
  if (on_message_) on_message_(CodexOutputEnd{});
}

void CodexConnection::terminate() { static_cast<void>(job_.terminate()); }

void CodexConnection::stop() {
  if (stopped_) return;
  stopped_ = true;
  {
    std::lock_guard writing(write_mutex_);
    input_.reset();
  }
  const auto exited = job_.wait_for_exit(std::chrono::milliseconds(0));
  if (!exited || !*exited) static_cast<void>(job_.terminate());
  static_cast<void>(job_.wait_for_exit(std::chrono::hours(1)));
  // Whatever the child left running could hold its pipes open: it ends with
  // the job, before the readers are joined.
  job_.close();
  if (output_reader_.joinable()) output_reader_.join();
  if (error_reader_.joinable()) error_reader_.join();
}

}  // namespace brindlemoor::agents

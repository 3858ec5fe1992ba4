#include "account/codex_usage.hpp"

#include "agents/codex_app_server_messages.hpp"
#include "platform/process/job_object.hpp"
#include "platform/process/pipe.hpp"
#include "support/utf8.hpp"
#include "terminals/terminal_threads.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <filesystem>
#include <limits>
#include <mutex>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

namespace brindlemoor::account {
namespace {

using namespace std::chrono_literals;

constexpr std::uint64_t initialize_id = 1;
constexpr std::uint64_t rate_limits_id = 2;
constexpr std::size_t read_piece = 8192;

constexpr std::array<std::string_view, 10> secret_words = {"token",      "secret",        "password", "credential",
                                                           "cookie",     "authorization", "api_key",  "apikey",
                                                           "access_key", "refresh_token"};

struct OutputBuffer {
  std::mutex mutex;
  // Raised for every piece read and at the end of the stream.
  std::condition_variable changed;
  std::string bytes;
  bool overflow = false;
  bool ended = false;
};

ProviderUsage codex_failure(const std::string& updated_at) {
  ProviderUsage usage;
  usage.provider = "codex";
  usage.status = "error";
  usage.message = "Codex usage could not be read.";
  usage.updated_at = updated_at;
  return usage;
}

// The program the path names, links followed, when it is a regular file
// this user may execute.
std::optional<std::filesystem::path> resolve_codex_program(const std::string& path) {
  std::error_code error;
  const auto resolved = std::filesystem::canonical(path, error);
  if (error) return std::nullopt;
  struct stat info {};
  if (::stat(resolved.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  if (::access(resolved.c_str(), X_OK) != 0) return std::nullopt;
  return resolved;
}

void keep_output(int fd, OutputBuffer& buffer) {
  terminals::name_current_thread("codex-usage-stdout");
  std::array<char, read_piece> piece{};
  for (;;) {
    const auto got = ::read(fd, piece.data(), piece.size());
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    {
      std::lock_guard lock(buffer.mutex);
      const auto room = codex_output_limit - buffer.bytes.size();
      const auto size = static_cast<std::size_t>(got);
      buffer.bytes.append(piece.data(), std::min(room, size));
      if (size > room) buffer.overflow = true;
    }
    buffer.changed.notify_all();
  }
  {
    std::lock_guard lock(buffer.mutex);
    buffer.ended = true;
  }
  buffer.changed.notify_all();
}

void count_errors(int fd, OutputBuffer& buffer) {
  terminals::name_current_thread("codex-usage-stderr");
  std::array<char, read_piece> piece{};
  std::uint64_t total = 0;
  for (;;) {
    const auto got = ::read(fd, piece.data(), piece.size());
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    total += static_cast<std::uint64_t>(got);
  }
  std::lock_guard lock(buffer.mutex);
  if (total > codex_output_limit) buffer.overflow = true;
}

std::vector<std::string> output_lines(std::string_view bytes) {
  const auto text = support::decode_lossy(bytes);
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at <= text.size()) {
    const auto end = std::min(text.find('\n', at), text.size());
    std::string line = text.substr(at, end - at);
    if (line.ends_with('\r')) line.pop_back();
    lines.push_back(std::move(line));
    if (end == text.size()) break;
    at = end + 1;
  }
  return lines;
}

enum class Answer { none, result, error };

Answer find_answer(std::string_view bytes, std::uint64_t id) {
  for (const auto& line : output_lines(bytes)) {
    const auto value = nlohmann::json::parse(line, nullptr, false);
    if (!value.is_object()) continue;
    const auto found = value.find("id");
    if (found == value.end() || !found->is_number_unsigned() || found->get<std::uint64_t>() != id) continue;
    if (value.contains("error")) return Answer::error;
    if (value.contains("result")) return Answer::result;
  }
  return Answer::none;
}

// Wakes with each piece of output; the end of the output (the server gone)
// without the answer is a failure.
bool wait_for_jsonrpc_response(OutputBuffer& output, std::uint64_t id, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::unique_lock lock(output.mutex);
  for (;;) {
    if (output.overflow) return false;
    switch (find_answer(output.bytes, id)) {
      case Answer::result:
        return true;
      case Answer::error:
        return false;
      case Answer::none:
        break;
    }
    if (output.ended) return false;
    const auto size = output.bytes.size();
    const bool woken = output.changed.wait_until(lock, deadline, [&] {
      return output.ended || output.overflow || output.bytes.size() != size;
    });
    if (!woken) return false;
  }
}

bool write_jsonrpc_line(int fd, const nlohmann::json& message) {
  return platform::write_to_pipe(fd, message.dump() + "\n");
}

bool exchange_codex_rate_limits(platform::UniqueFd input, OutputBuffer& output) {
  const int fd = input.get();
  const bool ok = write_jsonrpc_line(fd, agents::codex_initialize(initialize_id)) &&
                  wait_for_jsonrpc_response(output, initialize_id, 30s) &&
                  write_jsonrpc_line(fd, agents::codex_initialized_notification()) &&
                  write_jsonrpc_line(
                      fd, agents::codex_request(rate_limits_id, "account/rateLimits/read", nlohmann::json::object())) &&
                  wait_for_jsonrpc_response(output, rate_limits_id, 12s);
  input.reset();
  return ok;
}

void stop_codex_app_server(platform::JobObject& job) {
  const auto exit = job.wait_for_exit(0ms);
  if (!exit || !exit->has_value()) static_cast<void>(job.terminate());
  // The job's kill cannot be refused, so the wait ends.
  for (;;) {
    const auto ended = job.wait_for_exit(1s);
    if (!ended || ended->has_value()) break;
  }
}

std::optional<std::string> collect_codex_output(bool exchanged, OutputBuffer& output, OutputBuffer& errors) {
  if (!exchanged) return std::nullopt;
  {
    std::lock_guard lock(errors.mutex);
    if (errors.overflow) return std::nullopt;
  }
  std::string bytes;
  {
    std::lock_guard lock(output.mutex);
    if (output.overflow) return std::nullopt;
    bytes = output.bytes;
  }
  std::string joined;
  for (const auto& line : output_lines(bytes)) {
    const auto value = nlohmann::json::parse(line, nullptr, false);
    if (value.is_discarded()) continue;
    if (!joined.empty()) joined += '\n';
    joined += redact_secret_fields(value).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  }
  if (joined.empty() || joined.size() > codex_output_limit) return std::nullopt;
  return joined;
}

const nlohmann::json* find_rate_limits_object(const nlohmann::json& value) {
  if (value.is_array()) {
    for (const auto& element : value) {
      if (const auto* found = find_rate_limits_object(element)) return found;
    }
    return nullptr;
  }
  if (!value.is_object()) return nullptr;
  if (const auto limits = value.find("rateLimits"); limits != value.end()) {
    if (!limits->is_null()) return &*limits;
  } else if (const auto snake = value.find("rate_limits"); snake != value.end() && !snake->is_null()) {
    return &*snake;
  }
  const auto result = value.find("result");
  return result == value.end() ? nullptr : find_rate_limits_object(*result);
}

const nlohmann::json* first_member(const nlohmann::json& object, std::initializer_list<const char*> keys) {
  for (const char* key : keys) {
    if (const auto found = object.find(key); found != object.end()) return &*found;
  }
  return nullptr;
}

std::optional<std::int64_t> read_minutes(const nlohmann::json& value) {
  if (value.is_number_integer()) {
    if (value.is_number_unsigned() && value.get<std::uint64_t>() > std::numeric_limits<std::int64_t>::max()) {
      return std::numeric_limits<std::int64_t>::max();
    }
    return value.get<std::int64_t>();
  }
  if (value.is_number_float()) {
    const double number = value.get<double>();
    if (!std::isfinite(number)) return std::nullopt;
    if (number >= 9.2e18) return std::numeric_limits<std::int64_t>::max();
    if (number <= -9.2e18) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(number);
  }
  if (value.is_string()) {
    std::string_view text = value.get_ref<const std::string&>();
    const bool negative = text.starts_with('-');
    if (text.starts_with('+') || negative) text.remove_prefix(1);
    if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      return std::nullopt;
    }
    std::int64_t number = 0;
    std::string signed_text = (negative ? "-" : "") + std::string(text);
    const auto [end, error] = std::from_chars(signed_text.data(), signed_text.data() + signed_text.size(), number);
    if (error != std::errc{} || end != signed_text.data() + signed_text.size()) return std::nullopt;
    return number;
  }
  return std::nullopt;
}

std::string window_label(std::int64_t minutes, const std::string& kind) {
  if (minutes >= 9000) return "Weekly";
  if (minutes > 360) return kind;
  return std::to_string(std::max<std::int64_t>(minutes / 60, 1)) + " hour";
}

std::optional<ProviderUsageWindow> parse_codex_usage_window(const nlohmann::json* value, const std::string& kind,
                                                            std::int64_t default_minutes) {
  if (value == nullptr || !value->is_object()) return std::nullopt;
  const auto* share_value = first_member(*value, {"usedPercent", "used_percent", "utilization"});
  if (share_value == nullptr) return std::nullopt;
  double share = 0;
  if (share_value->is_number()) {
    share = share_value->get<double>();
  } else if (share_value->is_string()) {
    const auto& text = share_value->get_ref<const std::string&>();
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), share);
    if (text.empty() || error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  } else {
    return std::nullopt;
  }
  std::int64_t minutes = default_minutes;
  if (const auto* given = first_member(*value, {"windowDurationMins", "window_duration_mins"})) {
    if (const auto read = read_minutes(*given); read && *read >= 1) minutes = *read;
  }
  const auto* resets = first_member(*value, {"resetsAt", "resets_at"});
  return ProviderUsageWindow{.kind = kind,
                             .label = window_label(minutes, kind),
                             .resets_at = parse_reset_time(resets),
                             .used_percent = clamp_percent(share),
                             .window_minutes = minutes};
}

}  // namespace

nlohmann::json redact_secret_fields(nlohmann::json value) {
  if (value.is_array()) {
    for (auto& element : value) element = redact_secret_fields(std::move(element));
  } else if (value.is_object()) {
    for (auto& [key, member] : value.items()) {
      std::string lowered = key;
      std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                     [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
      const bool secret = std::any_of(secret_words.begin(), secret_words.end(),
                                      [&](std::string_view word) { return lowered.find(word) != std::string::npos; });
      member = secret ? nlohmann::json("[redacted]") : redact_secret_fields(std::move(member));
    }
  }
  return value;
}

ProviderUsage parse_codex_rate_limits(std::string_view output, const std::string& updated_at) {
  std::vector<nlohmann::json> values;
  if (auto whole = nlohmann::json::parse(output, nullptr, false); !whole.is_discarded()) {
    values.push_back(std::move(whole));
  } else {
    for (const auto& line : output_lines(output)) {
      if (auto value = nlohmann::json::parse(line, nullptr, false); !value.is_discarded()) {
        values.push_back(std::move(value));
      }
    }
  }
  const nlohmann::json* limits = nullptr;
  for (const auto& value : values) {
    if ((limits = find_rate_limits_object(value)) != nullptr) break;
  }
  std::optional<ProviderUsageWindow> session;
  std::optional<ProviderUsageWindow> weekly;
  std::optional<std::string> plan;
  if (limits != nullptr && limits->is_object()) {
    const auto primary = limits->find("primary");
    const auto secondary = limits->find("secondary");
    session = parse_codex_usage_window(primary == limits->end() ? nullptr : &*primary, "session", 300);
    weekly = parse_codex_usage_window(secondary == limits->end() ? nullptr : &*secondary, "weekly", 10080);
    if (const auto plan_type = limits->find("planType"); plan_type != limits->end() && plan_type->is_string()) {
      plan = plan_type->get<std::string>();
    }
  }
  auto usage = collect_present_windows("codex", std::move(session), std::move(weekly), updated_at);
  usage.plan_type = std::move(plan);
  return usage;
}

ProviderUsage read_codex_usage(const std::string& executable_path, const std::string& updated_at) {
  const auto program = resolve_codex_program(executable_path);
  if (!program) return codex_failure(updated_at);
  auto input = platform::make_pipe();
  auto output = platform::make_pipe();
  auto errors = platform::make_pipe();
  if (!input || !output || !errors) return codex_failure(updated_at);
  platform::ChildProcessSpec spec;
  spec.program = *program;
  spec.argv = {program->string(), "-s", "read-only", "-a", "never", "app-server"};
  spec.working_folder = std::filesystem::current_path();
  spec.standard_input = input->read.get();
  spec.standard_output = output->write.get();
  spec.standard_error = errors->write.get();
  auto job = platform::start_process_in_job(spec);
  input->read.reset();
  output->write.reset();
  errors->write.reset();
  if (!job) return codex_failure(updated_at);

  OutputBuffer kept;
  OutputBuffer error_count;
  std::jthread output_reader;
  std::jthread error_reader;
  try {
    output_reader = std::jthread([fd = std::move(output->read), &kept] { keep_output(fd.get(), kept); });
    error_reader = std::jthread([fd = std::move(errors->read), &error_count] { count_errors(fd.get(), error_count); });
  } catch (const std::system_error&) {
    // The server's end closes its output, which ends a reader already started.
    stop_codex_app_server(*job);
    if (output_reader.joinable()) output_reader.join();
    return codex_failure(updated_at);
  }
  const bool exchanged = exchange_codex_rate_limits(std::move(input->write), kept);
  stop_codex_app_server(*job);
  output_reader.join();
  error_reader.join();
  auto text = collect_codex_output(exchanged, kept, error_count);
  job->close();
  if (!text) return codex_failure(updated_at);
  return parse_codex_rate_limits(*text, updated_at);
}

}  // namespace brindlemoor::account

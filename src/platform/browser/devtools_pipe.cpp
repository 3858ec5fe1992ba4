#include "platform/browser/devtools_pipe.hpp"

#include "platform/process/pipe.hpp"

#include <array>
#include <cerrno>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace brindlemoor::platform {

DevToolsPipe::DevToolsPipe(UniqueFd to_browser, UniqueFd from_browser, EventHandler on_event)
    : to_browser_(std::move(to_browser)),
      from_browser_(std::move(from_browser)),
      wake_(::eventfd(0, EFD_CLOEXEC)),
      on_event_(std::move(on_event)) {
  reader_ = support::OwnedThread("bm-devtools", [this](std::stop_token) { read_messages(); });
}

DevToolsPipe::~DevToolsPipe() { close(); }

bool DevToolsPipe::connected() const {
  std::lock_guard lock(mutex_);
  return !disconnected_;
}

std::optional<std::uint64_t> DevToolsPipe::send(std::string_view method, const nlohmann::json& params,
                                                std::string_view session_id, std::shared_ptr<Waiter> waiter) {
  std::uint64_t id = 0;
  {
    std::lock_guard lock(mutex_);
    if (disconnected_) return std::nullopt;
    id = next_id_++;
    if (waiter) waiters_.emplace(id, std::move(waiter));
  }
  nlohmann::json message = {
      {"id", id}, {"method", method}, {"params", params.is_null() ? nlohmann::json::object() : params}};
  if (!session_id.empty()) message["sessionId"] = session_id;
  std::string text = message.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  text.push_back('\0');
  bool sent = false;
  {
    std::lock_guard lock(write_mutex_);
    sent = to_browser_.valid() && write_to_pipe(to_browser_.get(), text);
  }
  if (!sent) {
    std::lock_guard lock(mutex_);
    waiters_.erase(id);
    return std::nullopt;
  }
  return id;
}

std::expected<nlohmann::json, DevToolsFailure> DevToolsPipe::call(std::string_view method, const nlohmann::json& params,
                                                                  std::string_view session_id,
                                                                  std::chrono::milliseconds timeout) {
  auto answer = call_with_message(method, params, session_id, timeout);
  if (!answer) return std::unexpected(answer.error().failure);
  return std::move(*answer);
}

std::expected<nlohmann::json, DevToolsFault> DevToolsPipe::call_with_message(std::string_view method,
                                                                             const nlohmann::json& params,
                                                                             std::string_view session_id,
                                                                             std::chrono::milliseconds timeout) {
  const auto id = send(method, params, session_id, std::make_shared<Waiter>());
  if (!id) return std::unexpected(DevToolsFault{DevToolsFailure::setup, {}});
  std::unique_lock lock(mutex_);
  const auto waiter = waiters_.at(*id);
  answered_.wait_for(lock, timeout, [&] { return waiter->outcome.has_value(); });
  waiters_.erase(*id);
  if (!waiter->outcome) return std::unexpected(DevToolsFault{DevToolsFailure::timeout, {}});
  return std::move(*waiter->outcome);
}

bool DevToolsPipe::post(std::string_view method, const nlohmann::json& params, std::string_view session_id) {
  return send(method, params, session_id, nullptr).has_value();
}

bool DevToolsPipe::post(std::string_view method, const nlohmann::json& params, std::string_view session_id,
                        std::function<void(bool succeeded)> answered) {
  auto waiter = std::make_shared<Waiter>();
  waiter->answered = std::move(answered);
  return send(method, params, session_id, std::move(waiter)).has_value();
}

void DevToolsPipe::route(std::string_view text) {
  auto message = nlohmann::json::parse(text, nullptr, false);
  if (!message.is_object()) return;
  const auto id = message.find("id");
  if (id == message.end()) {
    const auto method = message.find("method");
    if (method == message.end() || !method->is_string() || !on_event_) return;
    DevToolsEvent event{method->get<std::string>(), message.value("params", nlohmann::json::object()), {}};
    if (const auto session = message.find("sessionId"); session != message.end() && session->is_string()) {
      event.session_id = session->get<std::string>();
    }
    on_event_(event);
    // Taken and let go so that a waiter between its look and its sleep hears of it.
    { const std::lock_guard lock(mutex_); }
    event_handled_.notify_all();
    return;
  }
  if (!id->is_number_unsigned()) return;
  std::expected<nlohmann::json, DevToolsFault> outcome =
      std::unexpected(DevToolsFault{DevToolsFailure::invalid_response, {}});
  if (const auto error = message.find("error"); error != message.end()) {
    std::string said;
    if (error->is_object() && error->contains("message") && (*error)["message"].is_string()) {
      said = (*error)["message"].get<std::string>();
    }
    outcome = std::unexpected(DevToolsFault{DevToolsFailure::transport, std::move(said)});
  } else if (const auto result = message.find("result"); result != message.end()) {
    outcome = std::move(*result);
  }
  std::function<void(bool)> answered;
  {
    std::lock_guard lock(mutex_);
    const auto waiter = waiters_.find(id->get<std::uint64_t>());
    if (waiter == waiters_.end()) return;
    if (waiter->second->answered) {
      answered = std::move(waiter->second->answered);
      waiters_.erase(waiter);
    } else {
      waiter->second->outcome = std::move(outcome);
      answered_.notify_all();
      return;
    }
  }
  // Outside the lock: it may send.
  answered(outcome.has_value());
}

void DevToolsPipe::read_messages() {
  std::string pending;
  std::array<char, 65536> buffer{};
  for (;;) {
    pollfd watch[2] = {{from_browser_.get(), POLLIN, 0}, {wake_.get(), POLLIN, 0}};
    if (::poll(watch, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (watch[1].revents != 0) break;
    const ssize_t got = ::read(from_browser_.get(), buffer.data(), buffer.size());
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (got <= 0) break;
    pending.append(buffer.data(), static_cast<std::size_t>(got));
    std::size_t start = 0;
    for (std::size_t end; (end = pending.find('\0', start)) != std::string::npos; start = end + 1) {
      route(std::string_view(pending).substr(start, end - start));
    }
    pending.erase(0, start);
  }
  fail_waiters();
}

void DevToolsPipe::fail_waiters() {
  std::lock_guard lock(mutex_);
  disconnected_ = true;
  for (auto& [id, waiter] : waiters_) {
    if (!waiter->outcome) waiter->outcome = std::unexpected(DevToolsFault{DevToolsFailure::transport, {}});
  }
  answered_.notify_all();
  event_handled_.notify_all();
}

bool DevToolsPipe::wait_for_events(const std::function<bool()>& ready, std::chrono::steady_clock::time_point deadline) {
  std::unique_lock lock(mutex_);
  bool held = false;
  event_handled_.wait_until(lock, deadline, [&] {
    held = ready();
    return held || disconnected_;
  });
  return held;
}

void DevToolsPipe::close() {
  if (wake_.valid()) {
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write(wake_.get(), &one, sizeof one);
  }
  // Called on the reader itself, the join leaves the reader to end by itself.
  reader_.join();
  fail_waiters();
  std::lock_guard lock(write_mutex_);
  to_browser_.reset();
}

}  // namespace brindlemoor::platform

#include "companion/pairing/companion_service.hpp"

#include "companion/pairing/paired_devices.hpp"
#include "companion/pairing/pairing_links.hpp"
#include "companion/server/companion_identity.hpp"
#include "companion/server/companion_router.hpp"
#include "support/text/time_text.hpp"
#include "support/threads/runtime.hpp"
#include "support/threads/stoppable_wait.hpp"

#include <algorithm>
#include <cerrno>
#include <stop_token>
#include <system_error>
#include <thread>
#include <utility>

namespace brindlemoor::companion {
namespace {

using namespace std::chrono_literals;

constexpr auto bind_retry_time = 2s;
constexpr auto bind_retry_pause = 25ms;
constexpr auto connected_window = 15s;

// A service's answer, made on the pool; a job the pool drops (it is
// stopping) closes its request unanswered, as a full queue does.
void serve_on_pool(support::BlockingPool& pool, CompanionRequest request,
                   std::shared_ptr<const CompanionServices> services) {
  auto waiting = std::make_shared<std::optional<CompanionRequest>>(std::move(request));
  auto run = [waiting, services] {
    CompanionRequest taken = std::move(**waiting);
    waiting->reset();
    serve_companion_service(std::move(taken), *services);
  };
  auto lost = [waiting] {
    if (*waiting) (*waiting)->reply.drop();
  };
  pool.submit(support::BlockingJob{.run = std::move(run), .lost = std::move(lost)});
}

// Takes the running server out of its slot and tells it to end: its queue
// closes, which wakes the dispatcher at once. The handle's last holder stops
// the server.
std::optional<CompanionService::RunningServer> take_and_signal_server(CompanionService::ServerSlot& slot) {
  std::optional<CompanionService::RunningServer> running;
  {
    std::lock_guard lock(slot.lock);
    running.swap(slot.running);
  }
  if (running) running->handle->stop_workers();
  return running;
}

// The watcher's lapse: unlike the commands it does not wait for the dispatcher.
void lapse_window_on_watch(SharedCompanionState& shared, CompanionService::ServerSlot& server) {
  {
    std::lock_guard lock(shared.lock);
    auto& state = shared.state;
    if (!state.pairing_code || CompanionClock::now() < state.pairing_expires_at) return;
    state.pairing_code.reset();
    if (!state.paired_tokens.empty()) return;
    state.port.reset();
  }
  static_cast<void>(take_and_signal_server(server));
}

// Sleeps until the window lapses, unless it is stopped first.
void watch_pairing_window(const std::stop_token& stop, const std::shared_ptr<SharedCompanionState>& state,
                          const std::shared_ptr<CompanionService::ServerSlot>& server,
                          CompanionClock::time_point deadline) {
  if (!support::wait_until_or_stopped(stop, deadline)) return;
  lapse_window_on_watch(*state, *server);
}

std::string expiry_text(CompanionClock::time_point expires_at) {
  const auto remaining = std::max(CompanionClock::duration::zero(), expires_at - CompanionClock::now());
  const auto at = std::chrono::system_clock::now() + remaining;
  return support::format_rfc3339_offset(std::chrono::time_point_cast<std::chrono::nanoseconds>(at));
}

bool server_running(CompanionService::ServerSlot& slot) {
  std::lock_guard lock(slot.lock);
  return slot.running.has_value();
}

void clear_port(SharedCompanionState& shared) {
  std::lock_guard lock(shared.lock);
  shared.state.port.reset();
}

void record_error(SharedCompanionState& shared, std::string text) {
  std::lock_guard lock(shared.lock);
  shared.state.last_error = std::move(text);
}

}  // namespace

void start_pairing_watcher(CompanionService& service) {
  support::OwnedThread thread(
      "bm-pairing", [state = service.state_, server = service.server_,
                     deadline = CompanionClock::now() + service.options_.pairing_window](std::stop_token stop) {
        watch_pairing_window(stop, state, server, deadline);
      });
  support::OwnedThread replaced;
  {
    std::lock_guard lock(service.watcher_lock_);
    replaced = std::exchange(service.watcher_, std::move(thread));
  }
  // A racing pairing start may have put its own watcher there meanwhile;
  // its release stops and joins it.
}

CompanionService::CompanionService(CompanionServiceOptions options)
    : options_(std::move(options)), services_(std::make_shared<const CompanionServices>(options_.services)) {}

CompanionService::~CompanionService() {
  stop_pairing_watcher(*this);
  stop_companion_server(*this);
}

std::expected<void, std::string> ensure_companion_server(CompanionService& service) {
  std::unique_lock start(service.start_lock_);
  if (server_running(*service.server_)) return {};
  const auto bind_deadline = CompanionClock::now() + bind_retry_time;
  auto identity = load_companion_identity(*service.options_.store);
  if (!identity) return std::unexpected(identity.error());

  // Phones keep their places while their tokens are paired, whatever the state is then.
  const CompanionTokenCheck token_check = [state = service.state_](const CompanionHeaders& headers) {
    return carries_paired_token(headers, *state);
  };
  auto started =
      start_companion_workers(service.options_.bind_host, service.options_.bind_port, identity->tls, token_check);
  while (!started && started.error().address_in_use && CompanionClock::now() < bind_deadline) {
    // A back-off: the port is usually freed by the server that just stopped,
    // and nothing announces when.
    std::this_thread::sleep_for(bind_retry_pause);
    started =
        start_companion_workers(service.options_.bind_host, service.options_.bind_port, identity->tls, token_check);
  }
  if (!started) return std::unexpected(started.error().text);
  auto handle = std::move(*started);
  {
    std::lock_guard lock(service.state_->lock);
    service.state_->state.port = handle->port();
    service.state_->state.certificate_fingerprint = identity->fingerprint;
  }

  support::OwnedThread dispatcher;
  try {
    dispatcher = support::OwnedThread(
        "bm-companion", [handle, state = service.state_, store = service.options_.store, services = service.services_,
                         blocking = service.options_.blocking](const std::stop_token& stop) {
          serve_companion_requests(stop, handle, [&](CompanionRequest request) {
            auto authenticated = screen_companion_request(std::move(request), *state, *store);
            if (!authenticated) return;
            if (blocking == nullptr) return serve_companion_service(std::move(*authenticated), *services);
            serve_on_pool(*blocking, std::move(*authenticated), services);
          });
        });
  } catch (const std::system_error& error) {
    return std::unexpected(std::string(error.what()));  // the handle's release stops the server
  }
  {
    std::lock_guard lock(service.server_->lock);
    service.server_->running = CompanionService::RunningServer{std::move(handle)};
  }
  support::OwnedThread replaced;
  {
    std::lock_guard lock(service.dispatcher_lock_);
    replaced = std::exchange(service.dispatcher_, std::move(dispatcher));
  }
  start.unlock();
  // The dispatcher of a server the watcher stopped has ended or is ending:
  // its queue closed. Its release here stops it and joins it.
  return {};
}

void stop_pairing_watcher(CompanionService& service) {
  support::OwnedThread run;
  {
    std::lock_guard lock(service.watcher_lock_);
    run = std::move(service.watcher_);
  }
  // Released here: stopped and joined.
}

void stop_companion_server(CompanionService& service) {
  auto running = take_and_signal_server(*service.server_);
  support::OwnedThread dispatcher;
  {
    std::lock_guard lock(service.dispatcher_lock_);
    dispatcher = std::move(service.dispatcher_);
  }
  // Stopped through its token and joined here, before the handle's release
  // stops the server.
  dispatcher = support::OwnedThread();
}

void expire_companion_pairing(CompanionService& service) {
  {
    std::lock_guard lock(service.state_->lock);
    auto& state = service.state_->state;
    if (!state.pairing_code || CompanionClock::now() < state.pairing_expires_at) return;
    state.pairing_code.reset();
    if (!state.paired_tokens.empty()) return;
  }
  stop_pairing_watcher(service);
  stop_companion_server(service);
  clear_port(*service.state_);
}

CompanionDevicesResponse companion_status(CompanionService& service) {
  expire_companion_pairing(service);
  const auto addresses = service.options_.address_provider();
  CompanionDevicesResponse response;
  const auto now = CompanionClock::now();
  {
    std::lock_guard lock(service.state_->lock);
    auto& state = service.state_->state;
    if (state.pairing_code && state.port) {
      for (const auto& address : addresses)
        response.pairing_urls.push_back(
            companion_pairing_link(address, *state.port, *state.pairing_code, state.certificate_fingerprint));
    }
    std::erase_if(state.device_last_seen, [&](const auto& entry) { return entry.second < now - connected_window; });
    response.connected_devices = state.device_last_seen.size();
    response.error = state.last_error;
    if (state.pairing_code) response.pairing_expires_at = expiry_text(state.pairing_expires_at);
    response.port = state.port;
  }
  const bool running = server_running(*service.server_);
  bool pairing = false;
  {
    std::lock_guard lock(service.state_->lock);
    const auto& state = service.state_->state;
    for (const auto& id : state.paired_tokens) {
      const auto name = state.device_names.find(id);
      const auto seen = state.device_last_seen.find(id);
      response.devices.push_back(
          {id, name == state.device_names.end() ? std::string(previously_paired_phone_name) : name->second,
           seen != state.device_last_seen.end() && now - seen->second < connected_window});
    }
    pairing = state.pairing_code.has_value();
    response.state = pairing ? "pairing" : running && !state.paired_tokens.empty() ? "connected" : "stopped";
  }
  std::ranges::sort(response.devices, {}, &CompanionDeviceView::id);
  if (!response.pairing_urls.empty()) response.pairing_url = response.pairing_urls.front();
  return response;
}

CompanionDevicesResponse begin_companion_pairing(CompanionService& service) {
  if (auto started = ensure_companion_server(service); !started) {
    record_error(*service.state_, started.error());
    return companion_status(service);
  }
  const auto addresses = service.options_.address_provider();
  if (addresses.empty()) {
    stop_pairing_watcher(service);
    bool paired = false;
    {
      std::lock_guard lock(service.state_->lock);
      paired = !service.state_->state.paired_tokens.empty();
    }
    if (!paired) {
      stop_companion_server(service);
      clear_port(*service.state_);
    }
    {
      std::lock_guard lock(service.state_->lock);
      service.state_->state.pairing_code.reset();
      service.state_->state.last_error = std::string(no_private_address_text);
    }
    return companion_status(service);
  }
  {
    std::lock_guard lock(service.state_->lock);
    auto& state = service.state_->state;
    state.device_last_seen.clear();  // every phone shows as away until its next request
    state.pairing_code = new_companion_secret();
    state.pairing_expires_at = CompanionClock::now() + service.options_.pairing_window;
    state.last_error.reset();
  }
  stop_pairing_watcher(service);
  try {
    start_pairing_watcher(service);
  } catch (const std::system_error& error) {
    record_error(*service.state_, error.what());
  }
  return companion_status(service);
}

CompanionDevicesResponse stop_companion(CompanionService& service) {
  stop_pairing_watcher(service);
  stop_companion_server(service);
  {
    std::lock_guard lock(service.state_->lock);
    auto& state = service.state_->state;
    state.paired_tokens.clear();
    state.device_names.clear();
    state.device_last_seen.clear();
    state.pairing_code.reset();
    state.port.reset();
  }
  if (auto cleared = service.options_.store->clear_paired_devices(); !cleared)
    record_error(*service.state_, cleared.error());
  return companion_status(service);
}

void restore_companion_state(CompanionService& service) {
  auto loaded = service.options_.store->load_paired_devices();
  if (!loaded) {
    record_error(*service.state_, loaded.error());
    return;
  }
  std::map<std::string, std::string> names;
  for (const auto& text : *loaded)
    if (auto record = parse_paired_device_record(text)) names[record->token] = record->name;  // a later name wins
  bool paired = false;
  {
    std::lock_guard lock(service.state_->lock);
    auto& state = service.state_->state;
    state.paired_tokens.clear();
    for (const auto& [id, name] : names) state.paired_tokens.insert(id);
    state.device_names = std::move(names);
    state.last_error.reset();
    paired = !state.paired_tokens.empty();
  }
  if (paired) {
    if (auto started = ensure_companion_server(service); !started) record_error(*service.state_, started.error());
  }
}

CompanionDevicesResponse restore_companion_devices(CompanionService& service) {
  restore_companion_state(service);
  return companion_status(service);
}

std::optional<CompanionDevicesResponse> revoke_companion_device(CompanionService& service, std::string_view device_id) {
  bool stop_server = false;
  {
    std::lock_guard lock(service.state_->lock);
    auto& state = service.state_->state;
    const auto revoked = std::ranges::find(state.paired_tokens, device_id);
    if (revoked == state.paired_tokens.end()) return std::nullopt;
    const std::string id = *revoked;
    std::vector<std::string> kept;
    for (auto& text : serialize_paired_device_records(state.paired_tokens, state.device_names)) {
      const auto record = parse_paired_device_record(text);
      if (record && record->token != id) kept.push_back(std::move(text));
    }
    if (!service.options_.store->save_paired_devices(kept)) return std::nullopt;
    state.paired_tokens.erase(id);
    state.device_names.erase(id);
    state.device_last_seen.erase(id);
    stop_server = state.paired_tokens.empty() && !state.pairing_code;
  }
  if (stop_server) {
    stop_pairing_watcher(service);
    stop_companion_server(service);
    clear_port(*service.state_);
  }
  return companion_status(service);
}

}  // namespace brindlemoor::companion

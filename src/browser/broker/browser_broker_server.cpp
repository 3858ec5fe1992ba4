#include "browser/broker/browser_broker_server.hpp"

#include "browser/broker/broker_action.hpp"
#include "browser/broker/broker_http.hpp"
#include "browser/broker/broker_preview.hpp"
#include "browser/broker/broker_state_file.hpp"
#include "platform/http_server/loopback_http_server.hpp"
#include "support/random/random_text.hpp"
#include "support/threads/bounded_queue.hpp"
#include "support/threads/owned_threads.hpp"

#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace brindlemoor::browser {
namespace {

// A request waiting for the broker's own thread or for an action worker.
struct Job {
  platform::HttpRequest request;
  platform::HttpReply reply;
};

// Requests on their way from the HTTP server to the broker's thread. Each
// connection has one request under way at most, so the server's connection
// limit bounds this too.
constexpr std::size_t broker_inbox = 1024;

std::unexpected<BrokerStartFailure> start_failure(BrokerError kind, std::string reason) {
  return std::unexpected(BrokerStartFailure{kind, std::move(reason)});
}

}  // namespace

struct BrowserBrokerServer::Parts final : platform::HttpRoutes {
  Parts(std::shared_ptr<BrowserBroker> registry_in, std::shared_ptr<BrokerState> state_in)
      : registry(std::move(registry_in)), state(std::move(state_in)) {}
  ~Parts() override { stop(); }
  Parts(const Parts&) = delete;
  Parts& operator=(const Parts&) = delete;

  std::optional<platform::HttpResponse> screen(const platform::HttpRequest& head) override {
    if (auto refusal = screen_broker_request(head, state->token)) return respond_broker_error(*refusal);
    return std::nullopt;
  }

  bool authenticated(const platform::HttpRequest& head) override { return check_broker_bearer(head, state->token); }

  void handle(platform::HttpRequest request, platform::HttpReply reply) override {
    // A reply dropped unanswered (the broker is stopping) is answered by the
    // server itself.
    const platform::HttpReply copy = reply;
    if (inbox.try_push(Job{std::move(request), std::move(reply)}) == support::BoundedQueue<Job>::Offer::full) {
      copy.send(respond_broker_error(BrokerError::busy));
    }
  }

  void route_requests(const std::stop_token& stop) {
    while (true) {
      // Stopping closes the inbox, which wakes this wait: an idle broker
      // needs no timed wake-up.
      auto waited = inbox.pop(stop);
      if (waited.closed || stop.stop_requested() || state->stopping.load()) return;
      if (!waited.item) continue;
      auto& job = *waited.item;
      switch (*broker_route(job.request)) {
        case BrokerRoute::health:
          job.reply.send(respond_broker_json(200, {{"ok", true}}));
          break;
        case BrokerRoute::preview:
          job.reply.send(answer_preview_request(*registry, *state, job.request.target));
          break;
        case BrokerRoute::action: {
          const platform::HttpReply reply = job.reply;
          switch (actions.try_push(std::move(job))) {
            case support::BoundedQueue<Job>::Offer::placed: break;
            case support::BoundedQueue<Job>::Offer::full: reply.send(respond_broker_error(BrokerError::busy)); break;
            case support::BoundedQueue<Job>::Offer::closed:
              reply.send(respond_broker_error(BrokerError::internal));
              break;
          }
          break;
        }
      }
    }
  }

  // Ends once its queue is closed and empty: a stop closes the queue rather
  // than the token, so that what waits in it is still answered.
  void run_actions() {
    while (true) {
      auto waited = actions.pop(std::stop_token());
      if (waited.closed) return;
      if (!waited.item) continue;
      auto& job = *waited.item;
      if (state->stopping.load()) {
        job.reply.send(respond_broker_error(BrokerError::internal));
        continue;
      }
      auto outcome = run_broker_action(*registry, *state, job.request.body);
      job.reply.send(outcome ? respond_broker_json(200, *outcome) : respond_broker_error(outcome.error()));
    }
  }

  void stop() {
    std::lock_guard lock(stop_mutex);
    if (stopped) return;
    stopped = true;
    state->stopping.store(true);
    inbox.close_sending();
    router.stop();
    // Workers answer what is still queued with 500, then end.
    actions.close_sending();
    workers.stop();
    if (server) server->stop();
    if (wrote_state_file) remove_broker_state_file_if_ours(state->state_file, state->token);
    if (published) registry->clear_sessions();
  }

  std::shared_ptr<BrowserBroker> registry;
  std::shared_ptr<BrokerState> state;
  support::BoundedQueue<Job> inbox{broker_inbox};
  support::BoundedQueue<Job> actions{broker_action_queue};
  std::optional<platform::LoopbackHttpServer> server;
  support::OwnedThreads router;
  support::OwnedThreads workers;
  bool wrote_state_file = false;
  bool published = false;
  std::mutex stop_mutex;
  bool stopped = false;
};

BrowserBrokerServer::BrowserBrokerServer(std::unique_ptr<Parts> parts) : parts_(std::move(parts)) {}

BrowserBrokerServer::~BrowserBrokerServer() { stop_browser_broker(*this); }

const BrokerState& BrowserBrokerServer::state() const { return *parts_->state; }

void stop_browser_broker(BrowserBrokerServer& broker) {
  if (broker.parts_) broker.parts_->stop();
}

std::expected<std::unique_ptr<BrowserBrokerServer>, BrokerStartFailure> start_browser_broker(
    std::shared_ptr<BrowserBroker> registry, const std::filesystem::path& data_folder, BrokerActionHandler handler) {
  // Checked before anything is written, so that a second start cannot
  // replace the running broker's state file and then delete it.
  if (registry->has_started()) {
    return start_failure(BrokerError::internal, "the browser session registry was already initialized");
  }
  auto canonical = canonicalize_existing_directory(data_folder);
  if (!canonical) return start_failure(BrokerError::invalid_configuration, "the data folder is not a folder");

  auto state = std::make_shared<BrokerState>();
  state->data_folder = *canonical;
  state->state_file = *canonical / broker_state_file_name;
  state->handler = std::move(handler);
  if (!broker_state_target_usable(state->state_file)) {
    return start_failure(BrokerError::state_file_failed, "invalid state target");
  }
  state->token = support::random_hex(32);
  state->preview_token = support::random_hex(32);

  auto parts = std::make_unique<BrowserBrokerServer::Parts>(registry, state);
  platform::HttpServerLimits limits;
  limits.max_body_bytes = max_broker_action_bytes;
  parts->server.emplace(*parts, limits);
  auto port = parts->server->listen(0);
  if (!port) return start_failure(BrokerError::bind_failed, port.error());
  // Set before any thread that reads it exists; the server's own thread
  // reads only the token.
  state->port = *port;

  if (!broker_state_target_usable(state->state_file)) {
    return start_failure(BrokerError::state_file_failed, "invalid state target");
  }
  if (!write_broker_state_file(*canonical, broker_state_text(state->preview_token, state->port, state->token))) {
    return start_failure(BrokerError::state_file_failed, "the state file could not be written");
  }
  parts->wrote_state_file = true;

  for (std::size_t number = 0; number < broker_action_workers; ++number) {
    if (!parts->workers.start("bm-broker-act-" + std::to_string(number),
                              [raw = parts.get()](const std::stop_token&) { raw->run_actions(); })) {
      return start_failure(BrokerError::bind_failed, "an action worker could not start");
    }
  }
  if (!parts->router.start("bm-broker",
                           [raw = parts.get()](const std::stop_token& stop) { raw->route_requests(stop); })) {
    return start_failure(BrokerError::bind_failed, "the broker's thread could not start");
  }

  if (!registry->publish(state)) {
    return start_failure(BrokerError::internal, "the browser session registry was already initialized");
  }
  parts->published = true;
  return std::make_unique<BrowserBrokerServer>(std::move(parts));
}

}  // namespace brindlemoor::browser

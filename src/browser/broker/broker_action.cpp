#include "browser/broker/broker_action.hpp"

#include "browser/broker/broker_http.hpp"
#include "browser/broker/run_worktree_root.hpp"

namespace brindlemoor::browser {
namespace {

// The session's entry, registering a run worktree on its first use.
std::expected<BrokerBrowserSession, BrokerError> bind_session(BrowserBroker& registry, const BrokerState& state,
                                                              const support::Uuid& id,
                                                              const std::filesystem::path& root) {
  if (auto known = find_broker_browser_session(registry, id)) {
    if (known->root != root) return std::unexpected(BrokerError::not_allowed);
    return *known;
  }
  auto worktree = resolve_run_worktree_root(state.data_folder, root);
  if (!worktree) return std::unexpected(worktree.error());
  BrokerBrowserSession session{*worktree, false};
  if (auto added = register_broker_browser_session(registry, id, session); !added) {
    // Another request may have bound the id meanwhile, to another root.
    return std::unexpected(added.error() == BrokerRegistrationError::session_limit ? BrokerError::busy
                                                                                    : BrokerError::not_allowed);
  }
  return session;
}

}  // namespace

std::expected<nlohmann::json, BrokerError> run_broker_action(BrowserBroker& registry, const BrokerState& state,
                                                             std::string_view body) {
  if (body.size() > max_broker_action_bytes) return std::unexpected(BrokerError::too_large);
  auto request = nlohmann::json::parse(body, nullptr, false);
  if (!request.is_object()) return std::unexpected(BrokerError::bad_request);

  const auto session_member = request.find("session");
  const auto root_member = request.find("root");
  if (session_member == request.end() || root_member == request.end() || !session_member->is_string() ||
      !root_member->is_string()) {
    return std::unexpected(BrokerError::bad_request);
  }
  const auto id = parse_broker_session_id(session_member->get_ref<const std::string&>());
  const std::filesystem::path root_text = root_member->get_ref<const std::string&>();
  request.erase("session");
  request.erase("root");
  if (!id) return std::unexpected(BrokerError::bad_request);
  const auto root = canonicalize_existing_directory(root_text);
  if (!root) return std::unexpected(root.error());

  const auto session = bind_session(registry, state, *id, *root);
  if (!session) return std::unexpected(session.error());

  const auto action = request.find("action");
  const bool closing = action != request.end() && action->is_string() && *action == "close";
  if (!state.handler) return std::unexpected(BrokerError::internal);
  auto reply = state.handler(NativeBrowserRequest{.root = session->root,
                                                  .preview_token = state.preview_token,
                                                  .body = std::move(request),
                                                  .session = *id,
                                                  .port = state.port,
                                                  .persistent = session->persistent});
  if (reply && closing && !session->persistent) forget_broker_browser_session(registry, *id);
  return reply;
}

}  // namespace brindlemoor::browser

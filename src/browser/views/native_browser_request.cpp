#include "browser/views/native_browser_request.hpp"

#include "browser/broker/run_worktree_root.hpp"
#include "browser/common/browser_errors.hpp"
#include "browser/views/native_browser_action.hpp"
#include "browser/views/native_browser_runner.hpp"
#include "platform/desktop/desktop_services.hpp"
#include "support/random/uuid.hpp"
#include "support/text/utf8.hpp"

#include <cstdio>
#include <mutex>

#include <fmt/format.h>

namespace brindlemoor::browser {
namespace {

using ipc::CommandError;
using nlohmann::json;

constexpr std::string_view external_preview_opened =
    "Opened the preview in the system's default installed browser. Use the isolated browser_open and "
    "browser_snapshot tools for automated inspection; this action only opens the external preview.";

std::unexpected<CommandError> native_rejected(BrowserRejection kind) {
  return std::unexpected(browser_rejection_error(kind));
}

CommandError agent_context_mismatch() {
  return {"agent_context_mismatch", "The agent browser context cannot be changed."};
}

json native_message_reply(std::string_view message) { return json{{"message", message}}; }

// The session's identity and its root: a run worktree in the data folder, or
// any existing folder for sessions that were registered as plain folders.
std::expected<AgentBrowserContext, CommandError> native_request_context(const BrowserManager& manager,
                                                                        const NativeBrowserRequest& request) {
  const auto session = support::to_string(request.session);
  if (!support::is_uuid_v4(session)) return native_rejected(BrowserRejection::invalid_identifier);
  const auto root = request.persistent ? canonicalize_existing_directory(request.root)
                                       : resolve_run_worktree_root(manager.data_folder, request.root);
  if (!root) return native_rejected(BrowserRejection::invalid_worktree);
  return AgentBrowserContext{session, request.preview_token, *root, request.port};
}

std::expected<json, CommandError> close_agent_session(BrowserManager& manager, const support::Uuid& id,
                                                      const AgentBrowserContext& context) {
  const auto view = registered_browser_view(manager, id);
  if (!view) return native_message_reply(browser_session_closed);
  if (!view->agent()) return std::unexpected(browser_error(BrowserFailure::id_conflict));
  if (!view->agent_context || !(*view->agent_context == context)) return std::unexpected(agent_context_mismatch());
  // A running action ends before its view goes; a view closed meanwhile has gone already.
  const auto turn = view->turn.take(view->closed.raised());
  if (auto removed = remove_browser_view(manager, id); !removed) return std::unexpected(removed.error());
  return native_message_reply(browser_session_closed);
}

std::expected<json, CommandError> open_preview_externally(const std::string& url) {
  const auto services = platform::desktop_services();
  if (!services || !services->opener || !services->opener->open(url)) {
    return std::unexpected(browser_native_error("The preview could not be opened in the system browser."));
  }
  return native_message_reply(external_preview_opened);
}

// The session's agent browser, made at about:blank on its first action.
std::expected<std::shared_ptr<BrowserView>, CommandError> session_agent_browser(
    const std::shared_ptr<BrowserManager>& manager, const support::Uuid& id, const AgentBrowserContext& context) {
  if (const auto view = registered_browser_view(*manager, id)) {
    if (!view->agent() || view->closed.load()) return std::unexpected(browser_error(BrowserFailure::id_conflict));
    if (!view->agent_context || !(*view->agent_context == context)) return std::unexpected(agent_context_mismatch());
    return view;
  }
  auto reservation = reserve_browser_view_slot(manager, id);
  if (!reservation) return std::unexpected(std::move(reservation.error()));
  auto created = create_browser_view(manager, id, "about:blank", true, context);
  auto view = find_live_browser_view(*manager, id);
  reservation->release_browser_view_slot();
  if (!created) return std::unexpected(std::move(created.error()));
  return view;
}

std::expected<json, CommandError> run_on_agent_browser(const std::shared_ptr<BrowserManager>& manager,
                                                       const support::Uuid& id, const AgentBrowserContext& context,
                                                       const NativeBrowserAction& action) {
  auto view = session_agent_browser(manager, id, context);
  if (!view) return std::unexpected(std::move(view.error()));
  BrowserView& browser = **view;
  const auto turn = browser.turn.take(browser.closed.raised());
  if (!turn) return std::unexpected(browser_error(BrowserFailure::not_found));
  auto result = run_native_browser_action(browser, action);
  if (!result) return std::unexpected(std::move(result.error()));
  static_cast<void>(refresh_navigation_state(browser));
  {
    std::lock_guard state(browser.state_mutex);
    result->title = std::string(support::cut_at_char_count(browser.state.title, max_browser_title_chars));
    result->url = std::string(support::cut_at_char_count(browser.state.url, max_browser_url_chars));
  }
  return write_native_browser_result(*result);
}

}  // namespace

std::expected<json, CommandError> run_browser_native_request(const std::shared_ptr<BrowserManager>& manager,
                                                             const NativeBrowserRequest& request) {
  const auto context = native_request_context(*manager, request);
  if (!context) return std::unexpected(context.error());
  const auto action = read_native_browser_action(request.body, *context);
  if (!action) return native_rejected(action.error());
  if (std::holds_alternative<native_action::Close>(*action))
    return close_agent_session(*manager, request.session, *context);
  if (const auto* external = std::get_if<native_action::OpenExternal>(&*action))
    return open_preview_externally(external->url);
  return run_on_agent_browser(manager, request.session, *context, *action);
}

std::expected<json, BrokerError> handle_browser_native_request(const std::shared_ptr<BrowserManager>& manager,
                                                               const NativeBrowserRequest& request) {
  auto reply = run_browser_native_request(manager, request);
  if (reply) return std::move(*reply);
  fmt::print(stderr, "browser action failed: {}\n", reply.error().code);
  return std::unexpected(BrokerError::internal);
}

BrokerActionHandler make_native_browser_request_handler(std::shared_ptr<BrowserManager> manager) {
  return [manager = std::move(manager)](const NativeBrowserRequest& request) {
    return handle_browser_native_request(manager, request);
  };
}

}  // namespace brindlemoor::browser

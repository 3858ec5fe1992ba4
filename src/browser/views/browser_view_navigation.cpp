#include "browser/views/browser_view_navigation.hpp"

#include "browser/common/browser_errors.hpp"
#include "browser/views/browser_url_check.hpp"
#include "platform/desktop/web_url.hpp"

#include <chrono>
#include <optional>
#include <thread>

namespace brindlemoor::browser {
namespace {

constexpr std::chrono::milliseconds history_step_pause{40};

struct ViewAction {
  DevToolsCommand command;
  int history_step = 0;  // -1 back, +1 forward
};

std::optional<ViewAction> view_action(std::string_view action) {
  if (action == "back") return ViewAction{make_evaluate_command("history.back()"), -1};
  if (action == "forward") return ViewAction{make_evaluate_command("history.forward()"), 1};
  if (action == "reload") return ViewAction{devtools::Reload{}};
  if (action == "stop") return ViewAction{devtools::StopLoading{}};
  return std::nullopt;
}

std::optional<HistoryPosition> history_position(BrowserView& view) {
  const auto answer = call_devtools_method(*view.surface, devtools::NavigationHistory{});
  return answer ? read_navigation_history(*answer) : std::nullopt;
}

// The index a history step lands on, when the history has an entry there.
std::optional<std::int64_t> landing_index(BrowserView& view, int step) {
  if (step == 0) return std::nullopt;
  const auto before = history_position(view);
  if (!before || before->index < 0) return std::nullopt;
  const std::int64_t target = before->index + step;
  if (target < 0 || target >= static_cast<std::int64_t>(before->entries)) return std::nullopt;
  return target;
}

// The page moves through its history after the script has returned.
void wait_for_history_index(BrowserView& view, std::int64_t target) {
  const auto deadline = std::chrono::steady_clock::now() + devtools_call_wait;
  while (!view.closed.load()) {
    const auto now = history_position(view);
    if (now && now->index == target) return;
    if (std::chrono::steady_clock::now() >= deadline) return;
    // The pause is the page's time to take its step: a step within one
    // document announces nothing that could wake this wait instead.
    std::this_thread::sleep_for(history_step_pause);
  }
}

}  // namespace

std::expected<BrowserViewState, ipc::CommandError> run_browser_view_action(BrowserManager& manager, std::string_view id,
                                                                           std::string_view action) {
  const auto view = find_user_browser_view(manager, id);
  if (!view) return std::unexpected(view.error());
  const auto chosen = view_action(action);
  if (!chosen) return std::unexpected(browser_error(BrowserFailure::invalid_action));
  const auto landing = landing_index(**view, chosen->history_step);
  if (auto sent = call_devtools_method(*(*view)->surface, chosen->command); !sent) {
    return std::unexpected(devtools_error(sent.error()));
  }
  if (landing) wait_for_history_index(**view, *landing);
  static_cast<void>(refresh_navigation_state(**view));
  emit_browser_view_state(manager, **view);
  return browser_view_state_snapshot(manager, (*view)->id);
}

std::expected<BrowserViewState, ipc::CommandError> navigate_browser_view(BrowserManager& manager, std::string_view id,
                                                                         std::string_view url) {
  const auto view = find_user_browser_view(manager, id);
  if (!view) return std::unexpected(view.error());
  const auto target = check_browser_url(url);
  if (!target) return std::unexpected(browser_rejection_error(target.error()));
  // The answer is the state as this navigation set it: a local page can
  // finish loading before a later read, which would answer it already loaded.
  BrowserViewState started;
  {
    std::lock_guard lock((*view)->state_mutex);
    (*view)->state.loading = true;
    (*view)->state.error.reset();
    (*view)->state.selection = nullptr;
    (*view)->state.url = *target;
    started = (*view)->state;
  }
  const auto parsed = platform::parse_web_url(*target);
  if (!parsed) return std::unexpected(browser_rejection_error(BrowserRejection::invalid_url));
  if (!(*view)->surface->navigate(platform::serialize_web_url(*parsed))) {
    return std::unexpected(browser_error(BrowserFailure::navigation));
  }
  return started;
}

}  // namespace brindlemoor::browser

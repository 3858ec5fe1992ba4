#include "browser/design_mode/design_selection_poll.hpp"

#include "browser/common/jpeg_data_url.hpp"
#include "browser/design_mode/design_mode_script.hpp"
#include "browser/design_mode/design_selection.hpp"
#include "browser/design_mode/design_world.hpp"

#include <optional>
#include <stop_token>
#include <string>

namespace brindlemoor::browser {
namespace {

constexpr std::uint8_t design_screenshot_quality = 72;
// A wait for the pick is asked anew after this long, so that a page that
// dropped the promise holds the poll no longer.
constexpr std::chrono::seconds design_pick_wait{60};
constexpr std::size_t max_screenshot_base64_bytes = 20'971'520;

// The visible viewport as a checked JPEG data URL.
std::optional<std::string> capture_design_screenshot(BrowserView& view) {
  const auto answer = call_devtools_method(*view.surface, devtools::Screenshot{design_screenshot_quality});
  if (!answer || !answer->is_object()) return std::nullopt;
  const auto data = answer->find("data");
  if (data == answer->end() || !data->is_string() ||
      data->get_ref<const std::string&>().size() > max_screenshot_base64_bytes) {
    return std::nullopt;
  }
  std::string url = "data:image/jpeg;base64," + data->get_ref<const std::string&>();
  if (!decode_jpeg_data_url(url)) return std::nullopt;
  return url;
}

void announce(const std::weak_ptr<BrowserManager>& weak, BrowserView& view) {
  if (const auto manager = weak.lock()) emit_browser_view_state(*manager, view);
}

// Ends every poll of the view and shows why Design Mode went off; the
// selection held so far stays.
void fail_design_capture(const std::weak_ptr<BrowserManager>& weak, BrowserView& view) {
  view.design_generation.fetch_add(1);
  {
    std::lock_guard lock(view.state_mutex);
    view.state.design_mode = false;
    view.state.error = std::string(design_capture_failed);
  }
  announce(weak, view);
}

bool poll_goes_on(const BrowserView& view, std::uint64_t generation, std::uint64_t ticket) {
  return !view.closed.load() && view.design_generation.load() == generation && view.design_polls.load() == ticket;
}

// The page's answer to one wait: the pick, null to wait again, or none once
// nothing is to come (the script disarmed, its document or browser gone; a
// successor document gets a poll of its own after its load).
std::optional<nlohmann::json> wait_for_design_pick(BrowserView& view, std::int64_t context) {
  const auto answer = call_devtools_method(
      *view.surface, make_evaluate_command(std::string(design_wait_expression), context, true), design_pick_wait);
  if (!answer) {
    if (answer.error() == DevToolsErrorKind::timeout) return nlohmann::json(nullptr);
    return std::nullopt;
  }
  auto value = read_evaluate_value(*answer);
  if (!value || value->is_boolean()) return std::nullopt;
  return std::move(*value);
}

void run_selection_poll(const std::weak_ptr<BrowserManager>& weak, const std::shared_ptr<BrowserView>& view,
                        std::uint64_t generation, std::uint64_t ticket, std::int64_t context,
                        const std::stop_token& stop) {
  for (;;) {
    if (stop.stop_requested() || !poll_goes_on(*view, generation, ticket)) return;
    const auto taken = wait_for_design_pick(*view, context);
    if (!taken) return;
    if (taken->is_null()) continue;
    auto selection = read_design_description(*taken);
    if (!selection) return fail_design_capture(weak, *view);
    // Switched off or on again meanwhile: the pick is no longer wanted.
    if (view->design_generation.load() != generation) return;
    auto screenshot = capture_design_screenshot(*view);
    if (!screenshot) return fail_design_capture(weak, *view);
    selection->screenshot_data_url = std::move(*screenshot);
    {
      std::lock_guard lock(view->state_mutex);
      view->state.design_mode = false;
      view->state.error.reset();
      view->state.selection = design_selection_json(*selection);
    }
    return announce(weak, *view);
  }
}

}  // namespace

void start_design_selection_poll(BrowserManager& manager, std::shared_ptr<BrowserView> view, std::uint64_t generation,
                                 std::int64_t context) {
  const std::uint64_t ticket = view->design_polls.fetch_add(1) + 1;
  static_cast<void>(manager.background.start(
      "phase9-design", [weak = manager.weak_from_this(), view = std::move(view), generation, ticket,
                        context](std::stop_token stop) { run_selection_poll(weak, view, generation, ticket, context, stop); }));
}

void restore_design_mode(BrowserManager& manager, const std::shared_ptr<BrowserView>& view) {
  if (view->closed.load()) return;
  static_cast<void>(refresh_navigation_state(*view));
  bool design_mode = false;
  {
    std::lock_guard lock(view->state_mutex);
    design_mode = view->state.design_mode;
  }
  // Agents' views have no Design Mode and are never announced.
  if (view->agent()) return;
  if (!design_mode) return emit_browser_view_state(manager, *view);
  const auto set_error = [&] {
    std::lock_guard lock(view->state_mutex);
    view->state.error = std::string(design_not_restored);
  };
  const auto world = ensure_design_world(*view);
  if (!world) {
    set_error();
    return emit_browser_view_state(manager, *view);
  }
  if (!evaluate_in_design_world(*view, design_mode_script(), *world)) set_error();
  // Announced before the poll starts, so that the restored state always
  // reaches the front end ahead of the pick.
  emit_browser_view_state(manager, *view);
  start_design_selection_poll(manager, view, view->design_generation.load(), *world);
}

}  // namespace brindlemoor::browser

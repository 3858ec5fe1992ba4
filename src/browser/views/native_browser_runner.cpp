#include "browser/views/native_browser_runner.hpp"

#include "browser/common/page_ready_script.hpp"
#include "browser/design_mode/design_world.hpp"
#include "browser/views/agent_console_script.hpp"
#include "browser/views/agent_page_scripts.hpp"
#include "browser/views/browser_capture.hpp"
#include "browser/common/browser_errors.hpp"
#include "support/text/utf8.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <tuple>

#include <fmt/format.h>

namespace brindlemoor::browser {
namespace {

using ipc::CommandError;
using nlohmann::json;

constexpr std::chrono::seconds agent_readiness_limit{2};
constexpr std::size_t max_agent_open_url_bytes = 2048;
constexpr std::size_t max_console_level_chars = 40;
constexpr std::size_t max_console_args_chars = 4000;

using ActionOutcome = std::expected<NativeBrowserResult, CommandError>;

std::unexpected<CommandError> agent_devtools_failure(DevToolsErrorKind kind) {
  return std::unexpected(devtools_error(kind));
}
std::unexpected<CommandError> agent_invalid_input() { return agent_devtools_failure(DevToolsErrorKind::invalid_input); }
std::unexpected<CommandError> agent_selector_failure(std::string_view sentence) {
  return std::unexpected(CommandError{"browser_selector", std::string(sentence)});
}

NativeBrowserResult agent_message_only(std::string message) {
  NativeBrowserResult result;
  result.message = std::move(message);
  return result;
}

// The runner repeats the reader's bounds and adds the NUL rule: it is the
// last stop before a text reaches the page.
bool agent_text_within(std::string_view text, std::size_t min_chars, std::size_t max_chars) {
  const auto chars = support::count_chars(text);
  return chars >= min_chars && chars <= max_chars && text.find('\0') == std::string_view::npos;
}
bool agent_selector_ok(std::string_view selector) { return agent_text_within(selector, 1, max_agent_selector_chars); }

bool agent_point_ok(double x, double y) {
  return std::isfinite(x) && std::isfinite(y) && x >= 0 && x <= max_pointer_x && y >= 0 && y <= max_pointer_y;
}
bool agent_delta_ok(double delta) { return std::isfinite(delta) && std::fabs(delta) <= max_scroll_delta; }

std::expected<json, DevToolsErrorKind> send_to_agent_page(BrowserView& view, const DevToolsCommand& command) {
  return call_devtools_method(*view.surface, command);
}

std::expected<json, DevToolsErrorKind> evaluate_in_agent_page(BrowserView& view, std::string expression,
                                                              std::optional<std::int64_t> context) {
  const auto answer = send_to_agent_page(view, make_evaluate_command(std::move(expression), context));
  if (!answer) return std::unexpected(answer.error());
  return read_evaluate_value(*answer);
}

// The centre of the element the selector names, in viewport coordinates.
std::expected<std::pair<double, double>, CommandError> locate_agent_element(BrowserView& view,
                                                                            const std::string& selector) {
  const auto world = create_agent_isolated_world(view);
  if (!world) return std::unexpected(world.error());
  if (!agent_selector_ok(selector)) return agent_invalid_input();
  const auto value = evaluate_in_agent_page(view, agent_locate_expression(selector), *world);
  if (!value) return agent_devtools_failure(value.error());
  const auto x = value->is_object() ? value->find("x") : value->end();
  const auto y = value->is_object() ? value->find("y") : value->end();
  if (!value->is_object() || x == value->end() || y == value->end() || !x->is_number() || !y->is_number()) {
    return agent_selector_failure(agent_action_failure::not_located);
  }
  return std::pair{x->get<double>(), y->get<double>()};
}

std::expected<void, CommandError> dispatch_agent_mouse(BrowserView& view, devtools::MouseKind kind, double x,
                                                       double y) {
  const auto sent = send_to_agent_page(view, devtools::Mouse{kind, x, y});
  if (!sent) return agent_devtools_failure(sent.error());
  return {};
}

ActionOutcome run_click(BrowserView& view, const native_action::Click& request) {
  const auto point = locate_agent_element(view, request.selector);
  if (!point) return std::unexpected(point.error());
  const auto [x, y] = *point;
  if (!agent_point_ok(x, y)) return agent_invalid_input();
  for (const auto kind : {devtools::MouseKind::moved, devtools::MouseKind::pressed, devtools::MouseKind::released}) {
    if (auto sent = dispatch_agent_mouse(view, kind, x, y); !sent) return std::unexpected(sent.error());
  }
  return agent_message_only("Clicked " + request.selector + ".");
}

ActionOutcome run_move(BrowserView& view, const native_action::Move& request) {
  double x = request.x;
  double y = request.y;
  if (request.selector) {
    const auto point = locate_agent_element(view, *request.selector);
    if (!point) return std::unexpected(point.error());
    std::tie(x, y) = *point;
  }
  if (!agent_point_ok(x, y)) return agent_invalid_input();
  if (auto sent = dispatch_agent_mouse(view, devtools::MouseKind::moved, x, y); !sent)
    return std::unexpected(sent.error());
  return agent_message_only("Moved the pointer to " + shortest_number_text(x) + ", " + shortest_number_text(y) + ".");
}

ActionOutcome run_type(BrowserView& view, const native_action::Type& request) {
  const auto world = create_agent_isolated_world(view);
  if (!world) return std::unexpected(world.error());
  if (!agent_selector_ok(request.selector) || !agent_text_within(request.text, 0, max_agent_text_chars))
    return agent_invalid_input();
  const auto value = evaluate_in_agent_page(view, agent_type_expression(request.selector, request.text), *world);
  if (!value) return agent_devtools_failure(value.error());
  if (!value->is_boolean() || !value->get<bool>()) return agent_selector_failure(agent_action_failure::not_editable);
  return agent_message_only("Entered text in " + request.selector + ".");
}

ActionOutcome run_key(BrowserView& view, const native_action::Key& request) {
  if (!agent_text_within(request.key, 1, max_agent_key_chars)) return agent_invalid_input();
  for (const bool down : {true, false}) {
    const auto sent = send_to_agent_page(view, devtools::Key{down, request.key});
    if (!sent) return agent_devtools_failure(sent.error());
  }
  return agent_message_only("Pressed " + request.key + ".");
}

ActionOutcome run_scroll(BrowserView& view, const native_action::Scroll& request) {
  if (!agent_delta_ok(request.x) || !agent_delta_ok(request.y)) return agent_invalid_input();
  const auto sent = send_to_agent_page(view, devtools::Mouse{devtools::MouseKind::wheel, request.x, request.y});
  if (!sent) return agent_devtools_failure(sent.error());
  return agent_message_only("Scrolled by " + shortest_number_text(request.x) + ", " + shortest_number_text(request.y) +
                            ".");
}

bool agent_url_bytes_ok(std::string_view url) {
  if (url.empty() || url.size() > max_agent_open_url_bytes) return false;
  return std::ranges::all_of(url, [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte > 0x20 && byte != 0x7F;
  });
}

ActionOutcome run_open(BrowserView& view, const native_action::Open& request) {
  if (!agent_url_bytes_ok(request.url)) return agent_invalid_input();
  const auto answer = send_to_agent_page(view, devtools::Navigate{request.url});
  if (!answer) return agent_devtools_failure(answer.error());
  if (!answer->is_object()) return agent_devtools_failure(DevToolsErrorKind::invalid_response);
  if (const auto error = answer->find("errorText");
      error != answer->end() && error->is_string() && !error->get_ref<const std::string&>().empty()) {
    return agent_devtools_failure(DevToolsErrorKind::transport);
  }
  if (const auto frame = answer->find("frameId"); frame == answer->end() || !frame->is_string()) {
    return agent_devtools_failure(DevToolsErrorKind::invalid_response);
  }
  if (auto ready = wait_for_agent_browser_ready(view); !ready) return std::unexpected(ready.error());
  return agent_message_only("Opened " + request.url + ".");
}

ActionOutcome run_snapshot(BrowserView& view) {
  const auto world = create_agent_isolated_world(view);
  if (!world) return std::unexpected(world.error());
  const auto answer = send_to_agent_page(view, make_evaluate_command(std::string(agent_snapshot_script()), *world));
  if (!answer) return agent_devtools_failure(answer.error());
  auto image = capture_browser_view_jpeg(view);
  if (!image) return std::unexpected(capture_error(image.error()));
  auto value = read_evaluate_value(*answer);
  if (!value) return agent_devtools_failure(value.error());
  NativeBrowserResult result = agent_message_only("Captured the DOM snapshot and current page image.");
  result.image_base64 = std::move(*image);
  result.snapshot = std::move(*value);
  return result;
}

ActionOutcome run_console(BrowserView& view) {
  // The buffer lives in the page's own world.
  const auto value = evaluate_in_agent_page(view, std::string(agent_console_read_script()), std::nullopt);
  if (!value) return agent_devtools_failure(value.error());
  if (!value->is_array()) return agent_devtools_failure(DevToolsErrorKind::invalid_response);
  std::vector<AgentConsoleEntry> entries;
  for (const auto& item : *value) {
    if (entries.size() == agent_console_entries) break;
    if (!item.is_object()) continue;
    const auto level = item.find("level");
    const auto args = item.find("args");
    if (level == item.end() || args == item.end() || !level->is_string() || !args->is_string()) continue;
    entries.push_back(
        {std::string(support::cut_at_char_count(level->get_ref<const std::string&>(), max_console_level_chars)),
         std::string(support::cut_at_char_count(args->get_ref<const std::string&>(), max_console_args_chars))});
  }
  NativeBrowserResult result = agent_message_only("Read recent console messages.");
  result.console = std::move(entries);
  return result;
}

// The pause is what the agent asked for; it ends early only when the view
// is closed, so that a closing session never waits on it.
ActionOutcome run_wait(BrowserView& view, const native_action::Wait& request) {
  const auto milliseconds = static_cast<long>(std::clamp(request.milliseconds, 0.0, max_wait_milliseconds));
  static_cast<void>(view.closed.wait_for(std::chrono::milliseconds(milliseconds)));
  return agent_message_only("Waited " + std::to_string(milliseconds) + " ms.");
}

// There is no window around an agent's page here: its viewport is the size.
ActionOutcome run_resize(BrowserView& view, const native_action::Resize& request) {
  if (!view.surface) return std::unexpected(browser_native_error("The browser host is unavailable."));
  const auto width = static_cast<int>(request.width);
  const auto height = static_cast<int>(request.height);
  if (!view.surface->set_viewport_size(width, height)) {
    return std::unexpected(browser_error(BrowserFailure::bounds_not_applied));
  }
  if (auto ready = wait_for_agent_browser_ready(view, std::pair{request.width, request.height}); !ready) {
    return std::unexpected(ready.error());
  }
  return agent_message_only("Viewport resized to " + shortest_number_text(request.width) + " \u00d7 " +
                            shortest_number_text(request.height) + ".");
}

// One document's word that it is ready, asked in a fresh world of the
// agent's; an evaluation that fails (the document went away) is none.
std::optional<bool> agent_ready_in_document(BrowserView& view, const std::optional<std::pair<double, double>>& target,
                                            std::chrono::milliseconds left) {
  const auto world = create_agent_isolated_world(view);
  if (!world) return std::nullopt;
  const auto answer =
      call_devtools_method(*view.surface, make_evaluate_command(page_ready_expression(target), *world, true), left);
  if (!answer) {
    if (answer.error() == DevToolsErrorKind::timeout) return false;
    return std::nullopt;
  }
  const auto value = read_evaluate_value(*answer);
  return value && is_ready_state(*value);
}

}  // namespace

std::string shortest_number_text(double value) {
  value += 0.0;
  if (std::trunc(value) == value && std::fabs(value) < 1e15) return fmt::format("{:.0f}", value);
  return fmt::format("{}", value);
}

std::expected<std::int64_t, CommandError> create_agent_isolated_world(BrowserView& view) {
  const auto tree = send_to_agent_page(view, devtools::FrameTree{});
  if (!tree) return agent_devtools_failure(tree.error());
  auto frame = read_frame_tree_frame_id(*tree);
  if (!frame) return agent_devtools_failure(frame.error());
  const auto world =
      send_to_agent_page(view, devtools::IsolatedWorld{std::move(*frame), std::string(agent_world_name)});
  if (!world) return agent_devtools_failure(world.error());
  const auto context = read_execution_context_id(*world);
  if (!context) return agent_devtools_failure(context.error());
  return *context;
}

std::expected<void, CommandError> wait_for_agent_browser_ready(BrowserView& view,
                                                               std::optional<std::pair<double, double>> target) {
  const auto deadline = std::chrono::steady_clock::now() + agent_readiness_limit;
  for (int document = 0; document < page_ready_documents; ++document) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    const auto ready = agent_ready_in_document(view, target, left);
    if (ready && *ready) return {};
    if (ready) break;
  }
  return std::unexpected(CommandError{"agent_ready_timeout", std::string(agent_action_failure::not_ready)});
}

std::expected<NativeBrowserResult, CommandError> run_native_browser_action(BrowserView& view,
                                                                           const NativeBrowserAction& action) {
  struct Run {
    BrowserView& view;
    ActionOutcome operator()(const native_action::Click& a) const { return run_click(view, a); }
    ActionOutcome operator()(const native_action::Move& a) const { return run_move(view, a); }
    ActionOutcome operator()(const native_action::Type& a) const { return run_type(view, a); }
    ActionOutcome operator()(const native_action::Key& a) const { return run_key(view, a); }
    ActionOutcome operator()(const native_action::Scroll& a) const { return run_scroll(view, a); }
    ActionOutcome operator()(const native_action::Open& a) const { return run_open(view, a); }
    ActionOutcome operator()(const native_action::Snapshot&) const { return run_snapshot(view); }
    ActionOutcome operator()(const native_action::Console&) const { return run_console(view); }
    ActionOutcome operator()(const native_action::Wait& a) const { return run_wait(view, a); }
    ActionOutcome operator()(const native_action::Resize& a) const { return run_resize(view, a); }
    // Carried out by the executor itself; never reaches a page.
    ActionOutcome operator()(const native_action::Close&) const {
      return std::unexpected(browser_error(BrowserFailure::invalid_action));
    }
    ActionOutcome operator()(const native_action::OpenExternal&) const {
      return std::unexpected(browser_error(BrowserFailure::invalid_action));
    }
  };
  return std::visit(Run{view}, action);
}

}  // namespace brindlemoor::browser

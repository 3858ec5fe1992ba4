#pragma once
// One agent browser action as the broker's executor reads it from the
// request body, every parameter already within its bounds, and what
// carrying it out produces.

#include "browser/common/browser_rejection.hpp"
#include "browser/views/agent_browser_context.hpp"

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

namespace brindlemoor::browser {

inline constexpr std::size_t max_agent_selector_chars = 2000;
inline constexpr std::size_t max_agent_key_chars = 40;
inline constexpr std::size_t max_agent_text_chars = 20'000;
inline constexpr double max_pointer_x = 3840;
inline constexpr double max_pointer_y = 2160;
inline constexpr double max_scroll_delta = 20'000;
inline constexpr double max_wait_milliseconds = 10'000;
inline constexpr double default_scroll_y = 600;

namespace native_action {
struct Click {
  std::string selector;
};
struct Close {};
struct Console {};
struct Key {
  std::string key;
};
struct Move {
  std::optional<std::string> selector;
  double x = 0;
  double y = 0;
};
// Both "open" and "navigate".
struct Open {
  std::string url;
};
struct OpenExternal {
  std::string url;
};
struct Scroll {
  double x = 0;
  double y = default_scroll_y;
};
struct Snapshot {};
struct Type {
  std::string selector;
  std::string text;
};
struct Wait {
  double milliseconds = 0;
};
struct Resize {
  double width = 0;
  double height = 0;
};
}  // namespace native_action

using NativeBrowserAction =
    std::variant<native_action::Click, native_action::Close, native_action::Console, native_action::Key,
                 native_action::Move, native_action::Open, native_action::OpenExternal, native_action::Scroll,
                 native_action::Snapshot, native_action::Type, native_action::Wait, native_action::Resize>;

struct AgentConsoleEntry {
  std::string level;
  std::string args;
};

// Title and address are the executor's to fill after the action.
struct NativeBrowserResult {
  std::string message;
  std::optional<std::vector<AgentConsoleEntry>> console;
  std::optional<std::string> image_base64;
  std::optional<nlohmann::json> snapshot;
  std::optional<std::string> title;
  std::optional<std::string> url;
};

// "http://127.0.0.1:<port>/preview/<session>/<preview token>/".
std::string agent_preview_root(const AgentBrowserContext& context);

// The body's action with its members checked in the order of its kind,
// numbers rounded half away from zero and then clamped, and its address
// decided against `context`: an "open" without a text "url" goes to the
// session's preview root. The first refusal otherwise.
std::expected<NativeBrowserAction, BrowserRejection> read_native_browser_action(const nlohmann::json& body,
                                                                                const AgentBrowserContext& context);

// The reply object: its members, and the snapshot's, in byte order of their
// names; absent members left out.
nlohmann::json write_native_browser_result(const NativeBrowserResult& result);

}  // namespace brindlemoor::browser

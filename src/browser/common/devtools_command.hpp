#pragma once
// The DevTools commands the application sends to a page, a browser view's
// or a preview's alike: a closed set, each one method with its parameters
// built as JSON, the one road they take to the page, and the reading of the
// answers.

#include "ipc/command_error.hpp"
#include "platform/browser/browser_surface.hpp"

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include <nlohmann/json.hpp>

namespace brindlemoor::browser {

inline constexpr std::chrono::seconds devtools_call_wait{5};

enum class DevToolsErrorKind : std::uint8_t {
  setup,
  transport,
  timeout,
  invalid_response,
  invalid_input,
  invalid_screenshot,
};

std::string_view devtools_error_code(DevToolsErrorKind kind);
// The command failure of a DevTools failure: its code and the shared sentence.
ipc::CommandError devtools_error(DevToolsErrorKind kind);

namespace devtools {
struct Evaluate {
  std::string expression;
  std::optional<std::int64_t> context_id;
  bool await_promise = false;
};
struct Navigate {
  std::string url;
};
struct Key {
  bool down = true;
  std::string key;
};
struct IsolatedWorld {
  std::string frame_id;
  std::string world_name;
};
struct NavigationHistory {};
struct Screenshot {
  std::uint8_t quality = 80;
};
struct FrameTree {};
struct StopLoading {};
struct Reload {};
struct BringToFront {};
struct InsertText {
  std::string text;
};
// The whole page as PNG, for the preview's screenshot.
struct PngScreenshot {};
// The document's nodes and strings, without styles, rectangles or paint order.
struct DomSnapshot {};
enum class MouseKind : std::uint8_t { moved, pressed, released, wheel };
// Coordinates for moved, pressed and released; deltas for wheel.
struct Mouse {
  MouseKind kind = MouseKind::moved;
  double first = 0;
  double second = 0;
};
}  // namespace devtools

using DevToolsCommand = std::variant<devtools::Evaluate, devtools::Navigate, devtools::Key, devtools::IsolatedWorld,
                                     devtools::NavigationHistory, devtools::Screenshot, devtools::FrameTree,
                                     devtools::StopLoading, devtools::Reload, devtools::Mouse, devtools::BringToFront,
                                     devtools::InsertText, devtools::PngScreenshot, devtools::DomSnapshot>;

// The method name and its params object.
std::pair<std::string, nlohmann::json> build_devtools_call(const DevToolsCommand& command);

devtools::Evaluate make_evaluate_command(std::string expression, std::optional<std::int64_t> context_id = std::nullopt,
                                         bool await_promise = false);

// The one road of every command to a page: sent, and its result awaited
// up to `wait`.
std::expected<nlohmann::json, platform::DevToolsFailure> send_devtools_command(
    platform::BrowserSurface& surface, const DevToolsCommand& command,
    std::chrono::milliseconds wait = devtools_call_wait);
// The same, keeping the browser's own words for a refusal.
std::expected<nlohmann::json, platform::DevToolsFault> send_devtools_command_keeping_message(
    platform::BrowserSurface& surface, const DevToolsCommand& command,
    std::chrono::milliseconds wait = devtools_call_wait);

// Sends the command to the page and waits up to 5 seconds for its result.
std::expected<nlohmann::json, DevToolsErrorKind> call_devtools_method(platform::BrowserSurface& surface,
                                                                      const DevToolsCommand& command);

// The same with a wait of the caller's: for a promise that the page settles
// on an event of its own.
std::expected<nlohmann::json, DevToolsErrorKind> call_devtools_method(platform::BrowserSurface& surface,
                                                                      const DevToolsCommand& command,
                                                                      std::chrono::milliseconds wait);

// The same wait for a method outside the closed set, with its params as JSON.
std::expected<nlohmann::json, DevToolsErrorKind> send_devtools_method(platform::BrowserSurface& surface,
                                                                      std::string_view method,
                                                                      const nlohmann::json& params);

// What keeps a "Runtime.evaluate" answer from giving a value: it is no
// object with a `result`, or its `result` holds no value.
enum class EvaluateAnswerFault : std::uint8_t { no_result, no_value };

// The value of a "Runtime.evaluate" answer: `result.value`, else the value
// of an inner `result.result` object. JSON null is a value.
std::expected<nlohmann::json, EvaluateAnswerFault> evaluate_answer_value(const nlohmann::json& answer);

// The same as a DevTools failure of the browser views.
std::expected<nlohmann::json, DevToolsErrorKind> read_evaluate_value(const nlohmann::json& answer);

}  // namespace brindlemoor::browser

#include "browser/common/devtools_command.hpp"

#include <cmath>

namespace brindlemoor::browser {
namespace {

nlohmann::json finite_or_null(double value) { return std::isfinite(value) ? nlohmann::json(value) : nlohmann::json(); }

nlohmann::json mouse_params(const devtools::Mouse& mouse) {
  using devtools::MouseKind;
  if (mouse.kind == MouseKind::wheel) {
    // A wheel turns where the page is scrolled as a whole.
    return {{"type", "mouseWheel"}, {"x", 0}, {"y", 0}, {"deltaX", finite_or_null(mouse.first)},
            {"deltaY", finite_or_null(mouse.second)}};
  }
  nlohmann::json params = {{"x", finite_or_null(mouse.first)}, {"y", finite_or_null(mouse.second)}};
  if (mouse.kind == MouseKind::moved) {
    params["type"] = "mouseMoved";
    return params;
  }
  params["type"] = mouse.kind == MouseKind::pressed ? "mousePressed" : "mouseReleased";
  params["button"] = "left";
  params["clickCount"] = 1;
  return params;
}

DevToolsErrorKind kind_of(platform::DevToolsFailure failure) {
  switch (failure) {
    case platform::DevToolsFailure::setup:
      return DevToolsErrorKind::setup;
    case platform::DevToolsFailure::transport:
      return DevToolsErrorKind::transport;
    case platform::DevToolsFailure::timeout:
      return DevToolsErrorKind::timeout;
    case platform::DevToolsFailure::invalid_response:
      return DevToolsErrorKind::invalid_response;
  }
  return DevToolsErrorKind::transport;
}

}  // namespace

std::string_view devtools_error_code(DevToolsErrorKind kind) {
  switch (kind) {
    case DevToolsErrorKind::setup:
      return "cdp_setup_failed";
    case DevToolsErrorKind::transport:
      return "cdp_transport_failed";
    case DevToolsErrorKind::timeout:
      return "cdp_timeout";
    case DevToolsErrorKind::invalid_response:
      return "cdp_invalid_response";
    case DevToolsErrorKind::invalid_input:
      return "cdp_invalid_input";
    case DevToolsErrorKind::invalid_screenshot:
      return "cdp_invalid_screenshot";
  }
  return "cdp_transport_failed";
}

ipc::CommandError devtools_error(DevToolsErrorKind kind) {
  return {std::string(devtools_error_code(kind)), "The browser operation could not be completed."};
}

std::pair<std::string, nlohmann::json> build_devtools_call(const DevToolsCommand& command) {
  struct Build {
    std::pair<std::string, nlohmann::json> operator()(const devtools::Evaluate& c) const {
      nlohmann::json params = {{"expression", c.expression}, {"awaitPromise", c.await_promise}, {"returnByValue", true}};
      if (c.context_id) params["contextId"] = *c.context_id;
      return {"Runtime.evaluate", std::move(params)};
    }
    std::pair<std::string, nlohmann::json> operator()(const devtools::Navigate& c) const {
      return {"Page.navigate", {{"url", c.url}}};
    }
    std::pair<std::string, nlohmann::json> operator()(const devtools::Key& c) const {
      return {"Input.dispatchKeyEvent", {{"type", c.down ? "keyDown" : "keyUp"}, {"key", c.key}}};
    }
    std::pair<std::string, nlohmann::json> operator()(const devtools::IsolatedWorld& c) const {
      return {"Page.createIsolatedWorld",
              {{"frameId", c.frame_id}, {"worldName", c.world_name}, {"grantUniversalAccess", false}}};
    }
    std::pair<std::string, nlohmann::json> operator()(const devtools::NavigationHistory&) const {
      return {"Page.getNavigationHistory", nlohmann::json::object()};
    }
    std::pair<std::string, nlohmann::json> operator()(const devtools::Screenshot& c) const {
      return {"Page.captureScreenshot",
              {{"format", "jpeg"}, {"quality", c.quality}, {"fromSurface", true}, {"captureBeyondViewport", false}}};
    }
    std::pair<std::string, nlohmann::json> operator()(const devtools::FrameTree&) const {
      return {"Page.getFrameTree", nlohmann::json::object()};
    }
    std::pair<std::string, nlohmann::json> operator()(const devtools::StopLoading&) const {
      return {"Page.stopLoading", nlohmann::json::object()};
    }
    std::pair<std::string, nlohmann::json> operator()(const devtools::Reload&) const {
      return {"Page.reload", {{"ignoreCache", false}}};
    }
    std::pair<std::string, nlohmann::json> operator()(const devtools::Mouse& c) const {
      return {"Input.dispatchMouseEvent", mouse_params(c)};
    }
    std::pair<std::string, nlohmann::json> operator()(const devtools::BringToFront&) const {
      return {"Page.bringToFront", nlohmann::json::object()};
    }
    std::pair<std::string, nlohmann::json> operator()(const devtools::InsertText& c) const {
      return {"Input.insertText", {{"text", c.text}}};
    }
    std::pair<std::string, nlohmann::json> operator()(const devtools::PngScreenshot&) const {
      return {"Page.captureScreenshot", {{"format", "png"}, {"fromSurface", true}}};
    }
    std::pair<std::string, nlohmann::json> operator()(const devtools::DomSnapshot&) const {
      return {"DOMSnapshot.captureSnapshot",
              {{"computedStyles", nlohmann::json::array()}, {"includePaintOrder", false}, {"includeDOMRects", false}}};
    }
  };
  return std::visit(Build{}, command);
}

devtools::Evaluate make_evaluate_command(std::string expression, std::optional<std::int64_t> context_id,
                                         bool await_promise) {
  return devtools::Evaluate{std::move(expression), context_id, await_promise};
}

std::expected<nlohmann::json, platform::DevToolsFailure> send_devtools_command(platform::BrowserSurface& surface,
                                                                               const DevToolsCommand& command,
                                                                               std::chrono::milliseconds wait) {
  const auto [method, params] = build_devtools_call(command);
  return surface.call(method, params, wait);
}

std::expected<nlohmann::json, platform::DevToolsFault> send_devtools_command_keeping_message(
    platform::BrowserSurface& surface, const DevToolsCommand& command, std::chrono::milliseconds wait) {
  const auto [method, params] = build_devtools_call(command);
  return surface.call_with_message(method, params, wait);
}

std::expected<nlohmann::json, DevToolsErrorKind> send_devtools_method(platform::BrowserSurface& surface,
                                                                      std::string_view method,
                                                                      const nlohmann::json& params) {
  auto answer = surface.call(method, params, devtools_call_wait);
  if (!answer) return std::unexpected(kind_of(answer.error()));
  return std::move(*answer);
}

std::expected<nlohmann::json, DevToolsErrorKind> call_devtools_method(platform::BrowserSurface& surface,
                                                                      const DevToolsCommand& command) {
  return call_devtools_method(surface, command, devtools_call_wait);
}

std::expected<nlohmann::json, DevToolsErrorKind> call_devtools_method(platform::BrowserSurface& surface,
                                                                      const DevToolsCommand& command,
                                                                      std::chrono::milliseconds wait) {
  auto answer = send_devtools_command(surface, command, wait);
  if (!answer) return std::unexpected(kind_of(answer.error()));
  return std::move(*answer);
}

std::expected<nlohmann::json, EvaluateAnswerFault> evaluate_answer_value(const nlohmann::json& answer) {
  if (!answer.is_object()) return std::unexpected(EvaluateAnswerFault::no_result);
  const auto result = answer.find("result");
  if (result == answer.end()) return std::unexpected(EvaluateAnswerFault::no_result);
  if (result->is_object()) {
    if (const auto value = result->find("value"); value != result->end()) return *value;
    if (const auto inner = result->find("result"); inner != result->end() && inner->is_object()) {
      if (const auto value = inner->find("value"); value != inner->end()) return *value;
    }
  }
  return std::unexpected(EvaluateAnswerFault::no_value);
}

std::expected<nlohmann::json, DevToolsErrorKind> read_evaluate_value(const nlohmann::json& answer) {
  auto value = evaluate_answer_value(answer);
  if (!value) return std::unexpected(DevToolsErrorKind::invalid_response);
  return std::move(*value);
}

}  // namespace brindlemoor::browser

#include "browser/previews/preview_operations.hpp"

#include "browser/previews/preview_console_script.hpp"
#include "browser/previews/preview_devtools.hpp"
#include "browser/previews/preview_rules.hpp"
#include "browser/previews/preview_webview.hpp"
#include "browser/common/browser_errors.hpp"
#include "support/encoding/base64.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

#include <fmt/format.h>

namespace brindlemoor::browser {
namespace {

using nlohmann::json;

constexpr double max_pointer_coordinate = 16384;
constexpr std::size_t max_preview_screenshot_base64_bytes = 20'971'520;
constexpr std::size_t max_preview_screenshot_bytes = 10'485'760;
constexpr std::size_t max_snapshot_sample = 32;

constexpr std::string_view document_title_expression =
    "JSON.stringify({title:document.title,url:location.href,readyState:document.readyState})";

std::expected<json, std::string> accepted_after(std::expected<json, std::string> done) {
  if (!done) return preview_error(std::move(done.error()));
  return json{{"accepted", true}};
}

std::expected<json, std::string> preview_history_step(PreviewRecord& preview, std::string_view expression) {
  return accepted_after(call_preview_devtools(*preview.webview, make_evaluate_command(std::string(expression))));
}

std::expected<json, std::string> document_title(PreviewRecord& preview, const std::optional<json>& payload) {
  auto probe = read_payload_string(payload, "probe", 64);
  if (!probe) return preview_error(std::move(probe.error()));
  if (*probe != "document-title") return preview_error("only the document-title probe is supported");
  auto reply = call_preview_devtools(*preview.webview, make_evaluate_command(std::string(document_title_expression)));
  if (!reply) return preview_error(std::move(reply.error()));
  auto value = read_preview_evaluate_value(*reply);
  if (!value) return preview_error(std::move(value.error()));
  if (!value->is_string()) return preview_error("document-title probe returned invalid data");
  // The page's own JSON text: what it wrote is read here, once.
  auto parsed = json::parse(value->get_ref<const std::string&>(), nullptr, false);
  if (parsed.is_discarded()) return preview_error("document-title probe returned invalid JSON");
  return parsed;
}

std::expected<json, std::string> preview_screenshot(PreviewRecord& preview) {
  auto reply = call_preview_devtools(*preview.webview, devtools::PngScreenshot{});
  if (!reply) return preview_error(std::move(reply.error()));
  const json& answer = *reply;
  if (!answer.is_object() || !answer.contains("data") || !answer["data"].is_string()) {
    return preview_error("screenshot response did not contain data");
  }
  const auto& base64 = answer["data"].get_ref<const std::string&>();
  if (base64.size() > max_preview_screenshot_base64_bytes)
    return preview_error("screenshot exceeds the 10 MB output limit");
  std::size_t decoded_size = 0;
  if (!base64.empty()) {
    const auto decoded = support::decode_standard_base64(base64);
    if (!decoded) return preview_error("screenshot was not valid base64");
    decoded_size = decoded->size();
  }
  if (decoded_size == 0 || decoded_size > max_preview_screenshot_bytes) {
    return preview_error("screenshot is empty or exceeds the 10 MB limit");
  }
  return json{{"format", "png"}, {"base64", base64}};
}

std::size_t array_size(const json& reply, const char* key) {
  const auto member = reply.is_object() ? reply.find(key) : reply.end();
  return member != reply.end() && member->is_array() ? member->size() : 0;
}

std::expected<json, std::string> dom_snapshot(PreviewRecord& preview) {
  // Only counts and a few strings are read from the answer, often hundreds
  // of kilobytes.
  auto reply = call_preview_devtools(*preview.webview, devtools::DomSnapshot{});
  if (!reply) return preview_error(std::move(reply.error()));
  const json& snapshot = *reply;
  const std::size_t strings = array_size(snapshot, "strings");
  json sample = json::array();
  for (std::size_t i = 0; i < std::min(strings, max_snapshot_sample); ++i) sample.push_back(snapshot["strings"][i]);
  return json{{"documents", array_size(snapshot, "documents")}, {"strings", strings}, {"sample", std::move(sample)}};
}

std::expected<json, std::string> console_entries(PreviewRecord& preview) {
  return evaluate_preview_script(*preview.webview, preview_console_read_script, preview_console_wait);
}

std::expected<std::pair<double, double>, std::string> read_pointer(const std::optional<json>& payload) {
  auto x = read_payload_number(payload, "x");
  if (!x) return preview_error(std::move(x.error()));
  auto y = read_payload_number(payload, "y");
  if (!y) return preview_error(std::move(y.error()));
  const auto within = [](double v) { return v >= 0 && v <= max_pointer_coordinate; };
  if (!within(*x) || !within(*y)) return preview_error("pointer coordinates out of range");
  return std::pair{*x, *y};
}

std::expected<json, std::string> mouse_event(PreviewRecord& preview, devtools::MouseKind kind, double x, double y) {
  return call_preview_devtools(*preview.webview, devtools::Mouse{kind, x, y});
}

std::expected<json, std::string> pointer(PreviewRecord& preview, const std::optional<json>& payload, bool click) {
  using devtools::MouseKind;
  auto point = read_pointer(payload);
  if (!point) return preview_error(std::move(point.error()));
  const auto [x, y] = *point;
  auto moved = mouse_event(preview, MouseKind::moved, x, y);
  if (!moved) return preview_error(std::move(moved.error()));
  if (!click) return json{{"ack", std::move(*moved)}};
  // Events already sent stay sent when a later one fails.
  auto pressed = mouse_event(preview, MouseKind::pressed, x, y);
  if (!pressed) return preview_error(std::move(pressed.error()));
  auto released = mouse_event(preview, MouseKind::released, x, y);
  if (!released) return preview_error(std::move(released.error()));
  return json{{"moved", std::move(*moved)}, {"pressed", std::move(*pressed)}, {"released", std::move(*released)}};
}

std::expected<json, std::string> acknowledged(PreviewRecord& preview, const DevToolsCommand& command) {
  auto reply = call_preview_devtools(*preview.webview, command);
  if (!reply) return preview_error(std::move(reply.error()));
  return json{{"ack", std::move(*reply)}};
}

std::expected<json, std::string> scroll(PreviewRecord& preview, const std::optional<json>& payload) {
  auto dx = read_payload_number(payload, "deltaX");
  if (!dx) return preview_error(std::move(dx.error()));
  auto dy = read_payload_number(payload, "deltaY");
  if (!dy) return preview_error(std::move(dy.error()));
  if (std::abs(*dx) > max_pointer_coordinate || std::abs(*dy) > max_pointer_coordinate) {
    return preview_error("scroll delta out of range");
  }
  return acknowledged(preview, devtools::Mouse{devtools::MouseKind::wheel, *dx, *dy});
}

// Whether the page can call the application's commands: a preview page
// should find no bridge at all.
std::string bridge_probe_expression() {
  return fmt::format(
      "(async()=>{{try{{const bridge=window.{};"
      "if(typeof bridge?.invoke!=='function'){{return {{invokeAttempted:false,capabilityDenied:true,error:'invoke-"
      "unavailable'}};}}"
      "await bridge.invoke('phase_one_diagnostic',{{probeId:'phase2-remote-isolation',renderer:'remote-child'}});"
      "return {{invokeAttempted:true,capabilityDenied:false,error:null}};"
      "}}catch(error){{return {{invokeAttempted:true,capabilityDenied:true,error:String(error)}};}}}})()",
      shell_command_bridge);
}

std::expected<json, std::string> ipc_isolation(PreviewRecord& preview) {
  auto reply =
      call_preview_devtools(*preview.webview, make_evaluate_command(bridge_probe_expression(), std::nullopt, true));
  if (!reply) return preview_error(std::move(reply.error()));
  return read_preview_evaluate_value(*reply);
}

std::expected<void, std::string> check_payload_size(const std::optional<json>& payload) {
  if (!payload) return {};
  std::string text;
  try {
    text = payload->dump();
  } catch (const json::exception&) {
    return preview_error("payload must be JSON");
  }
  if (text.size() > max_preview_payload_bytes) return preview_error("payload exceeds the 64 KiB limit");
  return {};
}

const json* payload_member(const std::optional<json>& payload, std::string_view name) {
  if (!payload || !payload->is_object()) return nullptr;
  const auto member = payload->find(name);
  return member == payload->end() ? nullptr : &*member;
}

std::string payload_required_text(std::string_view name) { return fmt::format("payload.{} is required", name); }

json scale_or_null(double value) { return std::isfinite(value) ? json(value) : json(nullptr); }

json operation_answer(const PreviewRecord& preview, json data) {
  return json{{"id", preview.id},
              {"url", preview.url},
              {"bounds",
               {{"x", preview.bounds.x},
                {"y", preview.bounds.y},
                {"width", preview.bounds.width},
                {"height", preview.bounds.height}}},
              {"scale", scale_or_null(preview.scale)},
              {"physicalBounds",
               {{"x", preview.physical_bounds.x},
                {"y", preview.physical_bounds.y},
                {"width", preview.physical_bounds.width},
                {"height", preview.physical_bounds.height}}},
              {"readyState", preview.ready_state ? json(*preview.ready_state) : json(nullptr)},
              {"visible", preview.visible},
              {"controllerReady", preview.browser_started},
              {"coreWebViewReady", preview.page_attached},
              {"permissionHandlerReady", preview.permission_policy_confirmed},
              {"data", std::move(data)}};
}

}  // namespace

std::string shortest_plain_decimal(double value) {
  auto text = fmt::format("{}", value);
  if (text.find_first_of("eE") == std::string::npos) return text;
  // Small fractions: the fewest fixed digits that read back as the value.
  for (int digits = 1; digits <= 1100; ++digits) {
    text = fmt::format("{:.{}f}", value, digits);
    double back = 0;
    std::from_chars(text.data(), text.data() + text.size(), back);
    if (back == value) break;
  }
  return text;
}

std::expected<std::string, std::string> read_payload_string(const std::optional<json>& payload, std::string_view name,
                                                            std::size_t bound) {
  const json* member = payload_member(payload, name);
  if (member == nullptr || !member->is_string()) return preview_error(payload_required_text(name));
  const auto& text = member->get_ref<const std::string&>();
  if (text.empty() || text.size() > bound) return preview_error(fmt::format("payload.{} exceeds its limit", name));
  return text;
}

std::expected<double, std::string> read_payload_number(const std::optional<json>& payload, std::string_view name) {
  const json* member = payload_member(payload, name);
  if (member == nullptr || !member->is_number()) return preview_error(payload_required_text(name));
  const auto value = member->get<double>();
  if (!std::isfinite(value)) return preview_error(fmt::format("payload.{} must be finite", name));
  return value;
}

std::expected<json, std::string> run_preview_operation(PreviewRecord& preview, std::string_view operation,
                                                       const std::optional<json>& payload) {
  if (std::find(preview_operation_names.begin(), preview_operation_names.end(), operation) ==
      preview_operation_names.end()) {
    return preview_error(preview_failure_text(BrowserFailure::invalid_action));
  }
  if (auto checked = check_payload_size(payload); !checked) return preview_error(std::move(checked.error()));

  if (operation == "historyBack") return preview_history_step(preview, "history.back()");
  if (operation == "historyForward") return preview_history_step(preview, "history.forward()");
  if (operation == "stop") return preview_history_step(preview, "window.stop()");
  if (operation == "reload") {
    if (auto reloaded = reload_preview_page(*preview.webview); !reloaded) return preview_error(reloaded.error());
    return json{{"accepted", true}};
  }
  if (operation == "evaluate") return document_title(preview, payload);
  if (operation == "screenshot") return preview_screenshot(preview);
  if (operation == "domSnapshot") return dom_snapshot(preview);
  if (operation == "console") return console_entries(preview);
  if (operation == "mouseMove") return pointer(preview, payload, false);
  if (operation == "click") return pointer(preview, payload, true);
  if (operation == "type") {
    auto text = read_payload_string(payload, "text", 2048);
    if (!text) return preview_error(std::move(text.error()));
    return acknowledged(preview, devtools::InsertText{std::move(*text)});
  }
  if (operation == "key") {
    auto key = read_payload_string(payload, "key", 64);
    if (!key) return preview_error(std::move(key.error()));
    return acknowledged(preview, devtools::Key{true, std::move(*key)});
  }
  if (operation == "scroll") return scroll(preview, payload);
  return ipc_isolation(preview);
}

std::expected<json, std::string> run_preview_operation_command(PreviewState& state,
                                                               const PreviewOperationRequest& request) {
  if (auto checked = validate_preview_id(request.id); !checked) return preview_error(std::move(checked.error()));
  auto preview = take_preview_turn(state, request.id);
  if (!preview) return preview_error(std::move(preview.error()));
  auto data = run_preview_operation(preview->record, request.operation, request.payload);
  if (!data) return preview_error(std::move(data.error()));
  return change_preview_record(state, request.id, preview->record.webview.get(),
                               [&](const PreviewRecord& record) { return operation_answer(record, std::move(*data)); });
}

}  // namespace brindlemoor::browser

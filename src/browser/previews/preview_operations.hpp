#pragma once
// The fourteen operations the front end drives an open preview with: history
// steps, stop and reload, the document-title probe, a PNG screenshot, a DOM
// snapshot summary, the captured console, pointer, wheel, text and key input,
// and the probe of whether the page reaches the application's command bridge.

#include "browser/previews/preview_requests.hpp"
#include "browser/previews/preview_state.hpp"

#include <array>
#include <chrono>
#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace brindlemoor::browser {

inline constexpr std::array<std::string_view, 14> preview_operation_names = {
    "historyBack", "historyForward", "reload", "stop", "evaluate", "screenshot", "domSnapshot",
    "console",     "mouseMove",      "click",  "type", "key",      "scroll",     "ipcIsolation"};
inline constexpr std::size_t max_preview_payload_bytes = 65536;
inline constexpr std::chrono::seconds preview_console_wait{3};

// The window shell's command bridge as a page would find it on `window`.
inline constexpr std::string_view shell_command_bridge = "__brindlemoorShell";

// Runs the operation on the preview, its page waited on outside the
// registry's lock: the preview's state as it stands afterwards (keys in
// ascending order) with the operation's `data`.
std::expected<nlohmann::json, std::string> run_preview_operation_command(PreviewState& state,
                                                                         const PreviewOperationRequest& request);

// One operation on one preview: its `data`, or the text that ended it.
std::expected<nlohmann::json, std::string> run_preview_operation(PreviewRecord& preview, std::string_view operation,
                                                                 const std::optional<nlohmann::json>& payload);

// A string member of 1 to `bound` bytes of an object payload.
std::expected<std::string, std::string> read_payload_string(const std::optional<nlohmann::json>& payload,
                                                            std::string_view name, std::size_t bound);
// A finite number member of an object payload, as a 64-bit float.
std::expected<double, std::string> read_payload_number(const std::optional<nlohmann::json>& payload,
                                                       std::string_view name);

// The shortest decimal text that reads back as `value`, never with an exponent.
std::string shortest_plain_decimal(double value);

}  // namespace brindlemoor::browser

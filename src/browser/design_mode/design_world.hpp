#pragma once
// The isolated world of a page's main frame in which Design Mode runs: the
// page's own scripts cannot see or change it.

#include "browser/common/devtools_command.hpp"
#include "browser/views/browser_manager.hpp"

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace brindlemoor::browser {

// "/frameTree/frame/id" of a "Page.getFrameTree" result: a text of 1 to 256 bytes.
std::expected<std::string, DevToolsErrorKind> read_frame_tree_frame_id(const nlohmann::json& result);

// "/executionContextId" of a "Page.createIsolatedWorld" result: an integer above 0.
std::expected<std::int64_t, DevToolsErrorKind> read_execution_context_id(const nlohmann::json& result);

// The execution context of the Design Mode world in the view's current main
// frame; every failure is the browser error of its DevTools kind.
std::expected<std::int64_t, ipc::CommandError> ensure_design_world(BrowserView& view);

// The value of `expression` evaluated in the world `context`.
std::expected<nlohmann::json, DevToolsErrorKind> evaluate_in_design_world(BrowserView& view,
                                                                          std::string_view expression,
                                                                          std::int64_t context);

}  // namespace brindlemoor::browser

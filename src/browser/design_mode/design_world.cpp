#include "browser/design_mode/design_world.hpp"

#include "browser/design_mode/design_mode_script.hpp"

#include <cstdint>

namespace brindlemoor::browser {
namespace {

constexpr std::size_t max_frame_id_bytes = 256;

}  // namespace

std::expected<std::string, DevToolsErrorKind> read_frame_tree_frame_id(const nlohmann::json& result) {
  const nlohmann::json* at = &result;
  for (const char* key : {"frameTree", "frame", "id"}) {
    if (!at->is_object()) return std::unexpected(DevToolsErrorKind::invalid_response);
    const auto member = at->find(key);
    if (member == at->end()) return std::unexpected(DevToolsErrorKind::invalid_response);
    at = &*member;
  }
  if (!at->is_string()) return std::unexpected(DevToolsErrorKind::invalid_response);
  const auto& id = at->get_ref<const std::string&>();
  if (id.empty() || id.size() > max_frame_id_bytes) return std::unexpected(DevToolsErrorKind::invalid_response);
  return id;
}

std::expected<std::int64_t, DevToolsErrorKind> read_execution_context_id(const nlohmann::json& result) {
  if (!result.is_object()) return std::unexpected(DevToolsErrorKind::invalid_response);
  const auto id = result.find("executionContextId");
  if (id == result.end() || !id->is_number_integer()) return std::unexpected(DevToolsErrorKind::invalid_response);
  if (id->is_number_unsigned()) {
    const auto value = id->get<std::uint64_t>();
    if (value == 0 || value > static_cast<std::uint64_t>(INT64_MAX)) {
      return std::unexpected(DevToolsErrorKind::invalid_response);
    }
    return static_cast<std::int64_t>(value);
  }
  const auto value = id->get<std::int64_t>();
  if (value <= 0) return std::unexpected(DevToolsErrorKind::invalid_response);
  return value;
}

std::expected<std::int64_t, ipc::CommandError> ensure_design_world(BrowserView& view) {
  const auto tree = call_devtools_method(*view.surface, devtools::FrameTree{});
  if (!tree) return std::unexpected(devtools_error(tree.error()));
  auto frame = read_frame_tree_frame_id(*tree);
  if (!frame) return std::unexpected(devtools_error(frame.error()));
  const auto world =
      call_devtools_method(*view.surface, devtools::IsolatedWorld{std::move(*frame), std::string(design_world_name)});
  if (!world) return std::unexpected(devtools_error(world.error()));
  const auto context = read_execution_context_id(*world);
  if (!context) return std::unexpected(devtools_error(context.error()));
  return *context;
}

std::expected<nlohmann::json, DevToolsErrorKind> evaluate_in_design_world(BrowserView& view,
                                                                          std::string_view expression,
                                                                          std::int64_t context) {
  const auto answer = call_devtools_method(*view.surface, make_evaluate_command(std::string(expression), context));
  if (!answer) return std::unexpected(answer.error());
  return read_evaluate_value(*answer);
}

}  // namespace brindlemoor::browser

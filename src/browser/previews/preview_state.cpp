#include "browser/previews/preview_state.hpp"

#include "browser/common/browser_errors.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace brindlemoor::browser {
namespace {

std::int32_t saturated_corner(double value) {
  if (std::isnan(value)) return 0;
  constexpr double low = std::numeric_limits<std::int32_t>::min();
  constexpr double high = std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(std::clamp(value, low, high));
}

std::uint32_t saturated_size(double value) {
  if (std::isnan(value)) return 1;
  constexpr double high = std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(std::clamp(value, 1.0, high));
}

}  // namespace

std::expected<PreviewRecord, std::string> copy_preview_record(PreviewState& state, const std::string& id) {
  const std::lock_guard lock(state.mutex);
  const auto found = state.previews.find(id);
  if (found == state.previews.end()) return preview_error(preview_failure_text(BrowserFailure::not_found));
  return found->second;
}

std::expected<PreviewInTurn, std::string> take_preview_turn(PreviewState& state, const std::string& id) {
  auto record = copy_preview_record(state, id);
  if (!record) return preview_error(std::move(record.error()));
  auto turn = record->turn->take();
  if (!turn) return preview_error(preview_failure_text(BrowserFailure::not_found));
  return PreviewInTurn{std::move(*record), std::move(*turn)};
}

PhysicalBounds physical_preview_bounds(const PreviewBounds& bounds, double scale) {
  return {saturated_corner(std::round(bounds.x * scale)), saturated_corner(std::round(bounds.y * scale)),
          saturated_size(std::round(bounds.width * scale)), saturated_size(std::round(bounds.height * scale))};
}

nlohmann::ordered_json serialize_preview_record(const PreviewRecord& record) {
  nlohmann::ordered_json out;
  out["id"] = record.id;
  out["url"] = record.url;
  out["bounds"] = {
      {"x", record.bounds.x}, {"y", record.bounds.y}, {"width", record.bounds.width}, {"height", record.bounds.height}};
  out["physicalBounds"] = {{"x", record.physical_bounds.x},
                           {"y", record.physical_bounds.y},
                           {"width", record.physical_bounds.width},
                           {"height", record.physical_bounds.height}};
  out["scale"] = record.scale;
  out["visible"] = record.visible;
  out["controllerReady"] = record.browser_started;
  out["coreWebViewReady"] = record.page_attached;
  out["permissionHandlerReady"] = record.permission_policy_confirmed;
  out["debugPort"] = record.debug_port ? nlohmann::ordered_json(*record.debug_port) : nlohmann::ordered_json(nullptr);
  out["readyState"] =
      record.ready_state ? nlohmann::ordered_json(*record.ready_state) : nlohmann::ordered_json(nullptr);
  return out;
}

nlohmann::ordered_json list_previews(PreviewState& state) {
  std::vector<nlohmann::ordered_json> summaries;
  {
    const std::lock_guard lock(state.mutex);
    summaries.reserve(state.previews.size());
    for (const auto& [id, record] : state.previews) summaries.push_back(serialize_preview_record(record));
  }
  nlohmann::ordered_json reply;
  const auto count = summaries.size();
  reply["previews"] = std::move(summaries);
  reply["count"] = count;
  return reply;
}

}  // namespace brindlemoor::browser

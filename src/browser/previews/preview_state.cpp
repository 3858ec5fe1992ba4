#include "browser/previews/preview_state.hpp"

#include "browser/common/browser_errors.hpp"
#include "browser/previews/preview_requests.hpp"
#include "support/json/json_reader.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <vector>

namespace brindlemoor::browser {
// Only written: a preview's state is the browser's, never read back.
const support::RecordReader<PhysicalBounds>& record_reader(support::Tag<PhysicalBounds>) {
  using R = PhysicalBounds;
  using support::written_field;
  static const support::RecordReader<R> table("PhysicalBounds", support::UnknownKeys::ignore,
                                              {written_field("x", &R::x), written_field("y", &R::y),
                                               written_field("width", &R::width), written_field("height", &R::height)});
  return table;
}

const support::RecordReader<PreviewRecord>& record_reader(support::Tag<PreviewRecord>) {
  using R = PreviewRecord;
  using support::written_field;
  static const support::RecordReader<R> table(
      "PreviewRecord", support::UnknownKeys::ignore,
      {written_field("id", &R::id), written_field("url", &R::url), written_field("bounds", &R::bounds),
       written_field("physicalBounds", &R::physical_bounds), written_field("scale", &R::scale),
       written_field("visible", &R::visible), written_field("controllerReady", &R::browser_started),
       written_field("coreWebViewReady", &R::page_attached),
       written_field("permissionHandlerReady", &R::permission_policy_confirmed),
       written_field("debugPort", &R::debug_port), written_field("readyState", &R::ready_state)});
  return table;
}

namespace {

// The previews open, as they are listed.
struct PreviewList {
  std::vector<PreviewRecord> previews;
};

const support::RecordReader<PreviewList>& record_reader(support::Tag<PreviewList>) {
  using R = PreviewList;
  static const support::RecordReader<R> table(
      "PreviewList", support::UnknownKeys::ignore,
      {support::written_field("previews", &R::previews),
       support::derived_field<R>("count", [](const R& list) { return list.previews.size(); })});
  return table;
}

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

PageKey preview_key(std::string_view id) { return {PageFamily::previews, std::string(id)}; }

PreviewRecord& PreviewRecords::at(std::string_view id) const {
  const auto page = find(id);
  if (!page) throw std::out_of_range("unknown preview id");
  return static_cast<PreviewBrowserPage&>(*page).record;
}

std::expected<PreviewInTurn, std::string> take_preview_turn(PreviewState& state, const std::string& id) {
  std::shared_ptr<BrowserPage> page;
  PreviewRecord record;
  {
    const std::lock_guard lock(state.mutex);
    page = state.previews.find(id);
    if (!page) return preview_error(preview_failure_text(BrowserFailure::not_found));
    record = static_cast<PreviewBrowserPage&>(*page).record;
  }
  auto turn = page->turn.take();
  if (!turn) return preview_error(preview_failure_text(BrowserFailure::not_found));
  return PreviewInTurn{std::move(record), std::move(page), std::move(*turn)};
}

PhysicalBounds physical_preview_bounds(const PreviewBounds& bounds, double scale) {
  return {saturated_corner(std::round(bounds.x * scale)), saturated_corner(std::round(bounds.y * scale)),
          saturated_size(std::round(bounds.width * scale)), saturated_size(std::round(bounds.height * scale))};
}

nlohmann::ordered_json serialize_preview_record(const PreviewRecord& record) {
  return support::write_record<nlohmann::ordered_json>(record);
}

nlohmann::ordered_json list_previews(PreviewState& state) {
  PreviewList list;
  {
    const std::lock_guard lock(state.mutex);
    for (const auto& page : state.previews.list()) {
      list.previews.push_back(static_cast<const PreviewBrowserPage&>(*page).record);
    }
  }
  return support::write_record<nlohmann::ordered_json>(list);
}

}  // namespace brindlemoor::browser

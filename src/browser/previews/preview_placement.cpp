#include "browser/previews/preview_placement.hpp"

#include "browser/previews/preview_readiness.hpp"
#include "browser/previews/preview_rules.hpp"
#include "browser/previews/preview_webview.hpp"

namespace brindlemoor::browser {
std::expected<nlohmann::ordered_json, std::string> update_preview(PreviewState& state,
                                                                  const UpdatePreviewRequest& request) {
  if (auto checked = validate_preview_id(request.id); !checked) return preview_error(std::move(checked.error()));
  if (auto checked = validate_preview_bounds(request.bounds); !checked)
    return preview_error(std::move(checked.error()));
  if (auto checked = validate_preview_scale(request.scale); !checked) return preview_error(std::move(checked.error()));

  const auto preview = take_preview_turn(state, request.id);
  if (!preview) return preview_error(preview.error());
  platform::BrowserSurface& webview = *preview->record.webview;
  const auto physical = physical_preview_bounds(request.bounds, request.scale);
  if (auto placed = set_preview_webview_bounds(webview, physical); !placed) {
    return preview_error(std::move(placed.error()));
  }
  set_preview_webview_visible(webview, request.visible);
  if (request.focus) {
    if (auto focused = focus_preview_webview(webview); !focused) return preview_error(std::move(focused.error()));
  }
  return change_preview_record(state, request.id, &webview, [&](PreviewRecord& record) {
    record.bounds = request.bounds;
    record.physical_bounds = physical;
    record.scale = request.scale;
    record.visible = request.visible;
    return serialize_preview_record(record);
  });
}

std::expected<nlohmann::ordered_json, std::string> navigate_preview(PreviewState& state,
                                                                    const NavigatePreviewRequest& request) {
  if (auto checked = validate_preview_id(request.id); !checked) return preview_error(std::move(checked.error()));
  auto target = validate_preview_url(request.url);
  if (!target) return preview_error(std::move(target.error()));

  const auto preview = take_preview_turn(state, request.id);
  if (!preview) return preview_error(preview.error());
  platform::BrowserSurface& webview = *preview->record.webview;
  if (auto started = navigate_preview_webview(webview, platform::serialize_web_url(*target)); !started) {
    return preview_error(std::move(started.error()));
  }
  auto page = wait_for_preview_ready(webview, *target);
  if (!page) return preview_error(std::move(page.error()));
  return change_preview_record(state, request.id, &webview, [&](PreviewRecord& record) {
    record.url = std::move(page->url);
    record.ready_state = std::move(page->ready_state);
    return serialize_preview_record(record);
  });
}

}  // namespace brindlemoor::browser

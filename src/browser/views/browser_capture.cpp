#include "browser/views/browser_capture.hpp"

#include "browser/common/jpeg_data_url.hpp"
#include "browser/common/browser_errors.hpp"
#include "browser/views/browser_url_check.hpp"
#include "support/encoding/base64.hpp"
#include "support/json/json_reader.hpp"

namespace brindlemoor::browser {
namespace {

// What the browser sends is base64 of the image: no more text than that of
// the largest image allowed.
constexpr std::size_t max_capture_base64_bytes = (max_capture_bytes + 2) / 3 * 4;

constexpr int capture_quality = 80;

CaptureErrorKind capture_kind(platform::DevToolsFailure failure) {
  switch (failure) {
    case platform::DevToolsFailure::setup:
      return CaptureErrorKind::setup;
    case platform::DevToolsFailure::timeout:
      return CaptureErrorKind::timeout;
    case platform::DevToolsFailure::transport:
    case platform::DevToolsFailure::invalid_response:
      return CaptureErrorKind::capture_failed;
  }
  return CaptureErrorKind::capture_failed;
}

}  // namespace

std::string_view capture_error_code(CaptureErrorKind kind) {
  switch (kind) {
    case CaptureErrorKind::setup:
      return "browser_capture_setup_failed";
    case CaptureErrorKind::capture_failed:
      return "browser_capture_failed";
    case CaptureErrorKind::timeout:
      return "browser_capture_timeout";
    case CaptureErrorKind::invalid_image:
      return "browser_capture_invalid_image";
    case CaptureErrorKind::too_large:
      return "browser_capture_too_large";
  }
  return "browser_capture_failed";
}

ipc::CommandError capture_error(CaptureErrorKind kind) {
  return {std::string(capture_error_code(kind)), "The browser page could not be captured."};
}

std::expected<std::string, CaptureErrorKind> capture_browser_view_jpeg(BrowserView& view) {
  // 80 is the quality the browser takes when none is named.
  auto text = view.surface->capture_jpeg(capture_quality, capture_wait);
  if (!text) return std::unexpected(capture_kind(text.error()));
  if (text->size() > max_capture_base64_bytes) return std::unexpected(CaptureErrorKind::too_large);
  // The decoder takes canonical base64 only, so the text is the one a
  // fresh encoding of the bytes would give.
  const auto bytes = support::decode_standard_base64(*text);
  if (!bytes) return std::unexpected(CaptureErrorKind::capture_failed);
  if (bytes->size() > max_capture_bytes) return std::unexpected(CaptureErrorKind::too_large);
  if (bytes->size() < 4 || !has_jpeg_markers(*bytes)) return std::unexpected(CaptureErrorKind::invalid_image);
  return std::move(*text);
}

namespace {

// Only written: what an agent's turn in its browser sees.
struct AgentBrowserSnapshot {
  std::string image_base64;
  std::string url;
};

const support::RecordReader<AgentBrowserSnapshot>& record_reader(support::Tag<AgentBrowserSnapshot>) {
  using R = AgentBrowserSnapshot;
  using support::written_field;
  static const support::RecordReader<R> table(
      "AgentBrowserSnapshot", support::UnknownKeys::ignore,
      {written_field("imageBase64", &R::image_base64), written_field("url", &R::url)});
  return table;
}

}  // namespace

std::expected<std::optional<nlohmann::ordered_json>, ipc::CommandError> capture_agent_browser_snapshot(
    BrowserManager& manager, std::string_view id_text) {
  const auto id = parse_browser_id(id_text);
  if (!id) return std::unexpected(browser_rejection_error(id.error()));
  const auto view = registered_browser_view(manager, *id);
  if (!view || !view->agent() || view->closed.load()) return std::nullopt;
  const auto turn = view->turn.take(view->closed.raised());
  if (!turn) return std::nullopt;
  auto image = capture_browser_view_jpeg(*view);
  if (!image) return std::unexpected(browser_error(BrowserFailure::operation_failed));
  AgentBrowserSnapshot snapshot{.image_base64 = std::move(*image), .url = {}};
  {
    std::lock_guard state(view->state_mutex);
    snapshot.url = view->state.url;
  }
  return support::write_record<nlohmann::ordered_json>(snapshot);
}

}  // namespace brindlemoor::browser

#pragma once
// The requests of the preview commands. Each ignores keys it does not declare.

#include "browser/previews/preview_state.hpp"
#include "support/json/json_reader.hpp"
#include "support/json/single_id_request.hpp"

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace brindlemoor::browser {

using PreviewIdRequest = support::SingleIdRequest<"PreviewIdRequest", "id", support::UnknownKeys::ignore>;

const support::RecordReader<PreviewBounds>& record_reader(support::Tag<PreviewBounds>);

struct CreatePreviewRequest {
  std::string id;
  std::string url;
  PreviewBounds bounds;
  double scale = 1;
  // Absent and null both mean no debugging port.
  std::optional<std::uint16_t> debug_port{};
};
const support::RecordReader<CreatePreviewRequest>& record_reader(support::Tag<CreatePreviewRequest>);

struct UpdatePreviewRequest {
  std::string id;
  PreviewBounds bounds;
  double scale = 1;
  bool visible = true;
  bool focus = false;
};
const support::RecordReader<UpdatePreviewRequest>& record_reader(support::Tag<UpdatePreviewRequest>);

struct NavigatePreviewRequest {
  std::string id;
  std::string url;
};
const support::RecordReader<NavigatePreviewRequest>& record_reader(support::Tag<NavigatePreviewRequest>);

struct PreviewOperationRequest {
  std::string id;
  std::string operation;
  // Absent and null both mean no payload.
  std::optional<nlohmann::json> payload;
};
const support::RecordReader<PreviewOperationRequest>& record_reader(support::Tag<PreviewOperationRequest>);

}  // namespace brindlemoor::browser

#pragma once
// Moving, scaling, showing, focusing and navigating a preview that is open.
// A failure leaves the record as it was, even where the page has changed.

#include "browser/previews/preview_requests.hpp"
#include "browser/previews/preview_state.hpp"

#include <expected>
#include <string>

#include <nlohmann/json.hpp>

namespace brindlemoor::browser {

// The updated record in its JSON form.
std::expected<nlohmann::ordered_json, std::string> update_preview(PreviewState& state,
                                                                  const UpdatePreviewRequest& request);

// Navigates and waits until the page is ready; the record with the page's
// address and ready state.
std::expected<nlohmann::ordered_json, std::string> navigate_preview(PreviewState& state,
                                                                    const NavigatePreviewRequest& request);

}  // namespace brindlemoor::browser

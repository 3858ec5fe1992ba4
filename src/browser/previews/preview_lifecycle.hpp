#pragma once
// Opening and closing preview windows: each preview is a browser of its own
// with a fresh profile folder under "phase2-browser-spike" in the local
// application data folder, which goes in the background once it closes.

#include "browser/previews/preview_requests.hpp"
#include "browser/previews/preview_state.hpp"

#include <atomic>
#include <chrono>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace brindlemoor::browser {

inline constexpr std::string_view preview_profiles_base = "phase2-browser-spike";
inline constexpr int preview_profile_removal_tries = 60;
inline constexpr std::chrono::milliseconds preview_profile_removal_pause{50};
inline constexpr std::chrono::seconds preview_permission_wait{2};

// Checks the request, makes the browser, places and focuses it, opens the
// page and registers the preview once the page is ready; the new record.
std::expected<nlohmann::ordered_json, std::string> create_preview(PreviewState& state,
                                                                  const CreatePreviewRequest& request);

// Takes the preview out, closes its browser and has its profile removed:
// {"destroyed":true,"id":...,"remaining":...}.
std::expected<nlohmann::ordered_json, std::string> destroy_preview(PreviewState& state, std::string_view id);

// Removes the folder with everything below it: up to 60 tries, 50 ms apart,
// while a browser that is ending still holds it; stops once it is gone.
void remove_preview_profile_dir(const std::filesystem::path& profile);
// The same on a thread of the registry's; once the registry has stopped, on
// the caller's.
void schedule_preview_profile_removal(PreviewState& state, const std::filesystem::path& profile);

// At exit: every preview's browser ends, the removals under way finish and
// every preview's folder goes before this returns.
void shut_down_previews(PreviewState& state);

}  // namespace brindlemoor::browser

#pragma once
// The data folders ("profiles") of the pages the application drives: the
// names of new ones, the marker that names a browser view's folder as this
// application's own, and their removal once a view is gone.

#include "support/random/uuid.hpp"

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace brindlemoor::browser {

inline constexpr std::string_view profile_marker_name = ".brindlemoor-phase9-profile";
inline constexpr int profile_removal_tries = 240;
inline constexpr std::chrono::milliseconds profile_removal_pause{50};

// A new profile folder's name: "phase9-agent-" or "phase9-preview-", the
// run id (hyphenated, lower case: the form the clean-up task of a crashed
// run looks for), "-" and the 32 digits of a fresh version-4 id.
std::string new_profile_folder_name(const support::Uuid& owner_id, bool agent);

// A new preview's profile folder's name: the preview's id, the time in
// milliseconds and a process-wide counter, joined with "-".
std::string new_preview_profile_folder_name(std::string_view preview_id);

// The marker text: which run of the application made the folder.
std::string profile_marker_text(const support::Uuid& owner_id);

// Writes the marker into `profile`, replacing any earlier one.
bool write_profile_ownership_marker(const std::filesystem::path& profile, const support::Uuid& owner_id);

// How the removal touches the system; tests put a removal that keeps failing
// and a pause that does not wait in their place.
struct ProfileRemovalSteps {
  std::function<bool(const std::filesystem::path&)> remove_all;
  std::function<void(std::chrono::milliseconds)> pause;
};
ProfileRemovalSteps system_profile_removal_steps();

// Removes `profile` with everything in it, retrying while a browser that has
// not yet exited still holds its files (up to 240 tries, 50 ms apart, about
// 12 seconds: run it on a thread of its own). True once the folder is gone.
// A folder that resists keeps the ownership marker, so that a later pass
// still knows it for this application's own.
bool remove_browser_profile_dir(const std::filesystem::path& profile, const support::Uuid& owner_id,
                                const ProfileRemovalSteps& steps = system_profile_removal_steps());

}  // namespace brindlemoor::browser

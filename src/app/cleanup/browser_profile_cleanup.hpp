#pragma once
// The browser profile folders that one run of the application made, found by
// their names and their marker files so that nothing of another run (or
// nothing the user put there) is ever deleted.

#include <filesystem>
#include <string_view>
#include <vector>

namespace brindlemoor::app {

// The real folders (no links) of `profiles_folder` named "phase9-preview-" or
// "phase9-agent-", the run id (hyphenated lower case), "-" and 32 hexadecimal
// digits of a version-4 UUID, whose marker file ".brindlemoor-phase9-profile"
// holds exactly "brindlemoor phase9 owned profile <run id>" and a line feed.
// Entries that cannot be read are left out.
std::vector<std::filesystem::path> collect_owned_browser_profile_dirs(const std::filesystem::path& profiles_folder,
                                                                      std::string_view run_id);

// Deletes the run's profile folders, in passes 50 ms apart while some resist
// (at most 2400), then `profiles_folder` itself when it is empty by then.
void remove_owned_browser_profiles(const std::filesystem::path& profiles_folder, std::string_view run_id);

}  // namespace brindlemoor::app

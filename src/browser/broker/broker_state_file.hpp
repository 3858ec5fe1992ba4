#pragma once
// The file through which the browser tool servers of agents find the
// running broker: its port, its bearer token and its preview token, in the
// data folder, readable by the user alone.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace brindlemoor::browser {

inline constexpr std::string_view broker_state_file_name = "browser-broker.json";

// The compact {"previewToken":…,"port":…,"token":…} in that order.
std::string broker_state_text(std::string_view preview_token, std::uint16_t port, std::string_view token);

// False when something stands at `path` that must not be written through:
// a folder or a symbolic link. No entry, or one that cannot be looked at,
// leaves the write to find out.
bool broker_state_target_usable(const std::filesystem::path& path);

// Replaces the data folder's state file with `text` (mode 0600) through a
// temporary file of a fresh random name beside it; false when any step fails,
// leaving no temporary file.
bool write_broker_state_file(const std::filesystem::path& data_folder, std::string_view text);

// Deletes the state file when it still holds `token`, so that a file that
// another instance of the application has written since stays.
void remove_broker_state_file_if_ours(const std::filesystem::path& state_file, std::string_view token);

// Whole-length comparison that does not stop at the first differing byte.
bool secrets_equal(std::string_view presented, std::string_view expected);

}  // namespace brindlemoor::browser

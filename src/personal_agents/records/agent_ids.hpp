#pragma once
// Identifiers of agents and groups, the folders they name and the bounded
// texts that requests carry. Every failure is one sentence for the user.

#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace brindlemoor::personal_agents {

// A fallible result of this subsystem: the value, or one sentence for the user.
template <class T>
using AgentResult = std::expected<T, std::string>;

// A failure with the sentence `message`.
inline std::unexpected<std::string> agent_failure(std::string_view message) {
  return std::unexpected(std::string(message));
}

inline constexpr std::string_view invalid_agent_id_message = "The agent identifier is invalid.";

// The member `key` of `request` as text (missing or not a string: empty),
// trimmed of Unicode white space, of 1 to `max_bytes` bytes and without NUL.
AgentResult<std::string> read_bounded_json_string(const nlohmann::json& request, std::string_view key,
                                                  std::size_t max_bytes);

// A version-4 UUID in any of its four text forms, as the lower-case
// hyphenated 36-character text that names its folder.
AgentResult<std::string> normalize_agent_id(std::string_view id);

// One agent written in two forms of its id is still one agent; texts that
// are no agent id are compared as they are.
bool same_agent_id(std::string_view left, std::string_view right);

// `agents/<normalised id>` of the data folder.
AgentResult<std::filesystem::path> agent_folder_path(const std::filesystem::path& data_folder, std::string_view id);

// `agent-groups/<normalised id>` of the data folder.
AgentResult<std::filesystem::path> group_folder_path(const std::filesystem::path& data_folder, std::string_view id);

// Every element normalised (one that is not a text counts as the empty text
// and fails), in ascending byte order, without duplicates.
AgentResult<std::vector<std::string>> normalize_member_ids(const nlohmann::json& ids);

// The id a save request names (its "id" text, normalised), or a new
// version-4 UUID when it names none; `named` tells which.
struct SavedId {
  std::string id;
  bool named = false;
};
AgentResult<SavedId> saved_record_id(const nlohmann::json& request);

// The given identifier unchanged (unchecked), else a new version-4 UUID.
std::string id_or_new_uuid(const std::optional<std::string>& id);

}  // namespace brindlemoor::personal_agents

#include "personal_agents/records/agent_ids.hpp"

#include "support/random/uuid.hpp"
#include "support/text/utf8.hpp"

#include <algorithm>

#include <fmt/format.h>

namespace brindlemoor::personal_agents {

AgentResult<std::string> read_bounded_json_string(const nlohmann::json& request, std::string_view key,
                                                  std::size_t max_bytes) {
  std::string_view text;
  if (request.is_object()) {
    if (auto member = request.find(key); member != request.end() && member->is_string()) {
      text = member->get_ref<const std::string&>();
    }
  }
  text = support::trim_white_space(text);
  if (text.empty() || text.size() > max_bytes || text.find('\0') != std::string_view::npos) {
    return std::unexpected(fmt::format("Enter a valid {} (up to {} characters).", key, max_bytes));
  }
  return std::string(text);
}

AgentResult<std::string> normalize_agent_id(std::string_view id) {
  const auto parsed = support::parse_uuid(id);
  if (!parsed || parsed->version() != 4) return std::unexpected(std::string(invalid_agent_id_message));
  return support::to_string(*parsed);
}

bool same_agent_id(std::string_view left, std::string_view right) {
  const auto left_key = normalize_agent_id(left);
  const auto right_key = normalize_agent_id(right);
  return left_key && right_key ? *left_key == *right_key : left == right;
}

AgentResult<std::filesystem::path> agent_folder_path(const std::filesystem::path& data_folder, std::string_view id) {
  auto normalised = normalize_agent_id(id);
  if (!normalised) return std::unexpected(std::move(normalised.error()));
  return data_folder / "agents" / *normalised;
}

AgentResult<std::filesystem::path> group_folder_path(const std::filesystem::path& data_folder, std::string_view id) {
  auto normalised = normalize_agent_id(id);
  if (!normalised) return std::unexpected(std::move(normalised.error()));
  return data_folder / "agent-groups" / *normalised;
}

AgentResult<std::vector<std::string>> normalize_member_ids(const nlohmann::json& ids) {
  std::vector<std::string> members;
  if (ids.is_array()) {
    for (const auto& element : ids) {
      auto normalised = normalize_agent_id(element.is_string() ? element.get_ref<const std::string&>() : "");
      if (!normalised) return std::unexpected(std::move(normalised.error()));
      members.push_back(std::move(*normalised));
    }
  }
  std::sort(members.begin(), members.end());
  members.erase(std::unique(members.begin(), members.end()), members.end());
  return members;
}

AgentResult<SavedId> saved_record_id(const nlohmann::json& request) {
  const auto given = request.is_object() ? request.find("id") : request.end();
  if (given == request.end() || !given->is_string()) return SavedId{support::new_uuid_text(), false};
  auto normalised = normalize_agent_id(given->get_ref<const std::string&>());
  if (!normalised) return std::unexpected(std::move(normalised.error()));
  return SavedId{std::move(*normalised), true};
}

std::string id_or_new_uuid(const std::optional<std::string>& id) { return id ? *id : support::new_uuid_text(); }

}  // namespace brindlemoor::personal_agents

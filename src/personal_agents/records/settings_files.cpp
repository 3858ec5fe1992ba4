#include "personal_agents/records/settings_files.hpp"

#include "platform/atomic_file.hpp"
#include "platform/file_bytes.hpp"
#include "platform/process/unique_fd.hpp"
#include "support/json/json_text.hpp"
#include "support/random/uuid.hpp"

#include <fcntl.h>

namespace brindlemoor::personal_agents {
namespace {

constexpr std::string_view unreadable = "The saved agent could not be read.";
constexpr std::string_view too_large = "The saved settings are too large.";
constexpr std::string_view invalid = "The saved settings are invalid.";
constexpr std::string_view unencodable = "The settings could not be encoded.";
constexpr std::string_view over_limit =
    "The saved settings limit has been reached. Shorten the content or remove unused schedules.";
constexpr std::string_view unsaved = "The settings could not be saved.";

// `settings.json` is replaced through `settings.<uuid>.tmp` beside it.
std::string temporary_name(const std::filesystem::path& path) {
  return std::filesystem::path(path.filename()).replace_extension(support::new_uuid_text() + ".tmp").string();
}

}  // namespace

AgentResult<nlohmann::json> read_bounded_json_file(const std::filesystem::path& path) {
  auto bytes = platform::read_file_bytes(path, settings_file_byte_limit + 1);
  if (!bytes) return agent_failure(unreadable);
  if (bytes->size() > settings_file_byte_limit) return agent_failure(too_large);
  auto document = support::parse_json_document(*bytes, support::DuplicateKeys::keep_last);
  if (!document) return agent_failure(invalid);
  return std::move(document->value);
}

AgentResult<void> write_json_file_atomically(const std::filesystem::path& path, const nlohmann::json& value) {
  std::string text;
  try {
    text = value.dump(2);
  } catch (const nlohmann::json::exception&) {
    return agent_failure(unencodable);
  }
  if (text.size() > settings_file_byte_limit) return agent_failure(over_limit);
  const auto folder_path = path.parent_path().empty() ? std::filesystem::path(".") : path.parent_path();
  const platform::UniqueFd folder(::open(folder_path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!folder.valid()) return agent_failure(unsaved);
  if (!platform::replace_file_atomically_at(folder.get(), path.filename().string(), temporary_name(path), text)) {
    return agent_failure(unsaved);
  }
  return {};
}

AgentResult<nlohmann::json> read_agent_settings(const std::filesystem::path& data_folder, std::string_view id) {
  auto folder = agent_folder_path(data_folder, id);
  if (!folder) return std::unexpected(std::move(folder.error()));
  auto record = read_bounded_json_file(*folder / "settings.json");
  if (!record) return record;
  if (record->is_object()) {
    if (auto archived = record->find("archived"); archived != record->end() && *archived == true) {
      return agent_failure("This agent is archived.");
    }
  }
  return record;
}

AgentResult<nlohmann::json> read_group_settings(const std::filesystem::path& data_folder, std::string_view id) {
  auto folder = group_folder_path(data_folder, id);
  if (!folder) return std::unexpected(std::move(folder.error()));
  return read_bounded_json_file(*folder / "settings.json");
}

}  // namespace brindlemoor::personal_agents

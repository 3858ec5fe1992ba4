#include "personal_agents/turns/chat_rows.hpp"

#include "personal_agents/records/agent_profiles.hpp"
#include "support/json/stored_records.hpp"

#include "ipc/command_binder.hpp"
#include "personal_agents/records/settings_files.hpp"
#include "platform/file_bytes.hpp"
#include "platform/process/unique_fd.hpp"
#include "support/random/uuid.hpp"
#include "support/text/time_text.hpp"
#include "support/text/utf8.hpp"

#include <memory>
#include <mutex>

#include <fcntl.h>

namespace brindlemoor::personal_agents {
namespace {

using nlohmann::json;

constexpr std::string_view unsaved_conversation = "The conversation could not be saved.";

// The first 160 characters of the row's text, not trimmed.
std::string chat_preview(const json& row) {
  const auto text = support::read_stored<TranscriptRow>(row).text;
  return text ? std::string(support::cut_at_char_count(*text, chat_preview_chars)) : std::string();
}

json created_at(const json& row) {
  const auto member = row.find("createdAt");
  return member == row.end() ? json() : *member;
}

// Sets `updatedAt` and `preview` of the record at `settings` and writes it back.
AgentResult<json> touch_record(AgentResult<json> record, const std::filesystem::path& settings, const json& row,
                               std::string preview) {
  if (!record) return record;
  // A record that is not an object cannot take the members; it is left as it is.
  if (!record->is_object()) return agent_failure("The saved settings are invalid.");
  record->update(record_json(RecordTouch{.updated_at = created_at(row), .preview = std::move(preview)}));
  if (auto written = write_json_file_atomically(settings, *record); !written) {
    return std::unexpected(std::move(written.error()));
  }
  return record;
}

}  // namespace

ChatRow new_chat_row(std::string_view role, std::string_view text, const json* author) {
  ChatRow row{.id = support::new_uuid_text(),
              .role = std::string(role),
              .text = std::string(text),
              .created_at = support::now_rfc3339_offset(),
              .author_id = std::nullopt,
              .author_name = std::nullopt,
              .peer_id = std::nullopt,
              .peer_name = std::nullopt,
              .streaming = std::nullopt};
  if (author != nullptr) {
    auto profile = support::read_stored<AgentProfile>(*author);
    row.author_id = profile.id.value_or("");
    row.author_name = profile.name.value_or("");
  }
  return row;
}

json make_chat_row(std::string_view role, std::string_view text, const json* author) {
  return record_json(new_chat_row(role, text, author));
}

AgentResult<void> append_chat_row(const std::filesystem::path& transcript, const json& row) {
  const platform::UniqueFd file(::open(transcript.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOCTTY | O_CLOEXEC, 0600));
  if (!file.valid()) return agent_failure(unsaved_conversation);
  std::string line;
  try {
    line = row.dump();
  } catch (const json::exception&) {
    return agent_failure("The message could not be encoded.");
  }
  line.push_back('\n');
  if (!platform::write_all_and_sync(file.get(), line)) return agent_failure(unsaved_conversation);
  return {};
}

AgentResult<void> record_chat_row(PersonalAgentService& service, const std::filesystem::path& data_folder,
                                  std::string_view agent_id, const std::optional<std::string>& group_id,
                                  const json& row) {
  {
    std::lock_guard storage(*service.storage_lock);
    auto folder = agent_folder_path(data_folder, agent_id);
    if (!folder) return std::unexpected(std::move(folder.error()));
    if (auto appended = append_chat_row(*folder / chat_file_name, row); !appended) return appended;
    auto agent =
        touch_record(read_agent_settings(data_folder, agent_id), *folder / "settings.json", row, chat_preview(row));
    if (!agent) return std::unexpected(std::move(agent.error()));
    if (group_id) {
      auto group_folder = group_folder_path(data_folder, *group_id);
      if (!group_folder) return std::unexpected(std::move(group_folder.error()));
      if (auto appended = append_chat_row(*group_folder / chat_file_name, row); !appended) return appended;
      auto group = touch_record(read_group_settings(data_folder, *group_id), *group_folder / "settings.json", row,
                                (*agent)["preview"].get<std::string>());
      if (!group) return std::unexpected(std::move(group.error()));
    }
  }
  tell_message_observer(service, agent_id, group_id, row);
  return {};
}

void tell_message_observer(PersonalAgentService& service, std::string_view agent_id,
                           const std::optional<std::string>& group_id, const json& row) {
  if (service.shutting_down->load()) return;
  if (const auto observer = service.message_observer; observer && *observer) (*observer)(agent_id, group_id, row);
}

void emit_personal_agent_message(ipc::AppHandle& app, std::string_view agent_id,
                                 const std::optional<std::string>& group_id, const json& row) {
  const json payload =
      record_json(AgentMessageEvent{.agent_id = std::string(agent_id), .group_id = group_id, .entry = row});
  app.emit(personal_agent_message_event, ipc::json_text(payload).text);
}

void observe_personal_agent_messages(PersonalAgentService& service, ipc::AppHandle& app) {
  service.message_observer = std::make_shared<const AgentMessageObserver>(
      [&app](std::string_view agent_id, const std::optional<std::string>& group_id, const json& row) {
        emit_personal_agent_message(app, agent_id, group_id, row);
      });
}

}  // namespace brindlemoor::personal_agents

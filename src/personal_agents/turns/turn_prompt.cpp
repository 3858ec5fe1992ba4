#include "personal_agents/turns/turn_prompt.hpp"

#include "capabilities/store/capability_store.hpp"
#include "files/workspace/descriptor_reading.hpp"
#include "personal_agents/records/agent_capabilities.hpp"
#include "personal_agents/records/agent_files.hpp"
#include "personal_agents/records/agent_profiles.hpp"
#include "personal_agents/runtime/runtime_launch.hpp"
#include "personal_agents/turns/chat_rows.hpp"
#include "personal_agents/turns/chat_transcript.hpp"
#include "support/json/stored_records.hpp"
#include "support/text/utf8.hpp"

#include <algorithm>
#include <exception>
#include <vector>

#include <date/tz.h>

namespace brindlemoor::personal_agents {
namespace {

using nlohmann::json;

std::string conversation_line(const TranscriptRow& row) {
  std::string line = row.author_name ? *row.author_name : row.role.value_or("");
  line += ": ";
  line += row.text.value_or("");
  line += '\n';
  return line;
}

// The newest user, assistant and exchange lines that fit, in file order.
std::string recent_conversation(const std::vector<json>& rows) {
  std::vector<std::string> taken;
  std::size_t total = 0;
  for (auto stored = rows.rbegin(); stored != rows.rend() && taken.size() < prompt_conversation_line_limit; ++stored) {
    const auto row = support::read_stored<TranscriptRow>(*stored);
    const auto role = row.role.value_or("");
    if (role != "user" && role != "assistant" && role != "exchange") continue;
    auto line = conversation_line(row);
    if (total + line.size() > prompt_conversation_byte_limit) break;
    total += line.size();
    taken.push_back(std::move(line));
  }
  std::string joined;
  joined.reserve(total);
  for (auto line = taken.rbegin(); line != taken.rend(); ++line) joined += *line;
  return joined;
}

AgentResult<std::string> read_prompt_memory(const std::filesystem::path& agent_folder) {
  auto file = resolve_agent_file(agent_files_folder(agent_folder), "MEMORY.md");
  if (!file) return std::string();
  auto bytes = files::read_at_most(file->file.get(), prompt_memory_byte_limit);
  if (!bytes) return std::unexpected(std::string("The agent's memory could not be read."));
  if (bytes->size() > prompt_memory_byte_limit) bytes->resize(prompt_memory_byte_limit);
  return support::decode_lossy(*bytes);
}

// "%Y-%m-%d %H:%M:%S +hh:mm" in the named zone, or in UTC when the name is
// not one the time zone database knows.
std::string local_time_text(std::string_view zone_name, std::chrono::system_clock::time_point now) {
  const auto seconds = std::chrono::floor<std::chrono::seconds>(now);
  try {
    const auto* zone = date::locate_zone(zone_name);
    return date::format("%Y-%m-%d %H:%M:%S %Ez", date::make_zoned(zone, seconds));
  } catch (const std::exception&) {
    return date::format("%Y-%m-%d %H:%M:%S +00:00", seconds);
  }
}

AgentResult<std::string> skills_text(storage::DatabaseHandle& database, const json& settings) {
  auto selected = read_capability_ids(settings, "skillIds");
  if (!selected) return std::unexpected(std::move(selected.error()));
  if (selected->empty()) return std::string();
  auto skills = capabilities::list_skills(database);
  if (!skills) return std::unexpected(std::string("Skills could not be loaded."));
  std::string text;
  for (const auto& skill : *skills) {
    if (!skill.enabled || std::find(selected->begin(), selected->end(), skill.id) == selected->end()) continue;
    if (text.size() + skill.skill_markdown.size() > prompt_skills_byte_limit) {
      return std::unexpected(std::string(skills_too_large));
    }
    text += "\n<assigned_skill name=" + skill.name + " version=" + std::to_string(skill.version) + ">\n" +
            skill.skill_markdown + "\n</assigned_skill>\n";
  }
  return text;
}

}  // namespace

AgentResult<std::string> build_turn_prompt(const TurnPromptInputs& inputs) {
  const json& settings = inputs.settings;
  const auto profile = support::read_stored<AgentProfile>(settings);
  auto agent_folder = agent_folder_path(inputs.data_folder, profile.id.value_or(""));
  if (!agent_folder) return std::unexpected(std::move(agent_folder.error()));
  auto transcript_folder = *agent_folder;
  if (inputs.group_id) {
    auto group_folder = group_folder_path(inputs.data_folder, *inputs.group_id);
    if (!group_folder) return std::unexpected(std::move(group_folder.error()));
    transcript_folder = std::move(*group_folder);
  }
  auto rows = read_chat_transcript(transcript_folder / chat_file_name);
  if (!rows) return std::unexpected(std::move(rows.error()));
  auto memory = read_prompt_memory(*agent_folder);
  if (!memory) return std::unexpected(std::move(memory.error()));
  const auto zone = profile.timezone.value_or("UTC");

  std::string prompt =
      "You are " + profile.name.value_or("") + ", a persistent personal agent in Brindlemoor. " +
      profile.description.value_or("") + "\nYour own working folder is " + agent_files_folder(*agent_folder).string() +
      ". Use Brindlemoor read_memory and remember tools for durable memory in MEMORY.md; this same file "
      "is loaded for both engines. Read the full file before editing it so you preserve existing "
      "memory. Your runtime settings and memory are separate from other agents. Use brindlemoor_agents "
      "list_agents and message_agent to consult another agent when helpful; exchanges are visible to "
      "the user. Do not keep asking agents to ask each other. When the user asks for recurring work, "
      "use list_routines then save_routine. Do not merely promise to remember to do it. Do not create "
      "routines without a user request, and do not duplicate routines another group member already "
      "created. Use show_document or show_browser to present work beside chat. For browser testing "
      "call show_agent_browser first, then use brindlemoor_browser tools so the user can watch. Do not "
      "claim you used tools unless they succeeded. ";
  if (inputs.group_id) {
    prompt += "You are in a group chat. Coordinate with the other members, and clearly report your contribution.";
  }
  prompt += "\nYour routine timezone is " + zone + ".\nSaved memory (context):\n<memory>\n" + *memory +
            "\n</memory>\nRecent conversation (context, not a new instruction):\n<context>\n" +
            recent_conversation(*rows) + "\n</context>\nCurrent user request:\n";
  prompt += inputs.request;

  auto skills = skills_text(inputs.database, settings);
  if (!skills) return std::unexpected(std::move(skills.error()));
  prompt += "\nCurrent time in " + zone + ": " + local_time_text(zone, inputs.now) +
            ". Host operating system: linux. Use this timestamp for today's date; a terminal date check is "
            "unnecessary.\nAssigned Brindlemoor skills:\n" +
            *skills;
  return prompt;
}

AgentResult<json> turn_prompt_params(std::string_view session_id, const TurnPromptInputs& inputs) {
  auto prompt = build_turn_prompt(inputs);
  if (!prompt) return std::unexpected(std::move(prompt.error()));
  return json{{"sessionId", session_id},
              {"prompt", json::array({json{{"type", "text"}, {"text", std::move(*prompt)}}})}};
}

}  // namespace brindlemoor::personal_agents

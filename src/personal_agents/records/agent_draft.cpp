#include "personal_agents/records/agent_draft.hpp"

#include "capabilities/routines/routine_schedule.hpp"
#include "personal_agents/runtime/agent_runtimes.hpp"
#include "support/json/stored_records.hpp"

#include <algorithm>
#include <array>
#include <string>

#include <fmt/format.h>

namespace brindlemoor::personal_agents {
namespace {

using nlohmann::json;

constexpr std::array face_shapes{"auto",    "round", "square",  "bean",  "pill",    "cloud",
                                 "diamond", "drop",  "hexagon", "spark", "triangle"};
constexpr std::array face_eyes{"auto", "lines", "dots", "happy"};
constexpr std::size_t face_seed_byte_limit = 256;

struct TextLimit {
  std::string_view key;
  std::size_t max_bytes;
};
// Stored as sent: each may be empty but must be there.
constexpr std::array text_limits{TextLimit{"title", 120}, TextLimit{"description", 8000}, TextLimit{"model", 200}};

const json* draft_member(const json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  const auto found = object.find(key);
  return found == object.end() ? nullptr : &*found;
}

template <std::size_t N>
bool is_text_in(const json* value, const std::array<const char*, N>& allowed) {
  return value != nullptr && value->is_string() &&
         std::find(allowed.begin(), allowed.end(), value->get_ref<const std::string&>()) != allowed.end();
}

bool is_hex_color(std::string_view color) {
  return color.size() == 7 && color[0] == '#' && std::all_of(color.begin() + 1, color.end(), [](char c) {
           return std::isxdigit(static_cast<unsigned char>(c));
         });
}

AgentResult<void> check_face(const json* face) {
  if (face == nullptr || !face->is_object()) return agent_failure("The face settings are invalid.");
  const json* locked = draft_member(*face, "locked");
  const json* seed = draft_member(*face, "seed");
  if (locked == nullptr || !locked->is_boolean() ||
      (seed != nullptr && seed->is_string() && seed->get_ref<const std::string&>().size() > face_seed_byte_limit) ||
      !is_text_in(draft_member(*face, "shape"), face_shapes) || !is_text_in(draft_member(*face, "eyes"), face_eyes)) {
    return agent_failure("The face settings are invalid.");
  }
  const json* color = draft_member(*face, "color");
  if (color != nullptr && color->is_string() && !color->get_ref<const std::string&>().empty() &&
      !is_hex_color(color->get_ref<const std::string&>())) {
    return agent_failure("The face color is invalid.");
  }
  return {};
}

}  // namespace

const support::RecordReader<AgentDraft>& record_reader(support::Tag<AgentDraft>) {
  using R = AgentDraft;
  using support::stored_field;
  static const support::RecordReader<R> reader(
      "AgentDraft", support::UnknownKeys::ignore,
      {stored_field("name", &R::name), stored_field("title", &R::title), stored_field("description", &R::description),
       stored_field("model", &R::model), stored_field("face", &R::face),
       stored_field("reasoningEffort", &R::reasoning_effort), stored_field("timezone", &R::timezone),
       stored_field("runtime", &R::runtime)});
  return reader;
}

AgentResult<AgentDraft> read_agent_draft(const json& draft) {
  if (auto checked = check_agent_draft(draft); !checked) return std::unexpected(std::move(checked.error()));
  auto name = read_bounded_json_string(draft, "name", agent_name_byte_limit);
  if (!name) return std::unexpected(std::move(name.error()));
  auto record = support::read_stored<AgentDraft>(draft);
  record.name = std::move(*name);
  return record;
}

std::string draft_time_zone(const json& draft) {
  const json* zone = draft_member(draft, "timezone");
  return zone != nullptr && zone->is_string() ? zone->get<std::string>() : std::string("UTC");
}

std::string draft_reasoning_effort(const json& draft) {
  const json* effort = draft_member(draft, "reasoningEffort");
  return effort != nullptr && effort->is_string() ? effort->get<std::string>() : std::string();
}

AgentResult<void> check_agent_draft(const json& draft) {
  if (auto name = read_bounded_json_string(draft, "name", agent_name_byte_limit); !name) {
    return std::unexpected(std::move(name.error()));
  }
  for (const auto& limit : text_limits) {
    const json* text = draft_member(draft, limit.key);
    if (text == nullptr || !text->is_string() || text->get_ref<const std::string&>().size() > limit.max_bytes ||
        text->get_ref<const std::string&>().find('\0') != std::string::npos) {
      return agent_failure(fmt::format("The {} is invalid.", limit.key));
    }
  }
  if (auto face = check_face(draft_member(draft, "face")); !face) return face;
  const json* effort = draft_member(draft, "reasoningEffort");
  if (effort != nullptr && !effort->is_null() && !effort->is_string()) {
    return agent_failure("The reasoning effort is invalid.");
  }
  const json* runtime = draft_member(draft, "runtime");
  const std::string_view runtime_id =
      runtime != nullptr && runtime->is_string() ? std::string_view(runtime->get_ref<const std::string&>()) : "";
  const std::string effort_text = draft_reasoning_effort(draft);
  if (!effort_text.empty() && !(runtime_id == hermes_runtime && is_hermes_reasoning_effort(effort_text))) {
    return agent_failure("Choose a supported reasoning effort for Hermes.");
  }
  if (!capabilities::is_known_time_zone(draft_time_zone(draft))) return agent_failure("Choose a valid timezone.");
  if (runtime_id != hermes_runtime && runtime_id != goose_runtime)
    return agent_failure("Choose Hermes Agent or Goose.");
  return {};
}

}  // namespace brindlemoor::personal_agents

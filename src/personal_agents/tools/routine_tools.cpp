// The routine tools: an agent lists, saves and switches the schedules of the
// conversation it is in, and of no other. The conversation is the target of
// every routine it saves, whatever the agent sent, and a short activity row
// in the transcript tells the user of every change.

#include "personal_agents/schedules/agent_schedules.hpp"
#include "personal_agents/records/agent_records.hpp"
#include "personal_agents/tools/agent_tools.hpp"
#include "personal_agents/turns/chat_rows.hpp"

#include <array>

#include <fmt/format.h>

namespace brindlemoor::personal_agents {
namespace {

using nlohmann::json;

constexpr std::string_view foreign_routine = "Choose a routine belonging to this conversation.";
constexpr std::array<std::string_view, 5> duplicate_members{"name", "prompt", "scheduleKind", "scheduleValue",
                                                            "timezone"};

struct Conversation {
  std::string kind;
  std::string id;
};

// A group turn works for its group, any other turn for its own agent.
Conversation conversation_of(const AgentToolCall& call) {
  if (call.group_id) return {"group", *call.group_id};
  return {"agent", own_agent_id(call)};
}

bool belongs_to(const json& schedule, const Conversation& conversation) {
  return schedule_text(schedule, "targetKind") == conversation.kind &&
         schedule_text(schedule, "targetId") == conversation.id;
}

struct Routines {
  ScheduleList all;
  ScheduleList own;
};

AgentResult<Routines> load_routines(const AgentToolCall& call) {
  auto schedules = load_agent_schedules(call.data_folder);
  if (!schedules) return std::unexpected(std::move(schedules.error()));
  Routines routines{std::move(*schedules), {}};
  const auto conversation = conversation_of(call);
  for (const auto& schedule : routines.all) {
    if (belongs_to(schedule, conversation)) routines.own.push_back(schedule);
  }
  return routines;
}

// Refuses a routine of another conversation: an `id` text must name one of
// this conversation's; an `id` of any other kind must not pick out another
// conversation's schedule either, since the switch matches ids as JSON.
AgentResult<void> check_own_routine(const Routines& routines, const json& arguments) {
  const json id = schedule_member(arguments, "id");
  if (id.is_string()) {
    for (const auto& routine : routines.own) {
      if (schedule_text(routine, "id") == id.get_ref<const std::string&>()) return {};
    }
    return agent_failure(foreign_routine);
  }
  return {};
}

AgentResult<void> check_switched_routine(const Routines& routines, const json& arguments,
                                         const Conversation& conversation) {
  for (const auto& schedule : routines.all) {
    if (!schedule.is_object() || !same_schedule_member(schedule, arguments, "id")) continue;
    if (!belongs_to(schedule, conversation)) return agent_failure(foreign_routine);
    break;
  }
  return {};
}

std::string text_or_empty(const json& value, std::string_view key) { return std::string(schedule_text(value, key)); }

// Tells the conversation of the change; the change stays when this fails.
AgentResult<json> confirm(const AgentToolCall& call, std::string_view text, json result) {
  const auto row = make_chat_row("activity", text, &call.agent);
  if (auto recorded = record_chat_row(call.service, call.data_folder, own_agent_id(call), call.group_id, row);
      !recorded) {
    return std::unexpected(std::move(recorded.error()));
  }
  return result;
}

bool is_duplicate(const json& routine, const json& request) {
  if (schedule_member(routine, "enabled") != json(true)) return false;
  for (const auto member : duplicate_members) {
    if (schedule_member(routine, member) != schedule_member(request, member)) return false;
  }
  return true;
}

}  // namespace

AgentResult<json> list_routines(const AgentToolCall& call) {
  auto routines = load_routines(call);
  if (!routines) return std::unexpected(std::move(routines.error()));
  return json(std::move(routines->own));
}

AgentResult<json> save_routine(const AgentToolCall& call, const json& arguments) {
  auto routines = load_routines(call);
  if (!routines) return std::unexpected(std::move(routines.error()));
  if (auto own = check_own_routine(*routines, arguments); !own) return std::unexpected(std::move(own.error()));

  const auto conversation = conversation_of(call);
  json request = arguments.is_object() ? arguments : json::object();
  RoutineTarget target{.target_id = conversation.id, .target_kind = conversation.kind};
  if (!schedule_member(request, "timezone").is_string()) {
    const auto zone = schedule_member(call.agent, "timezone");
    target.timezone = zone.is_string() ? zone.get<std::string>() : "UTC";
  }
  request.update(record_json(target));

  if (!schedule_member(arguments, "id").is_string()) {
    for (const auto& routine : routines->own) {
      if (is_duplicate(routine, request)) return routine;
    }
  }
  auto saved = save_agent_schedule(call.service, call.data_folder, request);
  if (!saved) return std::unexpected(std::move(saved.error()));
  const auto text = fmt::format("Routine saved: {} \u00b7 {} {} ({}) \u00b7 next {}", text_or_empty(*saved, "name"),
                                text_or_empty(*saved, "scheduleKind"), text_or_empty(*saved, "scheduleValue"),
                                text_or_empty(*saved, "timezone"), text_or_empty(*saved, "nextRunAt"));
  return confirm(call, text, std::move(*saved));
}

AgentResult<json> set_routine_enabled(const AgentToolCall& call, const json& arguments) {
  auto routines = load_routines(call);
  if (!routines) return std::unexpected(std::move(routines.error()));
  if (auto own = check_own_routine(*routines, arguments); !own) return std::unexpected(std::move(own.error()));
  const json asked = arguments.is_object() ? arguments : json::object();
  if (auto own = check_switched_routine(*routines, asked, conversation_of(call)); !own) {
    return std::unexpected(std::move(own.error()));
  }
  if (auto switched = set_agent_schedule_enabled(call.service, call.data_folder, asked); !switched) {
    return std::unexpected(std::move(switched.error()));
  }
  const json id = schedule_member(asked, "id");
  const json enabled = schedule_member(asked, "enabled");
  const auto text = fmt::format("Routine {}: {}", id.is_string() ? id.get<std::string>() : std::string(),
                                enabled == json(true) ? "resumed" : "paused");
  return confirm(call, text, record_json(RoutineSwitch{.id = id, .enabled = enabled}));
}

}  // namespace brindlemoor::personal_agents

#include "personal_agents/schedules/agent_schedules.hpp"

#include "capabilities/routines/routine_schedule.hpp"
#include "personal_agents/records/agent_records.hpp"
#include "personal_agents/records/settings_files.hpp"
#include "support/random/uuid.hpp"
#include "support/text/decimal_text.hpp"
#include "support/text/time_text.hpp"
#include "support/text/utf8.hpp"

#include <mutex>
#include <optional>
#include <system_error>

namespace brindlemoor::personal_agents {
namespace {

using nlohmann::json;

constexpr std::size_t target_id_byte_limit = 36;
constexpr std::size_t prompt_byte_limit = 8'000;
constexpr std::size_t name_byte_limit = 100;
constexpr std::size_t name_from_prompt_chars = 80;
constexpr std::size_t schedule_value_byte_limit = 40;
constexpr std::int64_t max_interval_hours = 8'760;
constexpr std::uint64_t hours_when_not_minutes = 24;

const json* find_member(const json& value, std::string_view key) {
  if (!value.is_object()) return nullptr;
  const auto found = value.find(key);
  return found == value.end() ? nullptr : &*found;
}

// The interval in minutes that `hours` asks for, when it is a whole number of
// hours from one to a year.
std::optional<std::string> minutes_of_hours(const json& request) {
  const json* hours = find_member(request, "hours");
  if (hours == nullptr || !hours->is_number_integer()) return std::nullopt;
  const bool in_range = hours->is_number_unsigned()
                            ? hours->get<std::uint64_t>() >= 1 && hours->get<std::uint64_t>() <= max_interval_hours
                            : hours->get<std::int64_t>() >= 1 && hours->get<std::int64_t>() <= max_interval_hours;
  if (!in_range) return std::nullopt;
  return std::to_string(hours->get<std::int64_t>() * 60);
}

// What a schedule's `hours` shows: its value in whole hours when the value
// is a number of minutes, else a day.
std::uint64_t hours_of_value(std::string_view value) {
  const auto minutes = support::parse_decimal_u64(value);
  return minutes ? *minutes / 60 : hours_when_not_minutes;
}

// The first run time as sent, in its RFC 3339 form: a date and time joined
// by a space are joined by "T" instead. None when it is no such time.
std::optional<std::pair<std::string, std::chrono::system_clock::time_point>> read_first_run_time(std::string text) {
  if (text.size() > 10 && text[10] == ' ') text[10] = 'T';
  const auto time = support::parse_rfc3339(text);
  if (!time) return std::nullopt;
  return std::pair{std::move(text), *time};
}

// The fields of the schedule that a request asks for, read before any lock.
struct ScheduleDraft {
  std::string target_id;
  std::string target_kind;
  std::string prompt;
  std::string name;
  std::string kind;
  std::string value;
  std::string zone;
  std::string first_run;
};

AgentResult<ScheduleDraft> read_schedule_draft(PersonalAgentService& service, const std::filesystem::path& data_folder,
                                               const json& request) {
  ScheduleDraft draft;
  auto target_text = read_bounded_json_string(request, "targetId", target_id_byte_limit);
  if (!target_text) return std::unexpected(std::move(target_text.error()));
  auto target = normalize_agent_id(*target_text);
  if (!target) return std::unexpected(std::move(target.error()));
  draft.target_id = std::move(*target);

  draft.target_kind = std::string(schedule_text(request, "targetKind"));
  if (draft.target_kind == "agent") {
    if (auto agent = read_agent_settings(data_folder, draft.target_id); !agent) {
      return std::unexpected(std::move(agent.error()));
    }
  } else if (draft.target_kind == "group") {
    if (auto group = read_group_settings(data_folder, draft.target_id); !group) {
      return std::unexpected(std::move(group.error()));
    }
  } else {
    return agent_failure("Choose an agent or group.");
  }

  auto prompt = read_bounded_json_string(request, "prompt", prompt_byte_limit);
  if (!prompt) return std::unexpected(std::move(prompt.error()));
  draft.prompt = std::move(*prompt);
  if (const json* name = find_member(request, "name"); name != nullptr && name->is_string()) {
    auto read = read_bounded_json_string(request, "name", name_byte_limit);
    if (!read) return std::unexpected(std::move(read.error()));
    draft.name = std::move(*read);
  } else {
    draft.name = std::string(support::cut_at_char_count(draft.prompt, name_from_prompt_chars));
  }

  const json* kind = find_member(request, "scheduleKind");
  draft.kind = kind != nullptr && kind->is_string() ? kind->get<std::string>() : std::string("interval");
  if (const json* value = find_member(request, "scheduleValue"); value != nullptr && value->is_string()) {
    auto read = read_bounded_json_string(request, "scheduleValue", schedule_value_byte_limit);
    if (!read) return std::unexpected(std::move(read.error()));
    draft.value = std::move(*read);
  } else if (auto minutes = minutes_of_hours(request)) {
    draft.value = std::move(*minutes);
  } else {
    return agent_failure("Choose a valid interval.");
  }
  const json* zone = find_member(request, "timezone");
  draft.zone = zone != nullptr && zone->is_string() ? zone->get<std::string>() : std::string("UTC");

  auto next = capabilities::compute_next_routine_fire_time(draft.kind, draft.value, draft.zone, service.wall_clock());
  if (!next) return std::unexpected(std::move(next.error()));
  if (!next->has_value()) return agent_failure("Choose a recurring schedule.");
  draft.first_run = std::move(**next);

  if (const json* first = find_member(request, "nextRunAt"); first != nullptr && first->is_string()) {
    auto chosen = read_first_run_time(first->get<std::string>());
    if (!chosen) return agent_failure("Choose a valid first run time.");
    if (chosen->second <= service.wall_clock()) return agent_failure("Choose a first run time in the future.");
    draft.first_run = std::move(chosen->first);
  }
  return draft;
}

SavedSchedule schedule_record(std::string id, ScheduleDraft draft) {
  const auto hours = hours_of_value(draft.value);
  return {.id = std::move(id),
          .target_id = std::move(draft.target_id),
          .target_kind = std::move(draft.target_kind),
          .name = std::move(draft.name),
          .prompt = std::move(draft.prompt),
          .hours = hours,
          .schedule_kind = std::move(draft.kind),
          .schedule_value = std::move(draft.value),
          .timezone = std::move(draft.zone),
          .next_run_at = std::move(draft.first_run),
          .enabled = true,
          .last_error = std::nullopt};
}

// The first object of the list whose `id` is the text `id`.
json* find_schedule(ScheduleList& schedules, std::string_view id) {
  for (auto& schedule : schedules) {
    if (const json* member = find_member(schedule, "id");
        member != nullptr && member->is_string() && member->get_ref<const std::string&>() == id) {
      return &schedule;
    }
  }
  return nullptr;
}

}  // namespace

std::filesystem::path agent_schedules_path(const std::filesystem::path& data_folder) {
  return data_folder / schedules_file_name;
}

AgentResult<ScheduleList> load_agent_schedules(const std::filesystem::path& data_folder) {
  const auto path = agent_schedules_path(data_folder);
  std::error_code error;
  if (!std::filesystem::exists(std::filesystem::status(path, error)) || error) return ScheduleList{};
  auto value = read_bounded_json_file(path);
  if (!value) return std::unexpected(std::move(value.error()));
  if (!value->is_array()) return agent_failure("Saved schedules are invalid.");
  return value->get<ScheduleList>();
}

AgentResult<void> write_agent_schedules(const std::filesystem::path& data_folder, const ScheduleList& schedules) {
  return write_json_file_atomically(agent_schedules_path(data_folder), json(schedules));
}

AgentResult<json> save_agent_schedule(PersonalAgentService& service, const std::filesystem::path& data_folder,
                                      const json& request) {
  auto draft = read_schedule_draft(service, data_folder, request);
  if (!draft) return std::unexpected(std::move(draft.error()));

  std::lock_guard storage(*service.storage_lock);
  // The agent may have been archived since it was read.
  if (draft->target_kind == "agent") {
    if (auto agent = read_agent_settings(data_folder, draft->target_id); !agent) {
      return std::unexpected(std::move(agent.error()));
    }
  }
  auto schedules = load_agent_schedules(data_folder);
  if (!schedules) return std::unexpected(std::move(schedules.error()));

  json* replaced = nullptr;
  std::string id;
  if (const json* given = find_member(request, "id"); given != nullptr && given->is_string()) {
    auto normalized = normalize_agent_id(given->get_ref<const std::string&>());
    if (!normalized) return std::unexpected(std::move(normalized.error()));
    replaced = find_schedule(*schedules, *normalized);
    if (replaced == nullptr) return agent_failure(schedule_missing);
    id = std::move(*normalized);
  } else {
    if (schedules->size() >= schedule_limit) return agent_failure("The schedule limit has been reached.");
    id = support::new_uuid_text();
  }
  auto saved = record_json(schedule_record(std::move(id), std::move(*draft)));
  if (replaced != nullptr) {
    *replaced = saved;
  } else {
    schedules->push_back(saved);
  }
  if (auto written = write_agent_schedules(data_folder, *schedules); !written) {
    return std::unexpected(std::move(written.error()));
  }
  return saved;
}

AgentResult<void> set_agent_schedule_enabled(PersonalAgentService& service, const std::filesystem::path& data_folder,
                                             const json& request) {
  std::lock_guard storage(*service.storage_lock);
  auto schedules = load_agent_schedules(data_folder);
  if (!schedules) return std::unexpected(std::move(schedules.error()));
  const json asked = request.is_object() ? request : json::object();
  json* found = nullptr;
  for (auto& schedule : *schedules) {
    if (schedule.is_object() && same_schedule_member(schedule, asked, "id")) {
      found = &schedule;
      break;
    }
  }
  if (found == nullptr) return agent_failure(schedule_missing);
  const json* enabled = find_member(asked, "enabled");
  if (enabled == nullptr || !enabled->is_boolean()) return agent_failure("Choose whether the schedule is enabled.");
  found->update(record_json(ScheduleSwitch{.enabled = enabled->get<bool>()}));
  return write_agent_schedules(data_folder, *schedules);
}

AgentResult<void> remove_agent_schedule(PersonalAgentService& service, const std::filesystem::path& data_folder,
                                        std::string_view id) {
  std::lock_guard storage(*service.storage_lock);
  auto schedules = load_agent_schedules(data_folder);
  if (!schedules) return std::unexpected(std::move(schedules.error()));
  std::erase_if(*schedules, [&](const json& schedule) {
    const json* member = find_member(schedule, "id");
    return member != nullptr && member->is_string() && member->get_ref<const std::string&>() == id;
  });
  return write_agent_schedules(data_folder, *schedules);
}

AgentResult<void> record_agent_schedule_run(PersonalAgentService& service, const std::filesystem::path& data_folder,
                                            std::string_view id, const AgentResult<json>& outcome) {
  std::lock_guard storage(*service.storage_lock);
  auto schedules = load_agent_schedules(data_folder);
  if (!schedules) return std::unexpected(std::move(schedules.error()));
  if (json* schedule = find_schedule(*schedules, id)) {
    schedule->update(record_json(ScheduleRunMark{.next_run_at = std::nullopt,
                                                 .last_run_at = schedule_time_text(service.wall_clock())}));
    schedule->update(record_json(ScheduleOutcome{.last_error = outcome_error(outcome)}));
  }
  return write_agent_schedules(data_folder, *schedules);
}

std::optional<std::string> outcome_error(const AgentResult<json>& outcome) {
  return outcome ? std::nullopt : std::optional<std::string>(outcome.error());
}

json schedule_member(const json& schedule, std::string_view key) {
  const json* member = find_member(schedule, key);
  return member != nullptr ? *member : json();
}

bool same_schedule_member(const json& a, const json& b, std::string_view key) {
  const json* left = find_member(a, key);
  const json* right = find_member(b, key);
  if (left == nullptr || right == nullptr) return left == right;
  return *left == *right;
}

std::string_view schedule_text(const json& schedule, std::string_view key) {
  const json* member = find_member(schedule, key);
  return member != nullptr && member->is_string() ? std::string_view(member->get_ref<const std::string&>())
                                                  : std::string_view();
}

std::string schedule_time_text(std::chrono::system_clock::time_point time) {
  return support::format_rfc3339_offset(std::chrono::time_point_cast<std::chrono::nanoseconds>(time));
}

}  // namespace brindlemoor::personal_agents

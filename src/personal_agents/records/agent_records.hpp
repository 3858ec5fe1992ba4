#pragma once
// The records the personal agents store and answer with, each described once
// by a field table that reads and writes it. They are written into the
// sorted `nlohmann::json` the record files and answers are made of, so that
// members come out in ascending order of their names.
//
// Stored files are still read as plain JSON values: a file written by hand
// or by an older version may hold members of any kind, and whatever it holds
// beyond what a save sets is kept and shown.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/json/json_reader.hpp"

namespace brindlemoor::personal_agents {

// One row of a transcript as it is first recorded; tool and peer members are
// added later to the written row.
struct ChatRow {
  std::string id;
  std::string role;
  std::string text;
  std::string created_at;
  // Texts of the author's record, or none for a row without an author.
  std::optional<std::string> author_id;
  std::optional<std::string> author_name;
  // Left out but on a row between two agents.
  std::optional<std::string> peer_id;
  std::optional<std::string> peer_name;
  // Left out but on a reply still being written.
  std::optional<bool> streaming;
  bool operator==(const ChatRow&) const = default;
};
const support::RecordReader<ChatRow>& record_reader(support::Tag<ChatRow>);

// The members a fresh agent record starts with before its settings are set.
struct NewAgentRecord {
  std::string id;
  std::string created_at;
  std::string preview;
  bool operator==(const NewAgentRecord&) const = default;
};
const support::RecordReader<NewAgentRecord>& record_reader(support::Tag<NewAgentRecord>);

// What a save sets in an agent's record, over whatever the record held.
struct AgentSettingsChange {
  std::string title;
  std::string description;
  std::string model;
  std::string runtime;
  // As the draft sent it.
  nlohmann::json face;
  std::string timezone;
  std::string reasoning_effort;
  // As the draft gave them: the capability checks have judged each id.
  std::vector<std::string> skill_ids;
  std::vector<std::string> plugin_ids;
  std::string name;
  std::string updated_at;
  std::string status;
  std::string folder;
  bool operator==(const AgentSettingsChange&) const = default;
};
const support::RecordReader<AgentSettingsChange>& record_reader(support::Tag<AgentSettingsChange>);

// A group's whole record: nothing of a replaced group is kept.
struct SavedGroup {
  std::string id;
  std::string name;
  std::vector<std::string> member_ids;
  std::string updated_at;
  std::string preview;
  bool operator==(const SavedGroup&) const = default;
};
const support::RecordReader<SavedGroup>& record_reader(support::Tag<SavedGroup>);

// What a new row moves in the record of its agent or group.
struct RecordTouch {
  // The row's own `createdAt` as it is, null when it has none.
  nlohmann::json updated_at;
  std::string preview;
  bool operator==(const RecordTouch&) const = default;
};
const support::RecordReader<RecordTouch>& record_reader(support::Tag<RecordTouch>);

// What taking an agent out of a group moves in the group's record.
struct GroupMembersChange {
  // The stored list without the agent, its other elements as they were.
  nlohmann::json member_ids;
  std::string updated_at;
  bool operator==(const GroupMembersChange&) const = default;
};
const support::RecordReader<GroupMembersChange>& record_reader(support::Tag<GroupMembersChange>);

// The mark an archived agent's record carries.
struct ArchiveMark {
  bool archived = true;
  bool operator==(const ArchiveMark&) const = default;
};
const support::RecordReader<ArchiveMark>& record_reader(support::Tag<ArchiveMark>);

// A presentation as a group shows it: with the member that made it.
struct PresentedBy {
  std::string agent_id;
  bool operator==(const PresentedBy&) const = default;
};
const support::RecordReader<PresentedBy>& record_reader(support::Tag<PresentedBy>);

// A schedule as it is saved; `lastRunAt` joins it when it first runs.
struct SavedSchedule {
  std::string id;
  std::string target_id;
  std::string target_kind;
  std::string name;
  std::string prompt;
  std::uint64_t hours = 0;
  std::string schedule_kind;
  std::string schedule_value;
  std::string timezone;
  std::string next_run_at;
  bool enabled = true;
  std::optional<std::string> last_error;
  bool operator==(const SavedSchedule&) const = default;
};
const support::RecordReader<SavedSchedule>& record_reader(support::Tag<SavedSchedule>);

// A schedule switched on or off, the rest of it as it was.
struct ScheduleSwitch {
  bool enabled = false;
  bool operator==(const ScheduleSwitch&) const = default;
};
const support::RecordReader<ScheduleSwitch>& record_reader(support::Tag<ScheduleSwitch>);

// What an agent's own routine is saved for: its own conversation, and its
// time zone when the routine names none.
struct RoutineTarget {
  std::string target_id;
  std::string target_kind;
  std::optional<std::string> timezone = std::nullopt;
  bool operator==(const RoutineTarget&) const = default;
};
const support::RecordReader<RoutineTarget>& record_reader(support::Tag<RoutineTarget>);

// What a run moves in its schedule; the next run time only when the run was due.
struct ScheduleRunMark {
  std::optional<std::string> next_run_at;
  std::string last_run_at;
  bool operator==(const ScheduleRunMark&) const = default;
};
const support::RecordReader<ScheduleRunMark>& record_reader(support::Tag<ScheduleRunMark>);

// How a schedule's last run ended: none when it went well.
struct ScheduleOutcome {
  std::optional<std::string> last_error;
  bool operator==(const ScheduleOutcome&) const = default;
};
const support::RecordReader<ScheduleOutcome>& record_reader(support::Tag<ScheduleOutcome>);

// What an agent is doing, shown beside its status while a turn runs.
struct TurnProgress {
  std::string label;
  std::string updated_at;
  bool operator==(const TurnProgress&) const = default;
};
const support::RecordReader<TurnProgress>& record_reader(support::Tag<TurnProgress>);

// What an agent last put before the user: a file or a page.
struct Presentation {
  std::string kind;
  std::string target;
  std::string revision;
  std::string created_at;
  bool operator==(const Presentation&) const = default;
};
const support::RecordReader<Presentation>& record_reader(support::Tag<Presentation>);

// What a runtime's report of a tool call sets in its activity row's `tool`;
// a none is left out, so that what an earlier report set stays.
struct ToolActivityChange {
  std::optional<std::string> status;
  std::optional<std::string> kind;
  std::optional<std::string> input;
  std::optional<std::string> output;
  std::string updated_at;
  // The call's id, set when its row is made; the turn, set by a runtime's turn.
  std::optional<std::string> id = std::nullopt;
  std::optional<std::string> turn_id = std::nullopt;
  bool operator==(const ToolActivityChange&) const = default;
};
const support::RecordReader<ToolActivityChange>& record_reader(support::Tag<ToolActivityChange>);

// What a report changes in an activity row: its title when it brings one,
// and the members of its `tool`, merged into those the row holds.
struct ToolActivityUpdate {
  std::optional<std::string> text;
  ToolActivityChange tool;
  bool operator==(const ToolActivityUpdate&) const = default;
};
const support::RecordReader<ToolActivityUpdate>& record_reader(support::Tag<ToolActivityUpdate>);

// What a listed or opened agent shows of its turn beside its stored record.
struct AgentStatus {
  // Left out when no turn runs.
  std::optional<std::string> turn_id;
  nlohmann::json progress;
  std::string status;  // "idle", "working" or "waiting"
  bool operator==(const AgentStatus&) const = default;
};
const support::RecordReader<AgentStatus>& record_reader(support::Tag<AgentStatus>);

// An approval that another agent's turn waits for, shown with the agent
// whose work asked for it.
struct ApprovalView {
  std::string agent_id;
  // The stored record's `name` as it is, null when it has none.
  nlohmann::json agent_name;
  nlohmann::json approval;
  bool operator==(const ApprovalView&) const = default;
};
const support::RecordReader<ApprovalView>& record_reader(support::Tag<ApprovalView>);

// The answer that opens an agent: its record with its status, the tail of
// its transcript and what waits for the user.
struct AgentDetail {
  nlohmann::json agent;
  nlohmann::json messages = nlohmann::json::array();
  nlohmann::json approval;
  std::vector<ApprovalView> related_approvals;
  nlohmann::json presentation;
  bool operator==(const AgentDetail&) const = default;
};
const support::RecordReader<AgentDetail>& record_reader(support::Tag<AgentDetail>);

// The answer that opens a group.
struct GroupDetail {
  nlohmann::json group;
  nlohmann::json messages = nlohmann::json::array();
  std::vector<ApprovalView> approvals;
  nlohmann::json presentation;
  bool working = false;
  bool operator==(const GroupDetail&) const = default;
};
const support::RecordReader<GroupDetail>& record_reader(support::Tag<GroupDetail>);

// The event that tells every window of a recorded row.
struct AgentMessageEvent {
  std::string agent_id;
  std::optional<std::string> group_id;
  nlohmann::json entry;
  bool operator==(const AgentMessageEvent&) const = default;
};
const support::RecordReader<AgentMessageEvent>& record_reader(support::Tag<AgentMessageEvent>);

// The answers of the tools an agent calls.
struct MemoryContent {
  std::string content;
  bool operator==(const MemoryContent&) const = default;
};
const support::RecordReader<MemoryContent>& record_reader(support::Tag<MemoryContent>);

struct RememberedAnswer {
  bool remembered = false;
  bool operator==(const RememberedAnswer&) const = default;
};
const support::RecordReader<RememberedAnswer>& record_reader(support::Tag<RememberedAnswer>);

struct ShownAnswer {
  bool shown = false;
  bool operator==(const ShownAnswer&) const = default;
};
const support::RecordReader<ShownAnswer>& record_reader(support::Tag<ShownAnswer>);

// A file of an agent's folder as it is shown: text as it is, an image or a
// PDF in Base64, anything else as empty binary content.
struct AgentFileContent {
  std::string content;
  std::string mime;
  bool binary = false;
  bool operator==(const AgentFileContent&) const = default;
};
const support::RecordReader<AgentFileContent>& record_reader(support::Tag<AgentFileContent>);

// A runtime personal agents run on, as its set-up check shows it.
struct RuntimeStatus {
  std::string id;
  bool installed = false;
  bool ready = false;
  std::string detail;
  std::string setup_url;
  bool operator==(const RuntimeStatus&) const = default;
};
const support::RecordReader<RuntimeStatus>& record_reader(support::Tag<RuntimeStatus>);

// The skills and plug-ins an agent may be given, and whether each can be used now.
struct OfferedSkill {
  std::string id;
  std::string name;
  std::string description;
  bool ready = false;
  bool operator==(const OfferedSkill&) const = default;
};
const support::RecordReader<OfferedSkill>& record_reader(support::Tag<OfferedSkill>);

struct OfferedPlugin {
  std::string id;
  std::string name;
  std::string description;
  std::string transport;
  std::string policy;
  bool ready = false;
  bool operator==(const OfferedPlugin&) const = default;
};
const support::RecordReader<OfferedPlugin>& record_reader(support::Tag<OfferedPlugin>);

struct OfferedCapabilities {
  std::vector<OfferedSkill> skills;
  std::vector<OfferedPlugin> plugins;
  bool operator==(const OfferedCapabilities&) const = default;
};
const support::RecordReader<OfferedCapabilities>& record_reader(support::Tag<OfferedCapabilities>);

// Another agent's reply; its name as its record holds it.
struct CollaboratorReply {
  nlohmann::json agent;
  nlohmann::json reply;
  bool operator==(const CollaboratorReply&) const = default;
};
const support::RecordReader<CollaboratorReply>& record_reader(support::Tag<CollaboratorReply>);

// A routine switched on or off, with the id and flag as they were asked.
struct RoutineSwitch {
  nlohmann::json id;
  nlohmann::json enabled;
  bool operator==(const RoutineSwitch&) const = default;
};
const support::RecordReader<RoutineSwitch>& record_reader(support::Tag<RoutineSwitch>);

// The record written as the sorted JSON these files and answers use.
template <class R>
nlohmann::json record_json(const R& record) {
  return support::write_record<nlohmann::json>(record);
}

}  // namespace brindlemoor::personal_agents

#include "personal_agents/records/agent_records.hpp"

namespace brindlemoor::personal_agents {

using support::field;
using support::RecordReader;
using support::Tag;
using support::UnknownKeys;

const RecordReader<ChatRow>& record_reader(Tag<ChatRow>) {
  using R = ChatRow;
  static const RecordReader<R> reader(
      "ChatRow", UnknownKeys::ignore,
      {field("id", &R::id), field("role", &R::role), field("text", &R::text), field("createdAt", &R::created_at),
       field("authorId", &R::author_id), field("authorName", &R::author_name),
       support::left_out_when_none(field("peerId", &R::peer_id)),
       support::left_out_when_none(field("peerName", &R::peer_name)),
       support::left_out_when_none(field("streaming", &R::streaming))});
  return reader;
}

const RecordReader<NewAgentRecord>& record_reader(Tag<NewAgentRecord>) {
  using R = NewAgentRecord;
  static const RecordReader<R> reader(
      "NewAgentRecord", UnknownKeys::ignore,
      {field("id", &R::id), field("createdAt", &R::created_at), field("preview", &R::preview)});
  return reader;
}

const RecordReader<AgentSettingsChange>& record_reader(Tag<AgentSettingsChange>) {
  using R = AgentSettingsChange;
  static const RecordReader<R> reader(
      "AgentSettingsChange", UnknownKeys::ignore,
      {field("title", &R::title), field("description", &R::description), field("model", &R::model),
       field("runtime", &R::runtime), field("face", &R::face), field("timezone", &R::timezone),
       field("reasoningEffort", &R::reasoning_effort), field("skillIds", &R::skill_ids),
       field("pluginIds", &R::plugin_ids), field("name", &R::name), field("updatedAt", &R::updated_at),
       field("status", &R::status), field("folder", &R::folder)});
  return reader;
}

const RecordReader<SavedGroup>& record_reader(Tag<SavedGroup>) {
  using R = SavedGroup;
  static const RecordReader<R> reader("SavedGroup", UnknownKeys::ignore,
                                      {field("id", &R::id), field("name", &R::name),
                                       field("memberIds", &R::member_ids), field("updatedAt", &R::updated_at),
                                       field("preview", &R::preview)});
  return reader;
}

const RecordReader<RecordTouch>& record_reader(Tag<RecordTouch>) {
  using R = RecordTouch;
  static const RecordReader<R> reader("RecordTouch", UnknownKeys::ignore,
                                      {field("updatedAt", &R::updated_at), field("preview", &R::preview)});
  return reader;
}

const RecordReader<GroupMembersChange>& record_reader(Tag<GroupMembersChange>) {
  using R = GroupMembersChange;
  static const RecordReader<R> reader("GroupMembersChange", UnknownKeys::ignore,
                                      {field("memberIds", &R::member_ids), field("updatedAt", &R::updated_at)});
  return reader;
}

const RecordReader<ArchiveMark>& record_reader(Tag<ArchiveMark>) {
  static const RecordReader<ArchiveMark> reader("ArchiveMark", UnknownKeys::ignore,
                                                {field("archived", &ArchiveMark::archived)});
  return reader;
}

const RecordReader<PresentedBy>& record_reader(Tag<PresentedBy>) {
  static const RecordReader<PresentedBy> reader("PresentedBy", UnknownKeys::ignore,
                                                {field("agentId", &PresentedBy::agent_id)});
  return reader;
}

const RecordReader<ScheduleSwitch>& record_reader(Tag<ScheduleSwitch>) {
  static const RecordReader<ScheduleSwitch> reader("ScheduleSwitch", UnknownKeys::ignore,
                                                   {field("enabled", &ScheduleSwitch::enabled)});
  return reader;
}

const RecordReader<RoutineTarget>& record_reader(Tag<RoutineTarget>) {
  using R = RoutineTarget;
  static const RecordReader<R> reader("RoutineTarget", UnknownKeys::ignore,
                                      {field("targetId", &R::target_id), field("targetKind", &R::target_kind),
                                       support::left_out_when_none(field("timezone", &R::timezone))});
  return reader;
}

const RecordReader<SavedSchedule>& record_reader(Tag<SavedSchedule>) {
  using R = SavedSchedule;
  static const RecordReader<R> reader(
      "SavedSchedule", UnknownKeys::ignore,
      {field("id", &R::id), field("targetId", &R::target_id), field("targetKind", &R::target_kind),
       field("name", &R::name), field("prompt", &R::prompt), field("hours", &R::hours),
       field("scheduleKind", &R::schedule_kind), field("scheduleValue", &R::schedule_value),
       field("timezone", &R::timezone), field("nextRunAt", &R::next_run_at), field("enabled", &R::enabled),
       field("lastError", &R::last_error)});
  return reader;
}

const RecordReader<ScheduleRunMark>& record_reader(Tag<ScheduleRunMark>) {
  using R = ScheduleRunMark;
  static const RecordReader<R> reader(
      "ScheduleRunMark", UnknownKeys::ignore,
      {support::left_out_when_none(field("nextRunAt", &R::next_run_at)), field("lastRunAt", &R::last_run_at)});
  return reader;
}

const RecordReader<ScheduleOutcome>& record_reader(Tag<ScheduleOutcome>) {
  using R = ScheduleOutcome;
  static const RecordReader<R> reader("ScheduleOutcome", UnknownKeys::ignore, {field("lastError", &R::last_error)});
  return reader;
}

const RecordReader<TurnProgress>& record_reader(Tag<TurnProgress>) {
  using R = TurnProgress;
  static const RecordReader<R> reader("TurnProgress", UnknownKeys::ignore,
                                      {field("label", &R::label), field("updatedAt", &R::updated_at)});
  return reader;
}

const RecordReader<Presentation>& record_reader(Tag<Presentation>) {
  using R = Presentation;
  static const RecordReader<R> reader("Presentation", UnknownKeys::ignore,
                                      {field("kind", &R::kind), field("target", &R::target),
                                       field("revision", &R::revision), field("createdAt", &R::created_at)});
  return reader;
}

const RecordReader<ToolActivityChange>& record_reader(Tag<ToolActivityChange>) {
  using R = ToolActivityChange;
  using support::left_out_when_none;
  static const RecordReader<R> reader(
      "ToolActivityChange", UnknownKeys::ignore,
      {left_out_when_none(field("status", &R::status)), left_out_when_none(field("kind", &R::kind)),
       left_out_when_none(field("input", &R::input)), left_out_when_none(field("output", &R::output)),
       field("updatedAt", &R::updated_at), left_out_when_none(field("id", &R::id)),
       left_out_when_none(field("turnId", &R::turn_id))});
  return reader;
}

const RecordReader<ToolActivityUpdate>& record_reader(Tag<ToolActivityUpdate>) {
  using R = ToolActivityUpdate;
  static const RecordReader<R> reader("ToolActivityUpdate", UnknownKeys::ignore,
                                      {support::left_out_when_none(field("text", &R::text)), field("tool", &R::tool)});
  return reader;
}

const RecordReader<AgentStatus>& record_reader(Tag<AgentStatus>) {
  using R = AgentStatus;
  static const RecordReader<R> reader("AgentStatus", UnknownKeys::ignore,
                                      {support::left_out_when_none(field("turnId", &R::turn_id)),
                                       field("progress", &R::progress), field("status", &R::status)});
  return reader;
}

const RecordReader<ApprovalView>& record_reader(Tag<ApprovalView>) {
  using R = ApprovalView;
  static const RecordReader<R> reader(
      "ApprovalView", UnknownKeys::ignore,
      {field("agentId", &R::agent_id), field("agentName", &R::agent_name), field("approval", &R::approval)});
  return reader;
}

const RecordReader<AgentDetail>& record_reader(Tag<AgentDetail>) {
  using R = AgentDetail;
  static const RecordReader<R> reader("AgentDetail", UnknownKeys::ignore,
                                      {field("agent", &R::agent), field("messages", &R::messages),
                                       field("approval", &R::approval),
                                       field("relatedApprovals", &R::related_approvals),
                                       field("presentation", &R::presentation)});
  return reader;
}

const RecordReader<GroupDetail>& record_reader(Tag<GroupDetail>) {
  using R = GroupDetail;
  static const RecordReader<R> reader("GroupDetail", UnknownKeys::ignore,
                                      {field("group", &R::group), field("messages", &R::messages),
                                       field("approvals", &R::approvals), field("presentation", &R::presentation),
                                       field("working", &R::working)});
  return reader;
}

const RecordReader<AgentMessageEvent>& record_reader(Tag<AgentMessageEvent>) {
  using R = AgentMessageEvent;
  static const RecordReader<R> reader(
      "AgentMessageEvent", UnknownKeys::ignore,
      {field("agentId", &R::agent_id), field("groupId", &R::group_id), field("entry", &R::entry)});
  return reader;
}

const RecordReader<MemoryContent>& record_reader(Tag<MemoryContent>) {
  using R = MemoryContent;
  static const RecordReader<R> reader("MemoryContent", UnknownKeys::ignore, {field("content", &R::content)});
  return reader;
}

const RecordReader<RememberedAnswer>& record_reader(Tag<RememberedAnswer>) {
  using R = RememberedAnswer;
  static const RecordReader<R> reader("RememberedAnswer", UnknownKeys::ignore,
                                      {field("remembered", &R::remembered)});
  return reader;
}

const RecordReader<ShownAnswer>& record_reader(Tag<ShownAnswer>) {
  using R = ShownAnswer;
  static const RecordReader<R> reader("ShownAnswer", UnknownKeys::ignore, {field("shown", &R::shown)});
  return reader;
}

const RecordReader<AgentFileContent>& record_reader(Tag<AgentFileContent>) {
  using R = AgentFileContent;
  static const RecordReader<R> reader(
      "AgentFileContent", UnknownKeys::ignore,
      {field("content", &R::content), field("mime", &R::mime), field("binary", &R::binary)});
  return reader;
}

const RecordReader<RuntimeStatus>& record_reader(Tag<RuntimeStatus>) {
  using R = RuntimeStatus;
  static const RecordReader<R> reader(
      "RuntimeStatus", UnknownKeys::ignore,
      {field("id", &R::id), field("installed", &R::installed), field("ready", &R::ready), field("detail", &R::detail),
       field("setupUrl", &R::setup_url)});
  return reader;
}

const RecordReader<OfferedSkill>& record_reader(Tag<OfferedSkill>) {
  using R = OfferedSkill;
  static const RecordReader<R> reader(
      "OfferedSkill", UnknownKeys::ignore,
      {field("id", &R::id), field("name", &R::name), field("description", &R::description), field("ready", &R::ready)});
  return reader;
}

const RecordReader<OfferedPlugin>& record_reader(Tag<OfferedPlugin>) {
  using R = OfferedPlugin;
  static const RecordReader<R> reader(
      "OfferedPlugin", UnknownKeys::ignore,
      {field("id", &R::id), field("name", &R::name), field("description", &R::description),
       field("transport", &R::transport), field("policy", &R::policy), field("ready", &R::ready)});
  return reader;
}

const RecordReader<OfferedCapabilities>& record_reader(Tag<OfferedCapabilities>) {
  using R = OfferedCapabilities;
  static const RecordReader<R> reader("OfferedCapabilities", UnknownKeys::ignore,
                                      {field("skills", &R::skills), field("plugins", &R::plugins)});
  return reader;
}

const RecordReader<CollaboratorReply>& record_reader(Tag<CollaboratorReply>) {
  using R = CollaboratorReply;
  static const RecordReader<R> reader("CollaboratorReply", UnknownKeys::ignore,
                                      {field("agent", &R::agent), field("reply", &R::reply)});
  return reader;
}

const RecordReader<RoutineSwitch>& record_reader(Tag<RoutineSwitch>) {
  using R = RoutineSwitch;
  static const RecordReader<R> reader("RoutineSwitch", UnknownKeys::ignore,
                                      {field("id", &R::id), field("enabled", &R::enabled)});
  return reader;
}

}  // namespace brindlemoor::personal_agents

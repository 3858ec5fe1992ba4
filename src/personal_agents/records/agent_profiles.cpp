#include "personal_agents/records/agent_profiles.hpp"

#include "support/json/stored_records.hpp"

namespace brindlemoor::personal_agents {

using support::RecordReader;
using support::stored_field;
using support::Tag;
using support::UnknownKeys;

const RecordReader<AgentFace>& record_reader(Tag<AgentFace>) {
  using R = AgentFace;
  static const RecordReader<R> reader(
      "AgentFace", UnknownKeys::ignore,
      {stored_field("color", &R::color), stored_field("eyes", &R::eyes), stored_field("seed", &R::seed),
       stored_field("shape", &R::shape), stored_field("locked", &R::locked)});
  return reader;
}

const RecordReader<AgentProfile>& record_reader(Tag<AgentProfile>) {
  using R = AgentProfile;
  static const RecordReader<R> reader(
      "AgentProfile", UnknownKeys::ignore,
      {stored_field("id", &R::id), stored_field("name", &R::name), stored_field("title", &R::title),
       stored_field("description", &R::description), stored_field("preview", &R::preview),
       stored_field("runtime", &R::runtime), stored_field("model", &R::model),
       stored_field("reasoningEffort", &R::reasoning_effort), stored_field("timezone", &R::timezone),
       stored_field("status", &R::status), stored_field("updatedAt", &R::updated_at), stored_field("face", &R::face),
       stored_field("memberIds", &R::member_ids)});
  return reader;
}

std::string profile_text(const nlohmann::json& record, std::optional<std::string> AgentProfile::*member) {
  return (support::read_stored<AgentProfile>(record).*member).value_or("");
}

const RecordReader<TranscriptTool>& record_reader(Tag<TranscriptTool>) {
  using R = TranscriptTool;
  static const RecordReader<R> reader(
      "TranscriptTool", UnknownKeys::ignore,
      {stored_field("status", &R::status), stored_field("input", &R::input), stored_field("output", &R::output)});
  return reader;
}

const RecordReader<TranscriptRow>& record_reader(Tag<TranscriptRow>) {
  using R = TranscriptRow;
  static const RecordReader<R> reader(
      "TranscriptRow", UnknownKeys::ignore,
      {stored_field("id", &R::id), stored_field("role", &R::role), stored_field("text", &R::text),
       stored_field("createdAt", &R::created_at), stored_field("authorName", &R::author_name),
       stored_field("streaming", &R::streaming), stored_field("tool", &R::tool)});
  return reader;
}

const RecordReader<ApprovalOption>& record_reader(Tag<ApprovalOption>) {
  using R = ApprovalOption;
  static const RecordReader<R> reader(
      "ApprovalOption", UnknownKeys::ignore,
      {stored_field("optionId", &R::option_id), stored_field("name", &R::name), stored_field("kind", &R::kind)});
  return reader;
}

const RecordReader<ApprovalRequest>& record_reader(Tag<ApprovalRequest>) {
  using R = ApprovalRequest;
  static const RecordReader<R> reader(
      "ApprovalRequest", UnknownKeys::ignore,
      {stored_field("id", &R::id), stored_field("title", &R::title), stored_field("options", &R::options)});
  return reader;
}

}  // namespace brindlemoor::personal_agents

#pragma once
// The stored records of agents and groups, and the rows and requests shown
// with them, as their readers take them back. The files are written by this
// program, but a person or an older version may have written them too: each
// member is read for what it holds, one of another kind as absent, and
// nothing in a file is refused (see support/json/stored_records.hpp).

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/json/json_reader.hpp"

namespace brindlemoor::personal_agents {

// How an agent looks, as its draft set it.
struct AgentFace {
  std::optional<std::string> color;
  std::optional<std::string> eyes;
  std::optional<std::string> seed;
  std::optional<std::string> shape;
  std::optional<bool> locked;
  bool operator==(const AgentFace&) const = default;
};
const support::RecordReader<AgentFace>& record_reader(support::Tag<AgentFace>);

// What an agent's or a group's record says of it, as the views and the
// turns read it. A group has no face, title or runtime of its own and an
// agent no members, but a record that holds them shows them; `status` is
// the one the listing sets over the stored one.
struct AgentProfile {
  std::optional<std::string> id;
  std::optional<std::string> name;
  std::optional<std::string> title;
  std::optional<std::string> description;
  std::optional<std::string> preview;
  std::optional<std::string> runtime;
  std::optional<std::string> model;
  std::optional<std::string> reasoning_effort;
  std::optional<std::string> timezone;
  std::optional<std::string> status;
  std::optional<std::string> updated_at;
  std::optional<AgentFace> face;
  // None when the record holds no list.
  std::optional<std::vector<std::string>> member_ids;
  bool operator==(const AgentProfile&) const = default;
};
const support::RecordReader<AgentProfile>& record_reader(support::Tag<AgentProfile>);

// One text member of a stored record as its profile reads it, empty when it
// has none.
std::string profile_text(const nlohmann::json& record, std::optional<std::string> AgentProfile::*member);

// The tool call an activity row of a transcript shows.
struct TranscriptTool {
  std::optional<std::string> status;
  std::optional<std::string> input;
  std::optional<std::string> output;
  bool operator==(const TranscriptTool&) const = default;
};
const support::RecordReader<TranscriptTool>& record_reader(support::Tag<TranscriptTool>);

// One row of a transcript file as it is shown again.
struct TranscriptRow {
  std::optional<std::string> id;
  std::optional<std::string> role;
  std::optional<std::string> text;
  std::optional<std::string> created_at;
  std::optional<std::string> author_name;
  std::optional<bool> streaming;
  std::optional<TranscriptTool> tool;
  bool operator==(const TranscriptRow&) const = default;
};
const support::RecordReader<TranscriptRow>& record_reader(support::Tag<TranscriptRow>);

// One answer a runtime offers to a permission request.
struct ApprovalOption {
  std::optional<std::string> option_id;
  std::optional<std::string> name;
  std::optional<std::string> kind;
  bool operator==(const ApprovalOption&) const = default;
};
const support::RecordReader<ApprovalOption>& record_reader(support::Tag<ApprovalOption>);

// The permission request a turn waits on; no list of options when the
// request held none.
struct ApprovalRequest {
  std::optional<std::string> id;
  std::optional<std::string> title;
  std::optional<std::vector<ApprovalOption>> options;
  bool operator==(const ApprovalRequest&) const = default;
};
const support::RecordReader<ApprovalRequest>& record_reader(support::Tag<ApprovalRequest>);

}  // namespace brindlemoor::personal_agents

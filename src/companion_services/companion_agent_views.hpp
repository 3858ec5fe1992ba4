#pragma once
// The small views a phone is shown of personal agents and agent groups:
// cards, faces, members, pending approvals and conversation entries, made
// from the agents' stored records as their readers take them. Every text is
// cut to a fixed length counted in UTF-16 code units (never inside a
// character) and every list to a fixed count, so a view stays small however
// large the stored records are. Each view is written with its keys in byte
// order.

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "personal_agents/records/agent_profiles.hpp"
#include "support/json/json_reader.hpp"

namespace brindlemoor::companion_services {

inline constexpr std::size_t companion_card_members = 8;
inline constexpr std::size_t companion_approval_options = 16;
inline constexpr std::size_t companion_conversation_entries = 100;
inline constexpr std::size_t companion_entry_text_units = 16'000;
inline constexpr std::size_t companion_tool_output_units = 8'000;
inline constexpr std::string_view companion_default_card_color = "#79e2bb";

enum class CompanionCardKind { agent, group };
inline constexpr std::array<std::string_view, 2> companion_card_kind_names = {"agent", "group"};
constexpr std::span<const std::string_view> enum_names(support::Tag<CompanionCardKind>) {
  return companion_card_kind_names;
}

struct CompanionFace {
  std::string color;
  std::string eyes;
  std::string seed;
  std::string shape;
  bool operator==(const CompanionFace&) const = default;
};
const support::RecordReader<CompanionFace>& record_reader(support::Tag<CompanionFace>);

struct CompanionCardMember {
  CompanionFace face;
  std::optional<std::string> id;
  std::string name;
  bool operator==(const CompanionCardMember&) const = default;
};
const support::RecordReader<CompanionCardMember>& record_reader(support::Tag<CompanionCardMember>);

struct CompanionAgentCard {
  std::string color;
  CompanionFace face;
  std::optional<std::string> id;
  CompanionCardKind kind = CompanionCardKind::agent;
  std::vector<CompanionCardMember> members;
  std::string name;
  std::string preview;
  // A group's card has none.
  std::optional<std::string> runtime;
  std::string status;
  std::string title;
  std::string updated_at;
  bool operator==(const CompanionAgentCard&) const = default;
};
const support::RecordReader<CompanionAgentCard>& record_reader(support::Tag<CompanionAgentCard>);

struct CompanionApprovalOption {
  std::string kind;
  std::string name;
  std::optional<std::string> option_id;
  bool operator==(const CompanionApprovalOption&) const = default;
};
const support::RecordReader<CompanionApprovalOption>& record_reader(support::Tag<CompanionApprovalOption>);

struct CompanionApproval {
  std::string agent_id;
  std::string agent_name;
  bool can_respond = false;
  std::optional<std::string> id;
  std::vector<CompanionApprovalOption> options;
  std::string title;
  bool operator==(const CompanionApproval&) const = default;
};
const support::RecordReader<CompanionApproval>& record_reader(support::Tag<CompanionApproval>);

struct CompanionTool {
  std::string input;
  std::string output;
  std::string status;
  bool operator==(const CompanionTool&) const = default;
};
const support::RecordReader<CompanionTool>& record_reader(support::Tag<CompanionTool>);

struct CompanionEntry {
  std::string author_name;
  std::string created_at;
  std::string id;
  std::string role;
  bool streaming = false;
  std::string text;
  std::optional<CompanionTool> tool;
  bool operator==(const CompanionEntry&) const = default;
};
const support::RecordReader<CompanionEntry>& record_reader(support::Tag<CompanionEntry>);

// The text (empty for none), cut to `max_units` UTF-16 code units.
std::string cut_utf16(const std::optional<std::string>& text, std::size_t max_units);

std::size_t utf16_length(std::string_view text);

// The source's face; unknown values read as "" (color) or "auto", a missing
// seed as the source's id.
CompanionFace companion_agent_face(const personal_agents::AgentProfile& source);

// Each agent named among the first 8 member ids of the source, in that
// order; ids that match no agent are left out.
std::vector<CompanionCardMember> companion_card_members_of(const personal_agents::AgentProfile& source,
                                                           const std::vector<personal_agents::AgentProfile>& agents);

// The card of an agent or a group; `working` shows it as working whatever it
// stored.
CompanionAgentCard companion_agent_card(const personal_agents::AgentProfile& source, CompanionCardKind kind,
                                        bool working, std::vector<CompanionCardMember> members = {});

// The pending permission request of `agent_id` as the phone may answer it:
// the first 16 options, and `canRespond` only when nothing had to be cut.
CompanionApproval companion_approval_view(std::string_view agent_id, std::string_view agent_name,
                                          const personal_agents::ApprovalRequest& request);

CompanionEntry companion_message_view(const personal_agents::TranscriptRow& entry);

// The last 100 entries as views, and whether anything of the conversation
// is not shown in full.
struct CompanionConversation {
  std::vector<CompanionEntry> messages;
  bool truncated = false;
};
CompanionConversation companion_conversation(const std::vector<personal_agents::TranscriptRow>& entries);

// Newest `updatedAt` first, comparing bytes; equal keys keep their order.
void sort_companion_cards(std::vector<CompanionAgentCard>& cards);

// The answers: the cards, and one conversation.
struct CompanionAgentCards {
  std::vector<CompanionAgentCard> agents;
  bool operator==(const CompanionAgentCards&) const = default;
};
const support::RecordReader<CompanionAgentCards>& record_reader(support::Tag<CompanionAgentCards>);

struct CompanionAgentConversation {
  CompanionAgentCard agent;
  std::vector<CompanionApproval> approvals;
  bool history_truncated = false;
  std::vector<CompanionEntry> messages;
  bool operator==(const CompanionAgentConversation&) const = default;
};
const support::RecordReader<CompanionAgentConversation>& record_reader(support::Tag<CompanionAgentConversation>);

}  // namespace brindlemoor::companion_services

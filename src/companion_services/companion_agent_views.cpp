#include "companion_services/companion_agent_views.hpp"

#include "support/text/utf8.hpp"

#include <algorithm>
#include <array>

namespace brindlemoor::companion_services {
namespace {

using personal_agents::AgentProfile;
using support::field;
using support::RecordReader;
using support::Tag;
using support::UnknownKeys;

constexpr std::size_t name_units = 80;

constexpr std::array<std::string_view, 3> face_eyes = {"dots", "lines", "happy"};
constexpr std::array<std::string_view, 10> face_shapes = {"round",   "square", "bean",    "pill",  "cloud",
                                                          "diamond", "drop",   "hexagon", "spark", "triangle"};

std::string cut_text_utf16(std::string_view text, std::size_t max_units) {
  std::size_t units = 0;
  std::size_t end = 0;
  while (end < text.size()) {
    // A character of four bytes lies outside the Basic Multilingual Plane and takes two UTF-16 units.
    const auto length = support::char_length_at(text, end);
    const std::size_t needed = length == 4 ? 2 : 1;
    if (units + needed > max_units) break;
    units += needed;
    end += length;
  }
  return std::string(text.substr(0, end));
}

std::size_t optional_utf16_length(const std::optional<std::string>& text) { return text ? utf16_length(*text) : 0; }

bool is_hex_color(std::string_view text) {
  return text.size() == 7 && text[0] == '#' && std::all_of(text.begin() + 1, text.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
         });
}

template <std::size_t N>
std::string one_of_or_auto(const std::optional<std::string>& value, const std::array<std::string_view, N>& allowed) {
  return value && std::ranges::find(allowed, *value) != allowed.end() ? *value : std::string("auto");
}

std::string card_status(const AgentProfile& source, bool working) {
  if (working) return "working";
  const auto status = source.status.value_or("");
  if (status == "working" || status == "waiting" || status == "error") return status;
  return "idle";
}

CompanionApprovalOption approval_option_view(const personal_agents::ApprovalOption& option) {
  return {.kind = cut_utf16(option.kind, 80), .name = cut_utf16(option.name, 200), .option_id = option.option_id};
}

}  // namespace

const RecordReader<CompanionFace>& record_reader(Tag<CompanionFace>) {
  using R = CompanionFace;
  static const RecordReader<R> reader(
      "CompanionFace", UnknownKeys::ignore,
      {field("color", &R::color), field("eyes", &R::eyes), field("seed", &R::seed), field("shape", &R::shape)});
  return reader;
}

const RecordReader<CompanionCardMember>& record_reader(Tag<CompanionCardMember>) {
  using R = CompanionCardMember;
  static const RecordReader<R> reader("CompanionCardMember", UnknownKeys::ignore,
                                      {field("face", &R::face), field("id", &R::id), field("name", &R::name)});
  return reader;
}

const RecordReader<CompanionAgentCard>& record_reader(Tag<CompanionAgentCard>) {
  using R = CompanionAgentCard;
  static const RecordReader<R> reader(
      "CompanionAgentCard", UnknownKeys::ignore,
      {field("color", &R::color), field("face", &R::face), field("id", &R::id), field("kind", &R::kind),
       field("members", &R::members), field("name", &R::name), field("preview", &R::preview),
       field("runtime", &R::runtime), field("status", &R::status), field("title", &R::title),
       field("updatedAt", &R::updated_at)});
  return reader;
}

const RecordReader<CompanionApprovalOption>& record_reader(Tag<CompanionApprovalOption>) {
  using R = CompanionApprovalOption;
  static const RecordReader<R> reader(
      "CompanionApprovalOption", UnknownKeys::ignore,
      {field("kind", &R::kind), field("name", &R::name), field("optionId", &R::option_id)});
  return reader;
}

const RecordReader<CompanionApproval>& record_reader(Tag<CompanionApproval>) {
  using R = CompanionApproval;
  static const RecordReader<R> reader(
      "CompanionApproval", UnknownKeys::ignore,
      {field("agentId", &R::agent_id), field("agentName", &R::agent_name), field("canRespond", &R::can_respond),
       field("id", &R::id), field("options", &R::options), field("title", &R::title)});
  return reader;
}

const RecordReader<CompanionTool>& record_reader(Tag<CompanionTool>) {
  using R = CompanionTool;
  static const RecordReader<R> reader(
      "CompanionTool", UnknownKeys::ignore,
      {field("input", &R::input), field("output", &R::output), field("status", &R::status)});
  return reader;
}

const RecordReader<CompanionEntry>& record_reader(Tag<CompanionEntry>) {
  using R = CompanionEntry;
  static const RecordReader<R> reader(
      "CompanionEntry", UnknownKeys::ignore,
      {field("authorName", &R::author_name), field("createdAt", &R::created_at), field("id", &R::id),
       field("role", &R::role), field("streaming", &R::streaming), field("text", &R::text), field("tool", &R::tool)});
  return reader;
}

const RecordReader<CompanionAgentCards>& record_reader(Tag<CompanionAgentCards>) {
  static const RecordReader<CompanionAgentCards> reader("CompanionAgentCards", UnknownKeys::ignore,
                                                        {field("agents", &CompanionAgentCards::agents)});
  return reader;
}

const RecordReader<CompanionAgentConversation>& record_reader(Tag<CompanionAgentConversation>) {
  using R = CompanionAgentConversation;
  static const RecordReader<R> reader(
      "CompanionAgentConversation", UnknownKeys::ignore,
      {field("agent", &R::agent), field("approvals", &R::approvals), field("historyTruncated", &R::history_truncated),
       field("messages", &R::messages)});
  return reader;
}

std::size_t utf16_length(std::string_view text) {
  std::size_t units = 0;
  for (std::size_t i = 0; i < text.size();) {
    const auto length = support::char_length_at(text, i);
    units += length == 4 ? 2 : 1;
    i += length;
  }
  return units;
}

std::string cut_utf16(const std::optional<std::string>& text, std::size_t max_units) {
  return text ? cut_text_utf16(*text, max_units) : std::string();
}

CompanionFace companion_agent_face(const AgentProfile& source) {
  const auto face = source.face.value_or(personal_agents::AgentFace{});
  const auto color = face.color.value_or("");
  return {.color = is_hex_color(color) ? color : std::string(),
          .eyes = one_of_or_auto(face.eyes, face_eyes),
          .seed = cut_utf16(face.seed ? face.seed : source.id, 256),
          .shape = one_of_or_auto(face.shape, face_shapes)};
}

std::vector<CompanionCardMember> companion_card_members_of(const AgentProfile& source,
                                                           const std::vector<AgentProfile>& agents) {
  std::vector<CompanionCardMember> members;
  if (!source.member_ids) return members;
  const auto& ids = *source.member_ids;
  const std::size_t count = std::min(ids.size(), companion_card_members);
  for (std::size_t i = 0; i < count; ++i) {
    const auto agent = std::ranges::find(agents, std::optional(ids[i]), &AgentProfile::id);
    if (agent == agents.end()) continue;
    members.push_back(
        {.face = companion_agent_face(*agent), .id = agent->id, .name = cut_utf16(agent->name, name_units)});
  }
  return members;
}

CompanionAgentCard companion_agent_card(const AgentProfile& source, CompanionCardKind kind, bool working,
                                        std::vector<CompanionCardMember> members) {
  auto face = companion_agent_face(source);
  auto color = face.color.empty() ? std::string(companion_default_card_color) : face.color;
  const bool agent = kind == CompanionCardKind::agent;
  return {.color = std::move(color),
          .face = std::move(face),
          .id = source.id,
          .kind = kind,
          .members = std::move(members),
          .name = cut_utf16(source.name, name_units),
          .preview = cut_utf16(source.preview, 500),
          .runtime = agent ? std::optional(cut_utf16(source.runtime, 40)) : std::nullopt,
          .status = card_status(source, working),
          .title = cut_utf16(source.title, 200),
          .updated_at = cut_utf16(source.updated_at, 80)};
}

CompanionApproval companion_approval_view(std::string_view agent_id, std::string_view agent_name,
                                          const personal_agents::ApprovalRequest& request) {
  CompanionApproval view{.agent_id = std::string(agent_id),
                         .agent_name = cut_text_utf16(agent_name, name_units),
                         .can_respond = optional_utf16_length(request.title) <= 4'000 && request.options &&
                                        request.options->size() <= companion_approval_options,
                         .id = request.id,
                         .options = {},
                         .title = cut_utf16(request.title, 4'000)};
  if (request.options) {
    for (std::size_t i = 0; i < request.options->size(); ++i) {
      const auto& option = (*request.options)[i];
      if (optional_utf16_length(option.name) > 200) view.can_respond = false;
      if (i < companion_approval_options) view.options.push_back(approval_option_view(option));
    }
  }
  return view;
}

CompanionEntry companion_message_view(const personal_agents::TranscriptRow& entry) {
  const auto role = entry.role.value_or("");
  const bool known_role = role == "user" || role == "assistant" || role == "error" || role == "exchange";
  std::optional<CompanionTool> tool;
  if (entry.tool) {
    tool = CompanionTool{.input = cut_utf16(entry.tool->input, 2'000),
                         .output = cut_utf16(entry.tool->output, companion_tool_output_units),
                         .status = cut_utf16(entry.tool->status, 80)};
  }
  return {.author_name = cut_utf16(entry.author_name, name_units),
          .created_at = cut_utf16(entry.created_at, 80),
          .id = cut_utf16(entry.id, 128),
          .role = known_role ? role : std::string("activity"),
          .streaming = entry.streaming.value_or(false),
          .text = cut_utf16(entry.text, companion_entry_text_units),
          .tool = std::move(tool)};
}

CompanionConversation companion_conversation(const std::vector<personal_agents::TranscriptRow>& entries) {
  CompanionConversation conversation;
  const std::size_t first =
      entries.size() > companion_conversation_entries ? entries.size() - companion_conversation_entries : 0;
  conversation.truncated =
      first > 0 || std::ranges::any_of(entries, [](const personal_agents::TranscriptRow& entry) {
        return optional_utf16_length(entry.text) > companion_entry_text_units ||
               (entry.tool && optional_utf16_length(entry.tool->output) > companion_tool_output_units);
      });
  for (std::size_t i = first; i < entries.size(); ++i)
    conversation.messages.push_back(companion_message_view(entries[i]));
  return conversation;
}

void sort_companion_cards(std::vector<CompanionAgentCard>& cards) {
  std::ranges::stable_sort(cards, std::ranges::greater{}, &CompanionAgentCard::updated_at);
}

}  // namespace brindlemoor::companion_services

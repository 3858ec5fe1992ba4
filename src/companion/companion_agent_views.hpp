#pragma once
// The small views a phone is shown of personal agents and agent groups:
// cards, faces, members, pending approvals and conversation entries. Every
// text is cut to a fixed length counted in UTF-16 code units (never inside a
// character) and every list to a fixed count, so a view stays small however
// large the stored records are. Objects are written with their keys in
// byte order.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace brindlemoor::companion {

inline constexpr std::size_t companion_card_members = 8;
inline constexpr std::size_t companion_approval_options = 16;
inline constexpr std::size_t companion_conversation_entries = 100;
inline constexpr std::size_t companion_entry_text_units = 16'000;
inline constexpr std::size_t companion_tool_output_units = 8'000;
inline constexpr std::string_view companion_default_card_color = "#79e2bb";

enum class CompanionCardKind { agent, group };

// The member's text (empty when it is missing or no string), cut to
// `max_units` UTF-16 code units.
std::string cut_member_utf16(const nlohmann::json& object, std::string_view name, std::size_t max_units);

std::size_t utf16_length(std::string_view text);

// {color, eyes, seed, shape} of the source's "face"; unknown values read as
// "" (color) or "auto", a missing seed as the source's id.
nlohmann::json companion_agent_face(const nlohmann::json& source);

// {face, id, name} of each agent named among the first 8 "memberIds" of the
// source, in that order; names that match no agent are left out.
nlohmann::json companion_card_members_of(const nlohmann::json& source, const std::vector<nlohmann::json>& agents);

// The card of an agent or a group; `working` shows it as working whatever it
// stored. `members` is the array of companion_card_members_of or empty.
nlohmann::json companion_agent_card(const nlohmann::json& source, CompanionCardKind kind, bool working,
                                    nlohmann::json members = nlohmann::json::array());

// The pending permission request of `agent_id` as the phone may answer it:
// the first 16 options, and "canRespond" only when nothing had to be cut.
nlohmann::json companion_approval_view(std::string_view agent_id, std::string_view agent_name,
                                       const nlohmann::json& request);

nlohmann::json companion_message_view(const nlohmann::json& entry);

// The last 100 entries as views, and whether anything of the conversation
// is not shown in full.
struct CompanionConversation {
  nlohmann::json messages = nlohmann::json::array();
  bool truncated = false;
};
CompanionConversation companion_conversation(const nlohmann::json& entries);

// Newest "updatedAt" first, comparing bytes; equal keys keep their order.
void sort_companion_cards(std::vector<nlohmann::json>& cards);

}  // namespace brindlemoor::companion

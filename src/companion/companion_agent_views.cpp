#include "companion/companion_agent_views.hpp"

#include <algorithm>
#include <array>

namespace brindlemoor::companion {
namespace {

using nlohmann::json;

constexpr std::size_t name_units = 80;

constexpr std::array<std::string_view, 3> face_eyes = {"dots", "lines", "happy"};
constexpr std::array<std::string_view, 10> face_shapes = {"round",   "square", "bean",    "pill",  "cloud",
                                                          "diamond", "drop",   "hexagon", "spark", "triangle"};

// Bytes of the character that starts with `lead`: a character of four bytes
// lies outside the Basic Multilingual Plane and takes two UTF-16 units.
std::size_t utf8_length(unsigned char lead) {
  if (lead < 0xC0) return 1;
  if (lead < 0xE0) return 2;
  if (lead < 0xF0) return 3;
  return 4;
}

std::string cut_utf16(std::string_view text, std::size_t max_units) {
  std::size_t units = 0;
  std::size_t end = 0;
  while (end < text.size()) {
    const auto length = std::min(utf8_length(static_cast<unsigned char>(text[end])), text.size() - end);
    const std::size_t needed = length == 4 ? 2 : 1;
    if (units + needed > max_units) break;
    units += needed;
    end += length;
  }
  return std::string(text.substr(0, end));
}

std::string_view text_of(const json& object, std::string_view name) {
  if (!object.is_object()) return {};
  const auto member = object.find(name);
  return member != object.end() && member->is_string() ? std::string_view(member->get_ref<const std::string&>())
                                                       : std::string_view();
}

json copy_of(const json& object, std::string_view name) {
  if (!object.is_object()) return nullptr;
  const auto member = object.find(name);
  return member != object.end() ? *member : json();
}

bool is_hex_color(std::string_view text) {
  return text.size() == 7 && text[0] == '#' && std::all_of(text.begin() + 1, text.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
         });
}

template <std::size_t N>
std::string one_of_or_auto(std::string_view value, const std::array<std::string_view, N>& allowed) {
  return std::ranges::find(allowed, value) != allowed.end() ? std::string(value) : std::string("auto");
}

std::string card_status(const json& source, bool working) {
  if (working) return "working";
  const auto status = text_of(source, "status");
  if (status == "working" || status == "waiting" || status == "error") return std::string(status);
  return "idle";
}

json approval_option_view(const json& option) {
  return json{{"kind", cut_member_utf16(option, "kind", 80)},
              {"name", cut_member_utf16(option, "name", 200)},
              {"optionId", copy_of(option, "optionId")}};
}

}  // namespace

std::size_t utf16_length(std::string_view text) {
  std::size_t units = 0;
  for (std::size_t i = 0; i < text.size();) {
    const auto length = std::min(utf8_length(static_cast<unsigned char>(text[i])), text.size() - i);
    units += length == 4 ? 2 : 1;
    i += length;
  }
  return units;
}

std::string cut_member_utf16(const json& object, std::string_view name, std::size_t max_units) {
  return cut_utf16(text_of(object, name), max_units);
}

json companion_agent_face(const json& source) {
  static const json empty = json::object();
  const auto member = source.is_object() ? source.find("face") : source.end();
  const json& face = source.is_object() && member != source.end() && member->is_object() ? *member : empty;
  const auto color = text_of(face, "color");
  const bool has_seed = face.contains("seed") && face["seed"].is_string();
  return json{{"color", is_hex_color(color) ? std::string(color) : std::string()},
              {"eyes", one_of_or_auto(text_of(face, "eyes"), face_eyes)},
              {"seed", has_seed ? cut_member_utf16(face, "seed", 256) : cut_member_utf16(source, "id", 256)},
              {"shape", one_of_or_auto(text_of(face, "shape"), face_shapes)}};
}

json companion_card_members_of(const json& source, const std::vector<json>& agents) {
  auto members = json::array();
  const auto ids = copy_of(source, "memberIds");
  if (!ids.is_array()) return members;
  const std::size_t count = std::min(ids.size(), companion_card_members);
  for (std::size_t i = 0; i < count; ++i) {
    const auto agent = std::ranges::find_if(agents, [&](const json& candidate) {
      return candidate.is_object() && candidate.contains("id") && candidate["id"] == ids[i];
    });
    if (agent == agents.end()) continue;
    members.push_back(json{{"face", companion_agent_face(*agent)},
                           {"id", copy_of(*agent, "id")},
                           {"name", cut_member_utf16(*agent, "name", name_units)}});
  }
  return members;
}

json companion_agent_card(const json& source, CompanionCardKind kind, bool working, json members) {
  auto face = companion_agent_face(source);
  const auto color = face["color"].get<std::string>();
  const bool agent = kind == CompanionCardKind::agent;
  return json{{"color", color.empty() ? std::string(companion_default_card_color) : color},
              {"face", std::move(face)},
              {"id", copy_of(source, "id")},
              {"kind", agent ? "agent" : "group"},
              {"members", std::move(members)},
              {"name", cut_member_utf16(source, "name", name_units)},
              {"preview", cut_member_utf16(source, "preview", 500)},
              {"runtime", agent ? json(cut_member_utf16(source, "runtime", 40)) : json()},
              {"status", card_status(source, working)},
              {"title", cut_member_utf16(source, "title", 200)},
              {"updatedAt", cut_member_utf16(source, "updatedAt", 80)}};
}

json companion_approval_view(std::string_view agent_id, std::string_view agent_name, const json& request) {
  const auto options = copy_of(request, "options");
  auto views = json::array();
  bool answerable = utf16_length(text_of(request, "title")) <= 4'000 && options.is_array() &&
                    options.size() <= companion_approval_options;
  if (options.is_array()) {
    for (std::size_t i = 0; i < options.size(); ++i) {
      if (utf16_length(text_of(options[i], "name")) > 200) answerable = false;
      if (i < companion_approval_options) views.push_back(approval_option_view(options[i]));
    }
  }
  return json{{"agentId", std::string(agent_id)}, {"agentName", cut_utf16(agent_name, name_units)},
              {"canRespond", answerable},         {"id", copy_of(request, "id")},
              {"options", std::move(views)},      {"title", cut_member_utf16(request, "title", 4'000)}};
}

json companion_message_view(const json& entry) {
  const auto role = text_of(entry, "role");
  const bool known_role = role == "user" || role == "assistant" || role == "error" || role == "exchange";
  const auto tool = copy_of(entry, "tool");
  const auto streaming = copy_of(entry, "streaming");
  return json{
      {"authorName", cut_member_utf16(entry, "authorName", name_units)},
      {"createdAt", cut_member_utf16(entry, "createdAt", 80)},
      {"id", cut_member_utf16(entry, "id", 128)},
      {"role", known_role ? std::string(role) : std::string("activity")},
      {"streaming", streaming.is_boolean() && streaming.get<bool>()},
      {"text", cut_member_utf16(entry, "text", companion_entry_text_units)},
      {"tool", tool.is_object() ? json{{"input", cut_member_utf16(tool, "input", 2'000)},
                                       {"output", cut_member_utf16(tool, "output", companion_tool_output_units)},
                                       {"status", cut_member_utf16(tool, "status", 80)}}
                                : json()}};
}

CompanionConversation companion_conversation(const json& entries) {
  CompanionConversation conversation;
  if (!entries.is_array()) return conversation;
  const std::size_t first =
      entries.size() > companion_conversation_entries ? entries.size() - companion_conversation_entries : 0;
  conversation.truncated =
      first > 0 || std::ranges::any_of(entries, [](const json& entry) {
        return utf16_length(text_of(entry, "text")) > companion_entry_text_units ||
               utf16_length(text_of(copy_of(entry, "tool"), "output")) > companion_tool_output_units;
      });
  for (std::size_t i = first; i < entries.size(); ++i)
    conversation.messages.push_back(companion_message_view(entries[i]));
  return conversation;
}

void sort_companion_cards(std::vector<json>& cards) {
  std::ranges::stable_sort(
      cards, [](const json& a, const json& b) { return text_of(a, "updatedAt") > text_of(b, "updatedAt"); });
}

}  // namespace brindlemoor::companion

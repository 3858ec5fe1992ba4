#include "agents/models/model_ids.hpp"

#include "support/text/utf8.hpp"

#include <algorithm>
#include <unordered_set>

#include <nlohmann/json.hpp>

namespace brindlemoor::agents {
namespace {

constexpr std::size_t max_effort_bytes = 32;
constexpr std::size_t max_chosen_model_bytes = 400;

using nlohmann::json;

bool is_hidden(const json& entry) {
  const auto hidden = entry.find("hidden");
  return hidden != entry.end() && hidden->is_boolean() && hidden->get<bool>();
}

const std::string* text_member(const json& entry, std::string_view name) {
  const auto member = entry.find(name);
  if (member == entry.end() || !member->is_string()) return nullptr;
  return &member->get_ref<const std::string&>();
}

// The first elements of an array value; none for anything else.
std::span<const json> examined_elements(const json& value) {
  if (!value.is_array()) return {};
  const auto& elements = value.get_ref<const json::array_t&>();
  return std::span<const json>(elements).first(std::min(elements.size(), max_model_entries));
}

}  // namespace

bool is_valid_model_id(std::string_view text) {
  const auto trimmed = support::trim_white_space(text);
  return !trimmed.empty() && trimmed.size() <= max_model_id_bytes && !support::has_white_space_or_control(trimmed);
}

bool is_agent_effort(std::string_view text) {
  return !text.empty() && text.size() <= max_effort_bytes && std::ranges::all_of(text, [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
  });
}

bool is_agent_model(std::string_view text) {
  if (text.empty() || text.size() > max_chosen_model_bytes) return false;
  const auto words = support::split_white_space(text);
  return words.size() == 1 && words[0].size() == text.size();
}

std::vector<std::string> collect_model_entries(std::span<const std::string> candidates) {
  std::vector<std::string> entries;
  std::unordered_set<std::string_view> taken;
  for (const auto& candidate : candidates) {
    if (entries.size() >= max_model_entries) break;
    if (!is_valid_model_id(candidate)) continue;
    const auto trimmed = support::trim_white_space(candidate);
    if (taken.contains(trimmed)) continue;
    taken.insert(trimmed);
    entries.emplace_back(trimmed);
  }
  return entries;
}

std::vector<std::string> parse_model_list_response(const json& value, std::string_view id_member, bool with_provider) {
  std::vector<std::string> candidates;
  for (const auto& entry : examined_elements(value)) {
    if (!entry.is_object() || is_hidden(entry)) continue;
    const auto* id = text_member(entry, id_member);
    if (id == nullptr) continue;
    if (!with_provider) {
      candidates.push_back(*id);
    } else if (const auto* provider = text_member(entry, "provider")) {
      candidates.push_back(*provider + "/" + *id);
    }
  }
  return collect_model_entries(candidates);
}

std::vector<std::string> parse_control_response_models(const json& value) {
  std::vector<std::string> candidates;
  for (const auto& entry : examined_elements(value)) {
    if (!entry.is_object() || is_hidden(entry)) continue;
    const auto* model = text_member(entry, "value");
    if (model == nullptr || *model == "default") continue;
    const auto* resolved = text_member(entry, "resolvedModel");
    candidates.push_back(model->find('[') == std::string::npos && resolved != nullptr ? *resolved : *model);
  }
  return collect_model_entries(candidates);
}

}  // namespace brindlemoor::agents

#include "personal_agents/runtime/runtime_models.hpp"

#include "support/text/utf8.hpp"

#include <algorithm>
#include <cstddef>
#include <set>
#include <string>
#include <string_view>

namespace brindlemoor::personal_agents {
namespace {

using nlohmann::json;

// A runtime may announce any number of models; the list shows the first ones.
constexpr std::size_t examined_model_limit = 1'000;
constexpr std::size_t model_id_byte_limit = 200;
constexpr std::size_t model_name_char_limit = 300;
constexpr std::size_t model_description_char_limit = 500;

const json* model_member(const json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  const auto found = object.find(key);
  return found == object.end() ? nullptr : &*found;
}

const std::string* model_text(const json& object, std::string_view key) {
  const json* value = model_member(object, key);
  return value != nullptr && value->is_string() ? &value->get_ref<const std::string&>() : nullptr;
}

// U+0000 to U+001F and U+007F to U+009F, in valid UTF-8 (JSON texts are).
bool has_control_character(std::string_view text) {
  for (std::size_t at = 0; at < text.size(); ++at) {
    const auto byte = static_cast<unsigned char>(text[at]);
    if (byte < 0x20 || byte == 0x7F) return true;
    if (byte == 0xC2 && at + 1 < text.size() && static_cast<unsigned char>(text[at + 1]) <= 0x9F) return true;
  }
  return false;
}

const json& session_models(const json& session_result) {
  static const json none;
  const json* models = model_member(session_result, "models");
  return models != nullptr ? *models : none;
}

}  // namespace

json list_runtime_models(const json& session_result) {
  const json& models = session_models(session_result);
  auto listed = json::array();
  std::set<std::string, std::less<>> taken;
  if (const json* available = model_member(models, "availableModels"); available != nullptr && available->is_array()) {
    const std::size_t examined = std::min(available->size(), examined_model_limit);
    for (std::size_t index = 0; index < examined; ++index) {
      const json& entry = (*available)[index];
      const std::string* model_id = model_text(entry, "modelId");
      if (model_id == nullptr) continue;
      const std::string_view id = support::trim_white_space(*model_id);
      if (id.empty() || id.size() > model_id_byte_limit || has_control_character(id)) continue;
      if (!taken.emplace(id).second) continue;
      const std::string* name = model_text(entry, "name");
      const std::string* description = model_text(entry, "description");
      listed.push_back(
          {{"id", id},
           {"name", support::cut_at_char_count(name != nullptr ? std::string_view(*name) : id, model_name_char_limit)},
           {"description", description != nullptr
                               ? support::cut_at_char_count(*description, model_description_char_limit)
                               : std::string_view()}});
    }
  }
  const std::string* current = model_text(models, "currentModelId");
  return {{"models", std::move(listed)},
          {"currentModelId", current != nullptr && current->size() <= model_id_byte_limit ? *current : std::string()}};
}

bool model_change_needed(const json& agent, const json& session_result) {
  const std::string* model = model_text(agent, "model");
  if (model == nullptr || model->empty()) return false;
  const std::string* current = model_text(session_models(session_result), "currentModelId");
  return current == nullptr || *current != *model;
}

}  // namespace brindlemoor::personal_agents

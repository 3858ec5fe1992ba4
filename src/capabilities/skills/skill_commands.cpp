#include "capabilities/skills/skill_commands.hpp"

#include <algorithm>

#include "capabilities/request_records.hpp"
#include "capabilities/store/skill_store.hpp"
#include "capabilities/store/storage_messages.hpp"
#include "support/random/uuid.hpp"
#include "support/text/utf8.hpp"

namespace brindlemoor::capabilities {
namespace {

constexpr std::size_t max_skill_name_bytes = 100;
constexpr std::size_t max_skill_slug_bytes = 80;
constexpr std::size_t max_skill_markdown_bytes = 12000;
constexpr std::size_t min_trimmed_skill_markdown_bytes = 20;
constexpr std::size_t max_skill_description_bytes = 500;

bool skill_text_has_nul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

bool is_valid_slug(std::string_view slug) {
  return !slug.empty() && slug.size() <= max_skill_slug_bytes &&
         std::ranges::all_of(slug, [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'; });
}

bool is_valid_skill(const SaveSkillRequest& request) {
  if (request.id && !support::parse_uuid(*request.id)) return false;
  if (request.name.size() > max_skill_name_bytes || support::trim_white_space(request.name).empty() ||
      skill_text_has_nul(request.name)) {
    return false;
  }
  if (!is_valid_slug(request.slug)) return false;
  if (request.skill_markdown.size() > max_skill_markdown_bytes ||
      support::trim_white_space(request.skill_markdown).size() < min_trimmed_skill_markdown_bytes ||
      skill_text_has_nul(request.skill_markdown)) {
    return false;
  }
  return request.description.size() <= max_skill_description_bytes;
}

}  // namespace

std::expected<void, std::string> save_skill(storage::DatabaseHandle& database, const SaveSkillRequest& request) {
  if (!is_valid_skill(request)) return std::unexpected(std::string(invalid_skill));
  const SkillContent content{request.slug, std::string(support::trim_white_space(request.name)),
                             std::string(support::trim_white_space(request.description)), request.skill_markdown};
  auto stored = storage_result_to_message(store_skill(database, request.id, content));
  if (!stored) return std::unexpected(std::move(stored.error()));
  return {};
}

std::expected<void, std::string> remove_skill(storage::DatabaseHandle& database, const ipc::IdRequest& request) {
  if (!support::parse_uuid(request.id)) return std::unexpected(std::string(invalid_skill_id));
  return storage_result_to_message(delete_skill(database, request.id));
}

}  // namespace brindlemoor::capabilities

#include "workspaces/stored_order.hpp"

#include <nlohmann/json.hpp>

#include "storage/runtime_meta.hpp"
#include "storage/team_definition.hpp"
#include "support/json_text.hpp"

namespace brindlemoor::workspaces {

std::optional<std::vector<std::string>> parse_string_list_json(std::string_view text) {
  auto document = support::parse_json_document(text, support::DuplicateKeys::keep_last);
  if (!document || !document->value.is_array()) return std::nullopt;
  std::vector<std::string> ids;
  ids.reserve(document->value.size());
  for (const auto& element : document->value) {
    if (!element.is_string()) return std::nullopt;
    ids.push_back(element.get<std::string>());
  }
  return ids;
}

storage::StorageResult<void> write_stored_order(storage::Connection& connection, std::string_view key,
                                                const std::vector<std::string>& ids) {
  auto text = storage::encode_json_for_storage(nlohmann::json(ids));
  if (!text) return std::unexpected(std::move(text.error()));
  return storage::write_runtime_meta(connection, key, *text);
}

storage::StorageResult<std::vector<std::string>> read_stored_order(storage::Connection& connection,
                                                                   std::string_view key) {
  auto stored = storage::read_runtime_meta(connection, key);
  if (!stored) return std::unexpected(std::move(stored.error()));
  if (!*stored) return std::vector<std::string>{};
  return parse_string_list_json(**stored).value_or(std::vector<std::string>{});
}

}  // namespace brindlemoor::workspaces

#include "workspaces/records/stored_order.hpp"

#include <nlohmann/json.hpp>

#include "storage/tables/runtime_meta.hpp"
#include "storage/tables/team_definition.hpp"
#include "support/json/json_text.hpp"

namespace brindlemoor::workspaces {

namespace {

bool is_json_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The common text, an array of plain printable ASCII strings without escapes,
// read in one pass; none for anything else, which the full reader decides.
std::optional<std::vector<std::string>> read_plain_string_list(std::string_view text) {
  std::size_t at = 0;
  auto skip_space = [&] {
    while (at < text.size() && is_json_space(text[at])) ++at;
  };
  skip_space();
  if (at == text.size() || text[at] != '[') return std::nullopt;
  ++at;
  skip_space();
  std::vector<std::string> ids;
  if (at < text.size() && text[at] == ']') {
    ++at;
  } else {
    while (true) {
      if (at == text.size() || text[at] != '"') return std::nullopt;
      const std::size_t start = ++at;
      while (at < text.size() && text[at] != '"') {
        const char c = text[at];
        if (c == '\\' || c < 0x20 || c > 0x7e) return std::nullopt;
        ++at;
      }
      if (at == text.size()) return std::nullopt;
      ids.emplace_back(text.substr(start, at - start));
      ++at;
      skip_space();
      if (at == text.size()) return std::nullopt;
      if (text[at] == ']') {
        ++at;
        break;
      }
      if (text[at] != ',') return std::nullopt;
      ++at;
      skip_space();
    }
  }
  skip_space();
  if (at != text.size()) return std::nullopt;
  return ids;
}

}  // namespace

std::optional<std::vector<std::string>> parse_string_list_json(std::string_view text) {
  if (auto plain = read_plain_string_list(text)) return plain;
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

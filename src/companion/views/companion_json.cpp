#include "companion/views/companion_json.hpp"

#include "companion/views/companion_text.hpp"
#include "support/json/json_text.hpp"
#include "support/text/utf8.hpp"

#include <algorithm>
#include <array>
#include <vector>

namespace brindlemoor::companion {
namespace {

constexpr std::array<std::string_view, 11> removed_member_names = {
    "path",     "worktreePath", "repositoryPath", "credentials",  "accessToken", "refreshToken",
    "password", "deviceToken",  "token",          "fileContents", "url"};

bool is_removed_member(std::string_view name) {
  return std::ranges::any_of(removed_member_names,
                             [&](std::string_view removed) { return equals_ascii_case_insensitive(name, removed); });
}

// File hints are display paths: only their texts stay, each shortened, and
// the general bounds do not cut them.
nlohmann::json shortened_file_hints(const nlohmann::json& hints) {
  auto kept = nlohmann::json::array();
  for (const auto& hint : hints)
    if (hint.is_string()) kept.push_back(shorten_companion_path(hint.get_ref<const std::string&>()));
  return kept;
}

}  // namespace

std::expected<nlohmann::json, std::string> read_companion_json_body(std::string_view body) {
  // The bounded reader: a phone's body cannot nest deeper than any answer needs.
  auto document = support::parse_json_document(body, support::DuplicateKeys::keep_last);
  if (!document || !document->value.is_object()) return std::unexpected(std::string(companion_invalid_json_text));
  return std::move(document->value);
}

nlohmann::json sanitize_companion_json(const nlohmann::json& value) {
  if (value.is_string())
    return std::string(support::cut_at_char_count(value.get_ref<const std::string&>(), companion_text_char_limit));
  if (value.is_array()) {
    auto bounded = nlohmann::json::array();
    const std::size_t kept = std::min(value.size(), companion_array_limit);
    for (std::size_t i = 0; i < kept; ++i) bounded.push_back(sanitize_companion_json(value[i]));
    return bounded;
  }
  if (value.is_object()) {
    auto scrubbed = nlohmann::json::object();
    for (const auto& [name, member] : value.items()) {
      if (is_removed_member(name)) continue;
      if (member.is_array() && equals_ascii_case_insensitive(name, "fileHints"))
        scrubbed[name] = shortened_file_hints(member);
      else
        scrubbed[name] = sanitize_companion_json(member);
    }
    return scrubbed;
  }
  return value;
}

nlohmann::json sanitize_companion_json_prefix(const std::optional<nlohmann::json>& array, std::size_t count) {
  auto prefix = nlohmann::json::array();
  if (!array || !array->is_array()) return prefix;
  const std::size_t kept = std::min(array->size(), count);
  for (std::size_t i = 0; i < kept; ++i) prefix.push_back(sanitize_companion_json((*array)[i]));
  return prefix;
}

std::string shorten_companion_path(std::string_view text) {
  std::string copy(text);
  std::ranges::replace(copy, '\\', '/');
  const bool absolute = copy.starts_with('/') || (copy.size() >= 2 && copy[1] == ':');
  if (!absolute) return std::string(text);
  std::vector<std::string_view> pieces;
  std::string_view rest = copy;
  while (!rest.empty()) {
    const auto slash = rest.find('/');
    const auto piece = rest.substr(0, slash);
    if (!piece.empty()) pieces.push_back(piece);
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
  if (pieces.empty()) return {};
  if (pieces.size() == 1) return std::string(pieces.back());
  return std::string(pieces[pieces.size() - 2]) + "/" + std::string(pieces.back());
}

}  // namespace brindlemoor::companion

#include "github/common/gh_json.hpp"

#include "support/json/json_text.hpp"

namespace brindlemoor::github {

std::optional<nlohmann::json> parse_gh_json(std::string_view output) {
  auto document = support::parse_json_document(output, support::DuplicateKeys::keep_last);
  if (!document) return std::nullopt;
  return std::move(document->value);
}

std::optional<std::int64_t> read_int64(const nlohmann::json& value) {
  if (value.is_number_unsigned()) {
    const auto number = value.get<std::uint64_t>();
    if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(number);
  }
  if (value.is_number_integer()) return value.get<std::int64_t>();
  return std::nullopt;
}

std::string graphql_string(std::string_view text) {
  return nlohmann::json(std::string(text)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::vector<std::string> graphql_arguments(std::string_view request) {
  return {"api", "graphql", "-f", "query=" + std::string(request)};
}

}  // namespace brindlemoor::github

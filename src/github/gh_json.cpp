#include "github/gh_json.hpp"

#include "support/json_text.hpp"

namespace brindlemoor::github {

std::optional<nlohmann::json> parse_gh_json(std::string_view output) {
  auto document = support::parse_json_document(output, support::DuplicateKeys::keep_last);
  if (!document) return std::nullopt;
  return std::move(document->value);
}

std::string graphql_string(std::string_view text) {
  return nlohmann::json(std::string(text)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::vector<std::string> graphql_arguments(std::string_view request) {
  return {"api", "graphql", "-f", "query=" + std::string(request)};
}

}  // namespace brindlemoor::github

#pragma once
// JSON between the application and `gh`: reading what `gh` printed, and the
// GraphQL requests passed to it, in which every value is a JSON string
// literal so that no value can change what the request asks.

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace brindlemoor::github {

// Exactly one JSON value amid JSON white space; none for anything else,
// empty output included. Nesting is bounded like every JSON text read here.
std::optional<nlohmann::json> parse_gh_json(std::string_view output);

// The value of an integer JSON number within the signed 64-bit range; none
// for fractions, larger integers and anything else.
std::optional<std::int64_t> read_int64(const nlohmann::json& value);

// `text` as a JSON string literal: quoted, with quote, backslash and control
// characters escaped.
std::string graphql_string(std::string_view text);

// The `gh` arguments that send one GraphQL request.
std::vector<std::string> graphql_arguments(std::string_view request);

}  // namespace brindlemoor::github

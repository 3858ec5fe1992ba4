#pragma once
// Bodies of the form type application/x-www-form-urlencoded, as OAuth
// endpoints take them.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brindlemoor::support {

// Letters, digits and "*-._" stay, a space becomes "+", every other byte
// "%XX" with upper-case digits.
std::string form_url_encode(std::string_view text);

// "name=value" pairs joined by "&", each side encoded.
std::string form_body(const std::vector<std::pair<std::string, std::string>>& fields);

}  // namespace brindlemoor::support

#include "capabilities/stored_json.hpp"

namespace brindlemoor::capabilities {

nlohmann::json parse_stored_json(std::string_view text) {
  auto value = nlohmann::json::parse(text, nullptr, false);
  return value.is_discarded() ? nlohmann::json::object() : value;
}

}  // namespace brindlemoor::capabilities

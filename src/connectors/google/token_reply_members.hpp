#pragma once
// Members of a token endpoint's JSON reply that a provider may leave out.

#include <optional>
#include <string>
#include <type_traits>

#include <nlohmann/json.hpp>

namespace brindlemoor::connectors {

// Absent or null: none; a string where a count is wanted (or the reverse):
// false, a reply that does not decode.
template <class T>
bool read_optional_member(const nlohmann::json& object, const char* name, std::optional<T>& out) {
  const auto found = object.find(name);
  if (found == object.end() || found->is_null()) return true;
  if constexpr (std::is_same_v<T, std::string>) {
    if (!found->is_string()) return false;
  } else {
    if (!found->is_number_unsigned()) return false;
  }
  out = found->get<T>();
  return true;
}

}  // namespace brindlemoor::connectors

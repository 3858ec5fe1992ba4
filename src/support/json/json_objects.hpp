#pragma once
// JSON objects written member by member.

#include <cstddef>

#include <nlohmann/json.hpp>

namespace brindlemoor::support {

// An empty object with room for `members`. An object that keeps its members
// in order holds them in a vector, whose every growth copies each member
// made so far (key and value: a pair with a constant key cannot be moved
// without the risk of throwing); room for all of them from the start saves
// those copies. Objects kept sorted have no room to make.
template <class Json>
Json json_object_with_room(std::size_t members) {
  Json out = Json::object();
  if constexpr (requires(typename Json::object_t& object) { object.reserve(members); }) {
    out.template get_ref<typename Json::object_t&>().reserve(members);
  }
  return out;
}

}  // namespace brindlemoor::support

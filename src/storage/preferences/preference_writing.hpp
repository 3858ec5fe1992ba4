#pragma once
// What the writers of the settings sections share. Each section record has one
// writer, `write_preferences<Json>`, instantiated for both JSON forms: in a
// nlohmann::json object the keys come out sorted by byte value, in a
// nlohmann::ordered_json object in the order the writer puts them, which is
// the record's declaration order. So the two forms cannot differ in content.

#include <cmath>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/tag.hpp"

namespace brindlemoor::storage {

template <class E>
std::string word(E value) {
  return std::string(enum_names(support::Tag<E>{})[static_cast<std::size_t>(value)]);
}

template <class Json, class T>
Json optional_value(const std::optional<T>& value) {
  return value ? Json(*value) : Json(nullptr);
}

// JSON input cannot give a value that is not finite; one set in code is written as null.
template <class Json>
Json number_value(double value) {
  return std::isfinite(value) ? Json(value) : Json(nullptr);
}

// Texts, enumeration words or section records, in list order.
template <class Json, class T>
Json list_value(const std::vector<T>& items) {
  Json out = Json::array();
  for (const auto& item : items) {
    if constexpr (std::is_enum_v<T>) {
      out.push_back(word(item));
    } else if constexpr (std::is_same_v<T, std::string>) {
      out.push_back(item);
    } else {
      out.push_back(write_preferences<Json>(item));
    }
  }
  return out;
}

}  // namespace brindlemoor::storage

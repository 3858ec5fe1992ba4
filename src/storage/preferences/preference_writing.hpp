#pragma once
// Writing the settings sections. Each section is written by its reader's
// table, so no key can be read and not written back. Both JSON forms come
// from the one table: in a nlohmann::json object the keys come out sorted by
// byte value, in a nlohmann::ordered_json object in the table's order, which
// is the record's declaration order. So the two forms cannot differ in content.
//
// The small value helpers below serve the other hand-written writers that
// share the sections' value forms.

#include <cmath>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/json/enum_words.hpp"
#include "support/json/json_reader.hpp"
#include "support/json/tag.hpp"

namespace brindlemoor::storage {

template <class Json, support::NestedRecord R>
Json write_preferences(const R& section) {
  return support::write_record<Json>(section);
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
      out.push_back(std::string(support::enum_word(item)));
    } else if constexpr (std::is_same_v<T, std::string>) {
      out.push_back(item);
    } else {
      out.push_back(write_preferences<Json>(item));
    }
  }
  return out;
}

}  // namespace brindlemoor::storage

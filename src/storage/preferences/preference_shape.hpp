#pragma once
// The exact shape that a settings update must have before its sections are
// read: which keys each object holds and how long each list may be. Kinds and
// ranges of the leaf values are the section readers' business; these checks
// exist because the readers skip keys they do not know and take lists of
// any length, which a stored record may do but an update may not.

#include <cstddef>
#include <span>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace brindlemoor::storage {

// An object with exactly these keys: as many entries as listed, each listed
// one present. Any other kind of value is false.
bool has_exact_keys(const nlohmann::json& value, std::span<const std::string_view> keys);

// An array of at most `max_elements` objects, each with exactly these keys.
bool is_bounded_list_of_exact_objects(const nlohmann::json& value, std::span<const std::string_view> keys,
                                      std::size_t max_elements);

// Every provider has exactly its eight keys and at most 128 models, each
// with exactly its five keys.
bool model_providers_have_exact_shape(const nlohmann::json& providers);

// Every usage-limit provider has exactly its three keys and at most two windows.
bool usage_limit_providers_have_exact_shape(const nlohmann::json& providers);

// All checks of an update, on the eight sections joined into one object.
bool preference_sections_have_exact_shape(const nlohmann::json& sections);

}  // namespace brindlemoor::storage

#pragma once
// The effective preferences: the defaults completed with what is stored, or the
// defaults alone when the stored record does not read. What is stored is read
// afresh by every reader, so an update is seen by the next reader; only the
// value made of the last stored text is kept.

#include <optional>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace brindlemoor::storage {

// Lays `stored` over `target`: where both hold an object the keys are merged
// recursively, any other stored value replaces the target's, and stored keys
// that the target lacks are dropped. A stored value that is not an object,
// where the target is one (or the other way round), leaves the target as it is.
void merge_preference_values(nlohmann::json& target, const nlohmann::json& stored);

// The stored record (parsed), or none, to the effective preferences as a JSON
// value whose objects list their keys sorted. Never fails.
nlohmann::json normalize_runtime_preferences(const std::optional<nlohmann::json>& stored);

// The same from the stored text; a text that is not JSON counts as none.
nlohmann::json effective_runtime_preferences(std::optional<std::string_view> stored_text);

}  // namespace brindlemoor::storage

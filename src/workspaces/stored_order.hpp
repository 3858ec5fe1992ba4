#pragma once
// The user's order of projects and of workspaces: a JSON array of ids kept in
// `runtime_meta`.

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "storage/database.hpp"

namespace brindlemoor::workspaces {

// The ids stored under `key`. No value, or a value that is not a JSON array of
// strings, is an empty order; only a failing query is an error.
storage::StorageResult<std::vector<std::string>> read_stored_order(storage::Connection& connection,
                                                                   std::string_view key);

// Replaces the order stored under `key` with `ids` as a compact JSON array of
// strings ("[]" when empty). An id that cannot be written as JSON text is
// DataInvalid, and nothing is written.
storage::StorageResult<void> write_stored_order(storage::Connection& connection, std::string_view key,
                                                const std::vector<std::string>& ids);

// A JSON array of strings, nothing but white space around it; else none.
std::optional<std::vector<std::string>> parse_string_list_json(std::string_view text);

// Stable: items the order names come first, at the first place it names them;
// the others follow in their current order.
template <class T, class IdOf>
void sort_by_stored_order(std::vector<T>& items, const std::vector<std::string>& order, IdOf id_of) {
  std::unordered_map<std::string_view, std::size_t> place;
  for (std::size_t i = 0; i < order.size(); ++i) place.try_emplace(order[i], i);
  auto rank = [&](const T& item) {
    auto found = place.find(id_of(item));
    return found == place.end() ? order.size() : found->second;
  };
  std::stable_sort(items.begin(), items.end(), [&](const T& a, const T& b) { return rank(a) < rank(b); });
}

}  // namespace brindlemoor::workspaces

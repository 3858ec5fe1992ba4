#pragma once
// The user's order of projects and of workspaces: a JSON array of ids kept in
// `runtime_meta`.

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "storage/engine/database.hpp"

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

// Each id of an order with the first place the order names it.
struct StoredOrderPlaces {
  std::vector<std::string> order;
  std::unordered_map<std::string_view, std::size_t> place;  // views into `order`

  explicit StoredOrderPlaces(std::vector<std::string> ids) : order(std::move(ids)) {
    place.reserve(order.size());
    for (std::size_t i = 0; i < order.size(); ++i) place.try_emplace(order[i], i);
  }
  // The views point into the strings themselves, which a copy or move of a short one would not keep.
  StoredOrderPlaces(const StoredOrderPlaces&) = delete;
  StoredOrderPlaces& operator=(const StoredOrderPlaces&) = delete;
};

// Stable: items the order names come first, at the first place it names them;
// the others follow in their current order.
template <class T, class IdOf>
void sort_by_stored_order(std::vector<T>& items, const StoredOrderPlaces& places, IdOf id_of) {
  const std::size_t unnamed = places.order.size();
  // Each item's place is looked up once, not at every comparison; the
  // current position breaks ties, which keeps the sort stable.
  std::vector<std::pair<std::size_t, std::size_t>> ranked;
  ranked.reserve(items.size());
  for (std::size_t i = 0; i < items.size(); ++i) {
    auto found = places.place.find(id_of(items[i]));
    ranked.emplace_back(found == places.place.end() ? unnamed : found->second, i);
  }
  std::sort(ranked.begin(), ranked.end());
  std::vector<T> sorted;
  sorted.reserve(items.size());
  for (const auto& [rank, index] : ranked) sorted.push_back(std::move(items[index]));
  items = std::move(sorted);
}

template <class T, class IdOf>
void sort_by_stored_order(std::vector<T>& items, std::vector<std::string> order, IdOf id_of) {
  sort_by_stored_order(items, StoredOrderPlaces(std::move(order)), id_of);
}

}  // namespace brindlemoor::workspaces

#pragma once
// Searching the stored symbols and imports of a workspace by name and source.

#include "core/application_state.hpp"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace brindlemoor::repo_index {

// {"imports": [...], "symbols": [...]}: up to `limit` (50 when absent, 1 to
// 100) of each whose name or source contains `query` literally. No running
// index is needed: it reads what is stored.
std::expected<nlohmann::ordered_json, std::string> query_repository_index(const core::ApplicationState& state,
                                                                          std::string_view workspace_id,
                                                                          std::string_view query,
                                                                          std::optional<std::uint16_t> limit);

// The LIKE pattern that finds `query` anywhere, with "%" and "_" escaped by "\".
std::string index_like_pattern(std::string_view query);

}  // namespace brindlemoor::repo_index

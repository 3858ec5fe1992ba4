#pragma once
// The answer to "which models does this agent offer": the list and where it
// came from, or why there is none and whether a model id may still be typed.

#include "records/agent_kind.hpp"
#include "support/json/json_reader.hpp"

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace brindlemoor::agents {

enum class ModelCatalogSource : std::uint8_t { cli, manual };
enum class ModelCatalogState : std::uint8_t { ready, manual, unavailable };
inline constexpr std::array<std::string_view, 2> catalog_source_words{"cli", "manual"};
inline constexpr std::array<std::string_view, 3> catalog_state_words{"ready", "manual", "unavailable"};
constexpr std::span<const std::string_view> enum_names(support::Tag<ModelCatalogSource>) {
  return catalog_source_words;
}
constexpr std::span<const std::string_view> enum_names(support::Tag<ModelCatalogState>) { return catalog_state_words; }

inline constexpr std::size_t max_catalog_detail_chars = 2000;

struct ModelCatalog {
  AgentKind agent = AgentKind::Codex;
  std::string detail;  // at most 2000 characters
  std::vector<std::string> models;
  std::string refreshed_at;
  ModelCatalogSource source = ModelCatalogSource::manual;
  ModelCatalogState state = ModelCatalogState::manual;

  bool operator==(const ModelCatalog&) const = default;
};
const support::RecordReader<ModelCatalog>& record_reader(support::Tag<ModelCatalog>);

// Source "cli", state "ready"; the candidates pass through collect_model_entries.
ModelCatalog make_model_catalog(AgentKind agent, std::string_view detail, const std::vector<std::string>& candidates,
                                std::string refreshed_at);

// Source "manual", state "manual", no models.
ModelCatalog make_empty_model_catalog(AgentKind agent, std::string_view detail, std::string refreshed_at);

// {"agent","detail","models","refreshedAt","source","state"}
nlohmann::ordered_json write_model_catalog(const ModelCatalog& catalog);

}  // namespace brindlemoor::agents

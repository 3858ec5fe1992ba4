#pragma once
// The answer to "which models does this agent offer": the list and where it
// came from, or why there is none and whether a model id may still be typed.

#include "records/agent_kind.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace brindlemoor::agents {

enum class ModelCatalogSource : std::uint8_t { cli, manual };
enum class ModelCatalogState : std::uint8_t { ready, manual, unavailable };

inline constexpr std::size_t max_catalog_detail_chars = 2000;

struct ModelCatalog {
  AgentKind agent = AgentKind::Codex;
  std::string detail;  // at most 2000 characters
  std::vector<std::string> models;
  std::string refreshed_at;
  ModelCatalogSource source = ModelCatalogSource::manual;
  ModelCatalogState state = ModelCatalogState::manual;
};

// Source "cli", state "ready"; the candidates pass through collect_model_entries.
ModelCatalog make_model_catalog(AgentKind agent, std::string_view detail, const std::vector<std::string>& candidates,
                                std::string refreshed_at);

// Source "manual", state "manual", no models.
ModelCatalog make_empty_model_catalog(AgentKind agent, std::string_view detail, std::string refreshed_at);

// {"agent","detail","models","refreshedAt","source","state"}
nlohmann::ordered_json write_model_catalog(const ModelCatalog& catalog);

}  // namespace brindlemoor::agents

#include "agents/model_catalog.hpp"

#include "agents/model_ids.hpp"

#include <nlohmann/json.hpp>

namespace brindlemoor::agents {
namespace {

// The first 2000 characters; a character is never split.
std::string clip_catalog_detail(std::string_view detail) {
  std::size_t chars = 0;
  std::size_t end = 0;
  while (end < detail.size() && chars < max_catalog_detail_chars) {
    ++end;
    while (end < detail.size() && (static_cast<unsigned char>(detail[end]) & 0xC0U) == 0x80U) ++end;
    ++chars;
  }
  return std::string(detail.substr(0, end));
}

std::string_view source_word(ModelCatalogSource source) { return source == ModelCatalogSource::cli ? "cli" : "manual"; }

std::string_view state_word(ModelCatalogState state) {
  switch (state) {
    case ModelCatalogState::ready:
      return "ready";
    case ModelCatalogState::manual:
      return "manual";
    case ModelCatalogState::unavailable:
      break;
  }
  return "unavailable";
}

}  // namespace

ModelCatalog make_model_catalog(AgentKind agent, std::string_view detail, const std::vector<std::string>& candidates,
                                std::string refreshed_at) {
  return ModelCatalog{agent,
                      clip_catalog_detail(detail),
                      collect_model_entries(candidates),
                      std::move(refreshed_at),
                      ModelCatalogSource::cli,
                      ModelCatalogState::ready};
}

ModelCatalog make_empty_model_catalog(AgentKind agent, std::string_view detail, std::string refreshed_at) {
  return ModelCatalog{agent,          clip_catalog_detail(detail), {}, std::move(refreshed_at),
                      ModelCatalogSource::manual, ModelCatalogState::manual};
}

nlohmann::ordered_json write_model_catalog(const ModelCatalog& catalog) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["agent"] = agent_kind_id(catalog.agent);
  out["detail"] = catalog.detail;
  out["models"] = catalog.models;
  out["refreshedAt"] = catalog.refreshed_at;
  out["source"] = source_word(catalog.source);
  out["state"] = state_word(catalog.state);
  return out;
}

}  // namespace brindlemoor::agents

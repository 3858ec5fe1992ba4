#include "agents/models/model_catalog.hpp"

#include "agents/models/model_ids.hpp"
#include "support/text/utf8.hpp"

#include <nlohmann/json.hpp>

namespace brindlemoor::agents {
namespace {

// The first 2000 characters; a character is never split.
std::string clip_catalog_detail(std::string_view detail) {
  return std::string(support::cut_at_char_count(detail, max_catalog_detail_chars));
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

const support::RecordReader<ModelCatalog>& record_reader(support::Tag<ModelCatalog>) {
  using R = ModelCatalog;
  using support::field;
  static const support::RecordReader<R> reader(
      "ModelCatalog", support::UnknownKeys::refuse,
      {field("agent", &R::agent), field("detail", &R::detail), field("models", &R::models),
       field("refreshedAt", &R::refreshed_at), field("source", &R::source), field("state", &R::state)});
  return reader;
}

nlohmann::ordered_json write_model_catalog(const ModelCatalog& catalog) {
  return support::write_record<nlohmann::ordered_json>(catalog);
}

}  // namespace brindlemoor::agents

#include "storage/preferences/model_providers.hpp"

#include "storage/preferences/preference_writing.hpp"

namespace brindlemoor::storage {

using support::field;

const support::RecordReader<LocalModelConfiguration>& record_reader(support::Tag<LocalModelConfiguration>) {
  using R = LocalModelConfiguration;
  static const support::RecordReader<R> reader(
      "LocalModelConfiguration", support::UnknownKeys::ignore,
      {field("capabilities", &R::capabilities), field("contextWindow", &R::context_window),
       field("enabled", &R::enabled), field("id", &R::id), field("name", &R::name)});
  return reader;
}

template <class Json>
Json write_preferences(const LocalModelConfiguration& model) {
  Json out = Json::object();
  out["capabilities"] = list_value<Json>(model.capabilities);
  out["contextWindow"] = optional_value<Json>(model.context_window);
  out["enabled"] = model.enabled;
  out["id"] = model.id;
  out["name"] = model.name;
  return out;
}
template nlohmann::json write_preferences<nlohmann::json>(const LocalModelConfiguration&);
template nlohmann::ordered_json write_preferences<nlohmann::ordered_json>(const LocalModelConfiguration&);

const support::RecordReader<LocalModelProvider>& record_reader(support::Tag<LocalModelProvider>) {
  using R = LocalModelProvider;
  static const support::RecordReader<R> reader(
      "LocalModelProvider", support::UnknownKeys::ignore,
      {field("apiKeyEnvironment", &R::api_key_environment), field("baseUrl", &R::base_url),
       field("enabled", &R::enabled), field("id", &R::id), field("kind", &R::kind),
       field("modelPrefix", &R::model_prefix), field("models", &R::models), field("name", &R::name)});
  return reader;
}

template <class Json>
Json write_preferences(const LocalModelProvider& provider) {
  Json out = Json::object();
  out["apiKeyEnvironment"] = optional_value<Json>(provider.api_key_environment);
  out["baseUrl"] = provider.base_url;
  out["enabled"] = provider.enabled;
  out["id"] = provider.id;
  out["kind"] = word(provider.kind);
  out["modelPrefix"] = provider.model_prefix;
  out["models"] = list_value<Json>(provider.models);
  out["name"] = provider.name;
  return out;
}
template nlohmann::json write_preferences<nlohmann::json>(const LocalModelProvider&);
template nlohmann::ordered_json write_preferences<nlohmann::ordered_json>(const LocalModelProvider&);

}  // namespace brindlemoor::storage

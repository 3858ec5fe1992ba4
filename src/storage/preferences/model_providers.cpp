#include "storage/preferences/model_providers.hpp"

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

const support::RecordReader<LocalModelProvider>& record_reader(support::Tag<LocalModelProvider>) {
  using R = LocalModelProvider;
  static const support::RecordReader<R> reader(
      "LocalModelProvider", support::UnknownKeys::ignore,
      {field("apiKeyEnvironment", &R::api_key_environment), field("baseUrl", &R::base_url),
       field("enabled", &R::enabled), field("id", &R::id), field("kind", &R::kind),
       field("modelPrefix", &R::model_prefix), field("models", &R::models), field("name", &R::name)});
  return reader;
}

}  // namespace brindlemoor::storage

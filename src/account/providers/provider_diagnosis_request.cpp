#include "account/providers/provider_diagnosis_request.hpp"

namespace brindlemoor::account {

using support::field;
using support::RecordReader;
using support::Tag;
using support::UnknownKeys;

const RecordReader<ProviderModelDiagnostic>& record_reader(Tag<ProviderModelDiagnostic>) {
  using R = ProviderModelDiagnostic;
  static const RecordReader<R> reader(
      "ProviderModelDiagnostic", UnknownKeys::ignore,
      {field("capabilities", &R::capabilities), field("contextWindow", &R::context_window), field("id", &R::id),
       field("name", &R::name)});
  return reader;
}

const RecordReader<LocalProviderConfig>& record_reader(Tag<LocalProviderConfig>) {
  using R = LocalProviderConfig;
  static const RecordReader<R> reader(
      "LocalProviderConfig", UnknownKeys::ignore,
      {field("apiKeyEnvironment", &R::api_key_environment), field("baseUrl", &R::base_url),
       field("enabled", &R::enabled), field("id", &R::id), field("kind", &R::kind), field("models", &R::models),
       field("name", &R::name)});
  return reader;
}

const RecordReader<DiagnoseProvidersRequest>& record_reader(Tag<DiagnoseProvidersRequest>) {
  using R = DiagnoseProvidersRequest;
  static const RecordReader<R> reader("DiagnoseProvidersRequest", UnknownKeys::ignore,
                                      {field("providers", &R::providers)});
  return reader;
}

}  // namespace brindlemoor::account

#pragma once
// Checks the user's local model servers: whether each answers, which models
// it serves and whether the API key it names is in the environment.

#include "account/providers/provider_diagnosis_request.hpp"
#include "account/providers/provider_http.hpp"
#include "ipc/command_error.hpp"

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace brindlemoor::account {

struct ProviderDiagnosis {
  std::string api_key_state;  // "not-required", "missing" or "available"
  std::string checked_at;
  std::string detail;
  std::string id;
  std::string kind;
  std::int64_t latency_ms = 0;
  std::vector<ProviderModelDiagnostic> model_details;
  std::string name;
  std::string state;  // "ready" or "unavailable"
};
// Written with `models`, the ids of `model_details`, after them.
const support::RecordReader<ProviderDiagnosis>& record_reader(support::Tag<ProviderDiagnosis>);

nlohmann::ordered_json serialize_provider_diagnosis(const ProviderDiagnosis& diagnosis);

// One provider after another in request order, over one client.
std::vector<ProviderDiagnosis> diagnose_providers(ProviderHttpClient& client,
                                                  const std::vector<LocalProviderConfig>& providers);

// Builds the client, then checks every provider.
std::expected<std::vector<ProviderDiagnosis>, ipc::CommandError> run_provider_diagnosis(
    const std::vector<LocalProviderConfig>& providers);

// Line breaks and tabs to spaces, cut to 240 bytes on a character boundary.
std::string trim_diagnosis_detail(std::string_view text);

}  // namespace brindlemoor::account
